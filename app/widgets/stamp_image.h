#pragma once
// The business's stamp picture from its stored source: a data URL, or a web address that the
// stamp URL policy allows. Anything it cannot show gives way to the caller's fallback.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

class StampImage : public QWidget {
  Q_OBJECT

 public:
  enum class Fit { cover, contain };
  using Fallback = std::function<QWidget*()>;

  StampImage(const QString& source, int width, int height, Fit fit, Fallback fallback,
             QWidget* parent = nullptr);

  // What is shown now: nothing (blank source or still loading), the picture or the fallback.
  enum class Showing { nothing, picture, fallback };
  Showing showing() const { return showing_; }
  // The backend whose host web addresses must name; start-up's endpoint by default.
  static void setBackendEndpointForTests(const QUrl& endpoint);
  // That backend's address, empty without one: a stamp given as a web address is fetched only
  // from there (the report documents follow the same rule).
  static QUrl backendOrigin();

 Q_SIGNALS:
  void settled();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPicture(const QByteArray& bytes);
  void showFallback();
  void loadWeb(const QUrl& url);

  int width_;
  int height_;
  Fit fit_;
  Fallback fallback_;
  QPixmap picture_;
  Showing showing_ = Showing::nothing;
};
