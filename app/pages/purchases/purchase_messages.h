#pragma once
// Messages of the purchase and expense screens, through the window's snack bar, raised above
// the form's bottom bar; failures by their message.

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

void showPurchaseMessage(QWidget* context, const QString& text);
// "Row deleted" with "Undo", raised above the bottom bar.
void showUndoMessage(QWidget* context, const QString& text, std::function<void()> onUndo);
// An invalid-argument error by its message, any other by "Error: " and its text.
QString purchaseErrorText(const std::exception& error);
void showPurchaseError(QWidget* context, const std::exception& error);
// Whether the published permission state holds `key` (the one the gates follow).
bool purchaseScreenPermits(const char* key);
