/*
 * Builds the controls for a record waiting for review, once, from the status passed to the
 * constructor: a chip for a QR user, buttons for the others. A click goes through run(), which
 * starts the action as a detached coroutine; runAction() waits for it and shows a failure in a
 * snack bar.
 */
#include "access_control/presentation/widgets/review_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "access_control/application/auth_service.h"
#include "core/detached.h"
#include "viewmodels/error_sentences.h"
#include "widgets/app_icons.h"
#include "widgets/snack_bar_helper.h"

namespace {
// Both arguments are taken by value, so they live in the coroutine's frame: a lambda's captures
// must outlast the coroutine it started, even if the buttons are deleted meanwhile. Exceptions end
// here, since nobody awaits a detached task.
QCoro::Task<> runAction(QPointer<QWidget> controls, ReviewAction action) {
  try {
    co_await action();
  } catch (...) {
    const QString text = errorText(std::current_exception());
    if (controls) SnackBarHelper::show(controls, SnackBar{.text = text});
  }
}

QToolButton* iconButton(const QIcon& icon, const QString& tooltip) {
  auto* button = new QToolButton;
  button->setIcon(icon);
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setStyleSheet(QStringLiteral("padding: 0; margin: 0;"));
  return button;
}
}  // namespace

ReviewControls::ReviewControls(int reviewStatus, ReviewAction onConfirm, ReviewAction onRestore,
                               ReviewAction onRevertEdit, QWidget* parent, EditUndo editUndo)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (reviewStatus != 1 && reviewStatus != 2) {
    setFixedSize(0, 0);
    return;
  }
  const bool pendingDelete = reviewStatus == 1;
  if (AuthService::instance().isQRUser()) {
    auto* chip = new QLabel(pendingDelete ? tr("Pending delete") : tr("Pending edit"));
    chip->setObjectName(QStringLiteral("reviewChip"));
    const QColor color = pendingDelete ? QColor(0xF4, 0x43, 0x36) : QColor(0xFF, 0x98, 0x00);
    const QColor text = pendingDelete ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xE6, 0x51, 0x00);
    // The alpha of 31 out of 255 makes the background about 12 % opaque.
    chip->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 31); color: %4; "
                                       "font-size: 11px; border-radius: 8px; padding: 2px 8px;")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue())
                            .arg(text.name()));
    layout->addWidget(chip);
    return;
  }
  auto* confirm = iconButton(AppIcons::reviewConfirm(),
                             pendingDelete ? tr("Confirm deletion") : tr("Confirm edit"));
  connect(confirm, &QToolButton::clicked, this, [this, onConfirm] { run(onConfirm); });
  layout->addWidget(confirm);
  // A pending delete passes this check whatever editUndo says, so it has both buttons.
  if (!pendingDelete && !onRevertEdit && editUndo == EditUndo::none) return;
  auto* undo = iconButton(pendingDelete ? AppIcons::reviewRestore() : AppIcons::reviewRevert(),
                          pendingDelete ? tr("Restore") : tr("Revert edit"));
  // Status 1 restores; status 2 reverts when onRevertEdit was given and otherwise, with
  // EditUndo::restore, falls back to onRestore.
  const ReviewAction undoAction = (!pendingDelete && onRevertEdit) ? onRevertEdit : onRestore;
  connect(undo, &QToolButton::clicked, this, [this, undoAction] { run(undoAction); });
  layout->addWidget(undo);
}

void ReviewControls::run(const ReviewAction& action) {
  // With an empty action the click does nothing; calling an empty std::function would throw.
  if (action) detached(runAction(QPointer<QWidget>(this), action));
}

std::optional<QColor> reviewTint(int reviewStatus) {
  if (reviewStatus == 1) return QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.06f);
  // 0.647 of 255 is 165, the green part of the orange.
  if (reviewStatus == 2) return QColor::fromRgbF(1.0f, 0.647f, 0.0f, 0.07f);
  return std::nullopt;
}
