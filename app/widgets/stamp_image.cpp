/*
 * Resolves a stamp source in the constructor and ends in a picture, a fallback or an empty widget.
 * Data URLs are decoded at once, while web addresses pass the URL policy and load in a detached
 * coroutine; both hand their bytes to showPicture, which turns to showFallback if they are no
 * image. Either outcome emits settled().
 */
#include "widgets/stamp_image.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>

#include "core/detached.h"
#include "ports/screen_ports.h"
#include "ports/screen_stamp_pictures.h"
#include "utils/stamp_url_policy.h"

namespace {
std::optional<QUrl>& endpointOverride() {
  static std::optional<QUrl> endpoint;
  return endpoint;
}

QUrl backendEndpoint() {
  // The override is read on each call, so it must be set before the image it should affect is
  // constructed.
  if (endpointOverride()) return *endpointOverride();
  return ScreenPorts::stampPictures().backendEndpoint();
}

QCoro::Task<> fetch(QPointer<StampImage> image, QUrl url,
                    std::function<void(StampImage*, QByteArray)> done) {
  const QByteArray bytes = co_await ScreenPorts::stampPictures().loadWebPicture(url);
  // The widget can be destroyed during the wait, so the guarded pointer is checked before the
  // result is delivered.
  if (image) done(image, bytes);
}
}  // namespace

void StampImage::setBackendEndpointForTests(const QUrl& endpoint) { endpointOverride() = endpoint; }

QUrl StampImage::backendOrigin() { return backendEndpoint(); }

StampImage::StampImage(const QString& source, int width, int height, Fit fit, Fallback fallback,
                       QWidget* parent)
    : QWidget(parent), width_(width), height_(height), fit_(fit), fallback_(std::move(fallback)) {
  const QString trimmed = source.trimmed();
  // A blank source takes no space, shows no fallback and never emits settled().
  if (trimmed.isEmpty()) {
    setFixedSize(0, 0);
    return;
  }
  setFixedSize(width, height);
  if (trimmed.startsWith(QLatin1String("data:"))) {
    // "data:image/png;base64,AAAA" leaves "AAAA". Without a comma lastIndexOf gives -1, so the
    // whole text is kept, and its colon fails the strict decoding.
    const QString payload = trimmed.mid(trimmed.lastIndexOf(QLatin1Char(',')) + 1);
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, hence the separate check. On this path settled() fires
    // inside the constructor, before a caller can connect, so showing() tells the result.
    if (payload.isEmpty() || !decoded) {
      showFallback();
      return;
    }
    showPicture(decoded.decoded);
    return;
  }
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!isAllowedStampUrl(url, backendEndpoint())) {
    showFallback();
    return;
  }
  loadWeb(url);
}

void StampImage::loadWeb(const QUrl& url) {
  detached(fetch(QPointer<StampImage>(this), url,
                 [](StampImage* image, QByteArray bytes) { image->showPicture(bytes); }));
}

void StampImage::showPicture(const QByteArray& bytes) {
  QPixmap pixmap;
  if (bytes.isEmpty() || !pixmap.loadFromData(bytes)) {
    showFallback();
    return;
  }
  picture_ = pixmap;
  showing_ = Showing::picture;
  update();
  Q_EMIT settled();
}

void StampImage::showFallback() {
  showing_ = Showing::fallback;
  if (fallback_) {
    // A widget takes only one layout, so this may run once per image.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fallback_(), 0, Qt::AlignCenter);
  }
  Q_EMIT settled();
}

void StampImage::paintEvent(QPaintEvent*) {
  if (showing_ != Showing::picture) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const Qt::AspectRatioMode mode =
      fit_ == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
  const QPixmap scaled = picture_.scaled(QSize(width_, height_), mode, Qt::SmoothTransformation);
  // For a 100×50 picture in a 60×60 widget, cover scales to 120×60 and starts at x = -30, cropping
  // both sides; contain scales to 60×30 and starts at y = 15.
  const QPoint origin((width_ - scaled.width()) / 2, (height_ - scaled.height()) / 2);
  painter.setClipRect(rect());
  painter.drawPixmap(origin, scaled);
}
