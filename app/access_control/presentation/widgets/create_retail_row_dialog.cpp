/*
 * Asks for a name and a number and makes a retail customer of them. save() has AppState add the
 * customer, keeps the result in created_ and closes the dialog with true;
 * showCreateRetailRowDialog() waits for that answer and then reads created() from the dialog.
 * Cancel closes without an answer, which comes back as no customer.
 */
#include "access_control/presentation/widgets/create_retail_row_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "widgets/dialog_route.h"
#include "widgets/screen_messages.h"

CreateRetailRowDialog::CreateRetailRowDialog(QWidget* parent)
    : QWidget(parent),
      name_(new QLineEdit),
      number_(new QLineEdit),
      ok_(new QPushButton(tr("OK"))) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Create Retail Row"));
  name_->setObjectName(QStringLiteral("retailRowName"));
  name_->setPlaceholderText(tr("Name"));
  number_->setObjectName(QStringLiteral("retailRowNumber"));
  number_->setPlaceholderText(tr("Number"));
  // Only a hint for on-screen keyboards; it does not restrict what a hardware keyboard types.
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  layout->addWidget(new QLabel(tr("Name")));
  layout->addWidget(name_);
  layout->addWidget(new QLabel(tr("Number")));
  layout->addWidget(number_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  ok_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(ok_, &QPushButton::clicked, this, &CreateRetailRowDialog::save);
  // Enter moves on from the name and saves from the number. qOverload<> picks the setFocus() that
  // takes no focus reason.
  connect(name_, &QLineEdit::returnPressed, number_, qOverload<>(&QWidget::setFocus));
  connect(number_, &QLineEdit::returnPressed, this, &CreateRetailRowDialog::save);
  name_->setFocus();
}

void CreateRetailRowDialog::save() {
  AppState& app = AppState::instance();
  try {
    const Customer customer =
        app.addRetailCustomer(name_->text().trimmed(), number_->text().trimmed());
    // Set before the switch below, so that a failure there can be told from a refused customer.
    created_ = customer;
    app.setSaleRetailMultiRow(true);
  } catch (const std::exception& error) {
    // The dialog stays with what was typed, so the entry can be corrected and sent again. When
    // the row was made but the multi-row switch failed, the row stands and is still handed back.
    showScreenError(this, error);
    if (!created_) return;
  }
  closeDialogRoute(this, true);
}

QCoro::Task<std::optional<Customer>> showCreateRetailRowDialog(QWidget* context) {
  QPointer<CreateRetailRowDialog> dialog(new CreateRetailRowDialog);
  const QVariant answer = co_await showDialogRoute(context, dialog);
  // An answer is not enough: the dialog can be gone by now, and the customer is read from it.
  if (!answer.isValid() || !dialog) co_return std::nullopt;
  co_return dialog->created();
}
