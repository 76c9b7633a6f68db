/*
 * Shows the purchase screens' messages on the window's snack bar with one shared margin and
 * radius, words exceptions for it, and answers permission questions from the current state.
 * Failures are worded first and then take the same path as plain messages, so both look alike.
 */
#include "pages/purchases/purchase_messages.h"

#include "access_control/application/permission_service.h"
#include "core/errors.h"
#include "viewmodels/error_text.h"
#include "widgets/snack_bar_helper.h"

namespace {
// 16 at the sides, 0 at the top, the bottom bar's 80 plus 8 at the bottom.
const QMargins kMargin(16, 0, 16, 88);
}  // namespace

void showPurchaseMessage(QWidget* context, const QString& text) {
  SnackBar bar{text};
  bar.margin = kMargin;
  bar.radius = 12;
  SnackBarHelper::show(context, bar);
}

void showUndoMessage(QWidget* context, const QString& text, std::function<void()> onUndo) {
  SnackBar bar{text};
  bar.margin = kMargin;
  bar.radius = 12;
  bar.actionLabel = QObject::tr("Undo");
  bar.onAction = std::move(onUndo);
  SnackBarHelper::show(context, bar);
}

QString purchaseErrorText(const std::exception& error) {
  // The cast sees the real type only through a reference, so callers must catch by reference; a
  // sliced copy would get the "Error: " form.
  if (const auto* argument = dynamic_cast<const ArgumentError*>(&error)) return argument->message();
  return QStringLiteral("Error: ") + errorText(error);
}

void showPurchaseError(QWidget* context, const std::exception& error) {
  showPurchaseMessage(context, purchaseErrorText(error));
}

bool purchaseScreenPermits(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}
