#pragma once
// Saves what a widget shows as a JPEG file where the user says.

#include <QString>
#include <QWidget>

namespace ShareService {
// Renders the widget at one image pixel per widget pixel, encodes it as baseline JPEG at
// quality 90 and writes it to the path chosen in the save dialog. False when there is nothing
// to render, the dialog is cancelled or any step fails; a failed write leaves no file behind.
bool saveWidgetAsJpg(QWidget* widget, const QString& baseName);
// The picture saveWidgetAsJpg encodes.
QImage renderAtOnePixelPerPoint(QWidget* widget);
}  // namespace ShareService
