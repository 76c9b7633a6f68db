/*
 * Asks for confirmation before an item is deleted and reports the choice, without deleting
 * anything itself. The sales held in the app state are looked up first, so the card can warn what
 * else would go. The buttons and Esc all close the dialog route with a bool, which the waiting
 * coroutine turns into its result.
 */
#include "pages/inventory/item_delete_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rtl_text.h"
#include "pages/inventory/dialog_keys.h"
#include "state/app_state.h"
#include "viewmodels/item_list.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"

QCoro::Task<bool> showDeleteItemDialog(QWidget* context, Item item) {
  // Counted once, before the dialog opens, so sales that change while it is up do not alter the
  // warning.
  const ItemDeleteCascade cascade = itemDeleteCascade(AppState::instance().sales(), item.name);
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("deleteItemDialog"));
  QVBoxLayout* layout = DialogCard::build(card, QObject::tr("Delete Item?"));
  if (auto* title = card->findChild<QLabel*>(QStringLiteral("dialogTitle"))) {
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #D32F2F;"));
  }
  auto* icon = new QLabel(card);
  icon->setPixmap(AppIcons::themed(QStringLiteral("dialog-warning")).pixmap(32, 32));
  // Index 0 places the icon above everything the card's layout already holds.
  layout->insertWidget(0, icon);
  auto* name = new QLabel(QStringLiteral("\"%1\"").arg(isolatedName(item.name)), card);
  name->setObjectName(QStringLiteral("deleteItemName"));
  name->setStyleSheet(QStringLiteral("font-weight: 700;"));
  layout->addWidget(name);
  // An item without sale lines gets no panel. With 3 lines and 0 whole sales, the panel shows the
  // heading and the line count only.
  if (cascade.saleLines > 0) {
    auto* panel = new QLabel(card);
    panel->setObjectName(QStringLiteral("deleteCascade"));
    QStringList lines{QObject::tr("This will also delete:"), saleLineCountText(cascade.saleLines)};
    if (cascade.wholeSales > 0) lines << wholeSaleCountText(cascade.wholeSales);
    panel->setText(lines.join(QLatin1Char('\n')));
    panel->setStyleSheet(QStringLiteral(
        "background: #FFEBEE; color: #C62828; border-radius: 8px; padding: 8px 12px;"));
    layout->addWidget(panel);
  }
  auto* note = new QLabel(QObject::tr("This action cannot be undone."), card);
  note->setStyleSheet(QStringLiteral("font-style: italic; color: grey;"));
  layout->addWidget(note);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QObject::tr("Cancel"), card);
  cancel->setObjectName(QStringLiteral("textButton"));
  auto* remove = new QPushButton(QObject::tr("Delete"), card);
  remove->setObjectName(QStringLiteral("dangerButton"));
  remove->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(remove);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card, false); });
  QObject::connect(remove, &QPushButton::clicked, card, [card] { closeDialogRoute(card, true); });
  cancelOnEscape(card, [card] { closeDialogRoute(card, false); });
  for (QPushButton* button : {cancel, remove}) button->setAutoDefault(true);
  focusWhenShown(cancel);
  const QVariant answer = co_await showDialogRoute(context, card);
  // An answer without a value counts as false, so the caller sees true only after an explicit one.
  co_return answer.isValid() && answer.toBool();
}
