#pragma once
// Messages of the sales screens, through the window's snack bar.

#include <QString>
#include <QWidget>
#include <exception>

void showSalesMessage(QWidget* context, const QString& text);
// An invalid-argument error by its message, any other error by its full text.
void showSalesError(QWidget* context, const std::exception& error);
