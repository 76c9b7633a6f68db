/*
 * Lists the bank names in a dialog card and hands back the one picked. pickBank() opens the card
 * and waits, while a click or an activated row closes the route with the row's text as its result.
 */
#include "widgets/bank_picker.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

#include "viewmodels/payment_method.h"
#include "widgets/dialog_route.h"

BankPicker::BankPicker(const std::optional<QString>& current, QWidget* parent)
    : QWidget(parent), list_(new QListWidget) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Select Bank"), 360);
  list_->setObjectName(QStringLiteral("bankList"));
  list_->addItems(bankNames());
  list_->setMinimumHeight(360);
  // The current bank is matched by its exact text; a name that is not in the list leaves nothing
  // marked.
  for (int i = 0; i < list_->count(); ++i) {
    if (current && list_->item(i)->text() == *current) {
      list_->setCurrentRow(i);
      QFont bold = list_->item(i)->font();
      bold.setBold(true);
      list_->item(i)->setFont(bold);
    }
  }
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { closeDialogRoute(this, item->text()); });
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { closeDialogRoute(this, item->text()); });
}

void BankPicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Typing and Enter go to the list at once: a focus asked for before the card was on screen
  // is lost when its dialog is shown.
  list_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QString>> pickBank(QWidget* context, std::optional<QString> current) {
  const QVariant chosen = co_await showDialogRoute(context, new BankPicker(current));
  // An empty text counts as no choice, just like an invalid result.
  if (!chosen.isValid() || chosen.toString().isEmpty()) co_return std::nullopt;
  co_return chosen.toString();
}
