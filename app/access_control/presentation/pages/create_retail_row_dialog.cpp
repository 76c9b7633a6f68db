/*
 * Collects a name and a number, stores them as a retail customer through AppState and closes its
 * dialog route with the new customer's id. Cancel closes the route without a result. Saving takes
 * two steps with different weight: a failure of the first keeps the dialog open, a failure of the
 * second is merely reported.
 */
#include "access_control/presentation/pages/create_retail_row_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "viewmodels/error_text.h"
#include "widgets/dialog_route.h"
#include "widgets/screen_messages.h"

CreateRetailRowDialog::CreateRetailRowDialog(QWidget* parent)
    : QWidget(parent), name_(new QLineEdit), number_(new QLineEdit), ok_(new QPushButton) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Create Retail Row"));
  name_->setObjectName(QStringLiteral("retailNameField"));
  name_->setPlaceholderText(tr("Name"));
  number_->setObjectName(QStringLiteral("retailNumberField"));
  number_->setPlaceholderText(tr("Number"));
  // This is a hint for on-screen keyboards; it does not stop other characters typed on a real one.
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  layout->addWidget(new QLabel(tr("Name")));
  layout->addWidget(name_);
  layout->addWidget(new QLabel(tr("Number")));
  layout->addWidget(number_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  ok_->setText(tr("OK"));
  ok_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(ok_, &QPushButton::clicked, this, &CreateRetailRowDialog::save);
  // Enter walks through the form: from the name to the number, and from there to save.
  connect(name_, &QLineEdit::returnPressed, number_, qOverload<>(&QWidget::setFocus));
  connect(number_, &QLineEdit::returnPressed, this, &CreateRetailRowDialog::save);
  name_->setFocus();
}

void CreateRetailRowDialog::save() {
  AppState& app = AppState::instance();
  QString customerId;
  try {
    customerId =
        app.addRetailCustomer(name_->text().trimmed(), number_->text().trimmed()).customerId;
  } catch (const std::exception& error) {
    // Nothing was saved: the entries stay for a correction.
    showScreenMessage(this, errorText(error));
    return;
  }
  try {
    app.setSaleRetailMultiRow(true);
  } catch (const std::exception& error) {
    // The row exists; only the sales screens' mode was not switched.
    showScreenMessage(this, errorText(error));
  }
  // This is reached after a failed mode switch too. Staying open would invite a second OK, which
  // would call addRetailCustomer again for the same person.
  closeDialogRoute(this, customerId);
}
