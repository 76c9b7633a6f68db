/*
 * Turns a widget into a JPEG file in one pass: render, encode, ask for a path, write. The picture
 * is taken before the dialog opens, so it shows the widget as it was at the call.
 */
#include "widgets/share_service.h"

#include <QImage>
#include <QSaveFile>

#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "utils/jpeg_encoder.h"
#include "utils/share_file_name.h"

QImage ShareService::renderAtOnePixelPerPoint(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  // Pixel ratio 1 keeps a 420×594 receipt at 420×594 on HiDPI screens.
  image.setDevicePixelRatio(1.0);
  // A new QImage holds undefined pixels, and parts the widget leaves unpainted would show them.
  image.fill(Qt::white);
  widget->render(&image);
  return image;
}

bool ShareService::saveWidgetAsJpg(QWidget* widget, const QString& baseName) {
  try {
    if (!widget || widget->size().isEmpty()) return false;
    const QByteArray jpeg = JpegEncoder::encode(renderAtOnePixelPerPoint(widget));
    if (jpeg.isEmpty()) return false;
    auto& services = PlatformServices::instance();
    if (!services.has<FileDialogs>()) return false;
    const std::optional<QString> path =
        services.get<FileDialogs>().saveFile(suggestedFileName(baseName, QStringLiteral(".jpg")));
    if (!path || path->isEmpty()) return false;
    // QSaveFile writes to a temporary file, and only commit() puts it at the path, so a file
    // already there survives a failed write.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(jpeg) != jpeg.size()) {
      file.cancelWriting();
      return false;
    }
    return file.commit();
  } catch (...) {
    return false;
  }
}
