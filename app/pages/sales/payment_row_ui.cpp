/*
 * Shows one payment of a form as an editable row and writes what is typed straight into the shared
 * PaymentRowState. The constructor builds the parts from that state once; saving, deleting,
 * restoring and picking a date or bank are handed to the callbacks in PaymentRowActions. Clicks,
 * Enter and the Save shortcut all end in the save button's handler, so its checks apply to each of
 * them.
 */
#include "pages/sales/payment_row_ui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/presentation/widgets/permission_gates.h"
#include "core/config.h"
#include "widgets/app_icons.h"
#include "widgets/button_text.h"
#include "widgets/single_click_save.h"
#include "widgets/unsigned_number_field.h"

PaymentRowUI::PaymentRowUI(PaymentRowHandle row, PaymentRowActions actions, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("paymentRow"));
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QStringLiteral("#paymentRow { background: #F1F8E9; border-radius: 8px; }"));
  // A stored payment is locked too until its saved flag is cleared. The save and delete buttons do
  // not follow this value but canManage, so a locked row can still offer "Edit".
  const bool readOnly = actions_.readOnly || row_->saved;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 8);

  column->addWidget(buildDateButton(readOnly), 0, Qt::AlignLeft);
  auto* line = new QHBoxLayout;
  line->addWidget(buildTitle());
  line->addWidget(buildAmountField(readOnly), 1);
  line->addWidget(buildMethodField(readOnly));
  if (actions_.canManage) addSaveAndDelete(line);
  column->addLayout(line);
  // Decided while the row is built: a later change of method does not add or remove this line in
  // the same widget.
  if (!readOnly && row_->method != QLatin1String("cash")) column->addLayout(buildBankLine());
}

QPushButton* PaymentRowUI::buildDateButton(bool readOnly) {
  auto* date = new QPushButton(AppIcons::themed(QStringLiteral("x-office-calendar")),
                               formatDateTime(row_->date), this);
  date->setObjectName(QStringLiteral("paymentDate"));
  date->setFlat(true);
  date->setEnabled(!readOnly);
  connect(date, &QPushButton::clicked, this, [this] {
    if (actions_.onPickDate) actions_.onPickDate();
  });
  return date;
}

QLabel* PaymentRowUI::buildTitle() {
  auto* title = new QLabel(tr("Payment #%1").arg(actions_.number), this);
  title->setObjectName(QStringLiteral("paymentTitle"));
  title->setStyleSheet(QStringLiteral("font-weight: 600;"));
  return title;
}

QLineEdit* PaymentRowUI::buildAmountField(bool readOnly) {
  amount_ = new QLineEdit(row_->amountText, this);
  amount_->setObjectName(QStringLiteral("amountField"));
  amount_->setPlaceholderText(tr("Amount"));
  amount_->setReadOnly(readOnly);
  acceptUnsignedNumbersOnly(amount_);
  // textEdited reports typing but not setText, so filling the field from code leaves the row's
  // state alone.
  connect(amount_, &QLineEdit::textEdited, this,
          [this](const QString& text) { row_->amountText = text; });
  connect(amount_, &QLineEdit::returnPressed, this, [this] {
    // save_ is created after this field and stays null without canManage, so it is looked up when
    // Enter is pressed.
    if (save_ && save_->isEnabled()) save_->click();
  });
  return amount_;
}

QComboBox* PaymentRowUI::buildMethodField(bool readOnly) {
  method_ = new QComboBox(this);
  method_->setObjectName(QStringLiteral("methodField"));
  method_->addItem(tr("Cash"), QStringLiteral("cash"));
  method_->addItem(tr("Bank"), QStringLiteral("bank"));
  method_->addItem(tr("Cheque"), QStringLiteral("cheque"));
  // findData gives -1 for a method that is not in the list, and the box then shows no choice.
  method_->setCurrentIndex(method_->findData(row_->method));
  method_->setEnabled(!readOnly);
  // activated fires on a user's choice, even of the entry already chosen, so picking "Bank" again
  // calls onPickBank again.
  connect(method_, &QComboBox::activated, this, [this](int index) {
    row_->method = method_->itemData(index).toString();
    row_->methodEdited = true;
    // Cash has neither bank nor cheque number, so old ones must not stay in the state.
    if (row_->method == QLatin1String("cash")) {
      row_->bankName.reset();
      row_->chequeText.clear();
    } else if (actions_.onPickBank) {
      actions_.onPickBank();
    }
  });
  return method_;
}

