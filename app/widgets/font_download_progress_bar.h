#pragma once
// The thin banner on the home dashboard while the Urdu font downloads: "Font downloading… N%"
// over a progress bar that runs without an end while nothing has arrived yet. It takes no space
// when no download runs.

#include <QWidget>
#include <optional>

class ScreenFontDownload;
class QLabel;
class QProgressBar;

class FontDownloadProgressBar : public QWidget {
 public:
  explicit FontDownloadProgressBar(ScreenFontDownload& service, QWidget* parent = nullptr);

  // Follows the service's progress: none hides the banner.
  void showProgress(std::optional<double> value);
  QString text() const;
  QProgressBar* bar() const { return bar_; }

 private:
  QLabel* text_;
  QProgressBar* bar_;
};
