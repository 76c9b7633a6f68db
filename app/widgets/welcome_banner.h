#pragma once
// The greeting at the top of both home dashboards: "Welcome on <weekday>", today's date and a
// small animation of our own. The animation pauses while hidden and stays on its first frame
// while motion is off.

#include <QDate>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QBoxLayout;
class VectorAnimationClip;

class WelcomeBanner : public QWidget {
 public:
  explicit WelcomeBanner(QDate today = QDate::currentDate(), QWidget* parent = nullptr);
  ~WelcomeBanner() override;

  QString greeting() const;
  QString dateText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void relayout();
  void renderFrame();

  QLabel* greeting_;
  QLabel* date_;
  QLabel* picture_;
  QBoxLayout* layout_;
  std::unique_ptr<VectorAnimationClip> clip_;
  QTimer frames_;
  int frame_ = 0;
  std::optional<bool> compact_;
  int lastWidth_ = -1;
};
