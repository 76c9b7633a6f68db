#pragma once
// Outcome messages of the screens, through the window's snack bar.

#include <QString>
#include <QWidget>
#include <exception>

void showScreenMessage(QWidget* context, const QString& text);
// An invalid-argument error by its message, any other error by its full text.
void showScreenError(QWidget* context, const std::exception& error);