void PaymentRowUI::addSaveAndDelete(QHBoxLayout* line) {
  save_ = new QPushButton(row_->saved ? tr("Edit") : tr("Save"));
  save_->setObjectName(QStringLiteral("paymentSaveButton"));
  acceptSingleClicksOnly(save_);
  save_->setIcon(AppIcons::themed(row_->saved ? QStringLiteral("document-edit")
                                              : QStringLiteral("document-save")));
  save_->setEnabled(!actions_.busy);
  connect(save_, &QPushButton::clicked, this, [this] {
    // A click on "Edit" skips this test; for an unsaved row a true result holds the save back and
    // onSaveOrEdit is not called.
    if (!row_->saved && holdSaveForRefusedFigure(this)) return;
    if (actions_.onSaveOrEdit) actions_.onSaveOrEdit();
  });
  line->addWidget(new PermissionGate(actions_.permission, save_, nullptr, this));
  auto* remove = new QToolButton(this);
  remove->setObjectName(QStringLiteral("paymentDeleteButton"));
  remove->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
  remove->setToolTip(tr("Delete payment"));
  remove->setEnabled(!actions_.busy);
  connect(remove, &QToolButton::clicked, this, [this] {
    if (actions_.onDelete) actions_.onDelete();
  });
  line->addWidget(remove);
}

QHBoxLayout* PaymentRowUI::buildBankLine() {
  auto* bankLine = new QHBoxLayout;
  auto* bank = new QPushButton(ButtonText::plain(row_->bankName.value_or(tr("Select Bank"))), this);
  bank->setObjectName(QStringLiteral("bankChip"));
  bank->setStyleSheet(row_->bankName ? QStringLiteral("color: #1565C0;")
                                     : QStringLiteral("color: #EF6C00;"));
  connect(bank, &QPushButton::clicked, this, [this] {
    if (actions_.onPickBank) actions_.onPickBank();
  });
  bankLine->addWidget(bank);
  if (row_->method == QLatin1String("cheque")) {
    auto* cheque = new QLineEdit(row_->chequeText, this);
    cheque->setObjectName(QStringLiteral("chequeField"));
    cheque->setPlaceholderText(tr("Cheque No. (optional)"));
    connect(cheque, &QLineEdit::textEdited, this, [this](const QString& text) {
      row_->chequeText = text;
      row_->methodEdited = true;
    });
    bankLine->addWidget(cheque, 1);
  }
  return bankLine;
}

bool PaymentRowUI::event(QEvent* event) {
  // Qt asks here first whether the widget wants a key that may also be a shortcut. Accepting makes
  // it arrive in keyPressEvent instead, so both places must test the same keys.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool restore = key->key() == Qt::Key_Escape && row_->paymentId && !row_->saved;
    if (key->matches(QKeySequence::Save) || restore) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void PaymentRowUI::keyPressEvent(QKeyEvent* event) {
  // The Save key is consumed here even when nothing can be saved, so it does not travel on to the
  // parent.
  if (event->matches(QKeySequence::Save)) {
    if (!row_->saved && save_ && save_->isEnabled()) save_->click();
    return;
  }
  if (event->key() == Qt::Key_Escape && row_->paymentId && !row_->saved) {
    if (actions_.onRestore) actions_.onRestore();
    return;
  }
  QWidget::keyPressEvent(event);
}
