/*
 * Asks for a new customer's name, phone and, where agents can be assigned, agent, and stores the
 * customer through AppState. The constructor builds the fields and chains Enter from one to the
 * next until it reaches save(), which checks the name, adds the customer and closes the dialog. A
 * refused or failed save leaves the dialog open with what was typed.
 */
#include "pages/sales/add_customer_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "widgets/dialog_route.h"
#include "widgets/memory_text_field.h"
#include "widgets/screen_messages.h"

AddCustomerDialog::AddCustomerDialog(QWidget* parent)
    : QWidget(parent),
      name_(new MemoryTextField(AppState::instance().customerMemorySuggestions(),
                                FormMemorySuggestionService::filterAndRank)),
      phone_(new QLineEdit),
      save_(new QPushButton(tr("Save"))) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Add Customer"));
  name_->setObjectName(QStringLiteral("customerNameField"));
  name_->setPlaceholderText(tr("Customer Name"));
  name_->setMaxLength(100);
  phone_->setObjectName(QStringLiteral("phoneField"));
  phone_->setPlaceholderText(tr("Phone Number"));
  layout->addWidget(new QLabel(tr("Customer Name")));
  layout->addWidget(name_);
  layout->addWidget(new QLabel(tr("Phone Number")));
  layout->addWidget(phone_);
  // agent_ stays null when agents cannot be assigned at build time, so code that uses it must test
  // it first.
  if (AppState::instance().canAssignAgents()) {
    agent_ = new QLineEdit;
    agent_->setObjectName(QStringLiteral("agentField"));
    agent_->setPlaceholderText(tr("Agent (who brought this customer)"));
    layout->addWidget(new QLabel(tr("Agent (who brought this customer)")));
    layout->addWidget(agent_);
    auto* helper = new QLabel(tr("Optional — links this customer to an agent"));
    helper->setStyleSheet(QStringLiteral("color: grey; font-size: 12px;"));
    layout->addWidget(helper);
    connect(agent_, &QLineEdit::returnPressed, this, &AddCustomerDialog::save);
  }
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  save_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(save_, &QPushButton::clicked, this, &AddCustomerDialog::save);
  name_->onSubmitted = [this](const QString&) { phone_->setFocus(); };
  // A picked suggestion brings its remembered detail into the phone field; a blank detail leaves a
  // phone already typed as it is.
  name_->onSelected = [this](const FormMemorySuggestion& suggestion) {
    const QString detail = suggestion.detail.value_or(QString()).trimmed();
    if (!detail.isEmpty()) phone_->setText(detail);
  };
  connect(phone_, &QLineEdit::returnPressed, this, [this] {
    if (agent_) {
      agent_->setFocus();
    } else {
      save();
    }
  });
  name_->setFocus();
}

void AddCustomerDialog::save() {
  // Enter calls this slot directly and so gets past a disabled button; this test is what stops a
  // second save while one is running.
  if (!save_->isEnabled()) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    showScreenMessage(this, tr("Please enter customer name"));
    return;
  }
  AppState& app = AppState::instance();
  if (app.customerExists(name)) {
    showScreenMessage(this, tr("Customer already exists"));
    return;
  }
  // An agent typed while the field is hidden (agents switched off meanwhile) is never sent.
  std::optional<QString> agent;
  // No value means the field was not offered, while an empty string means it was offered and left
  // blank.
  if (agent_ && app.canAssignAgents()) agent = agent_->text().trimmed();
  save_->setEnabled(false);
  try {
    app.addCustomer(name, phone_->text().trimmed(), agent);
  } catch (const std::exception& error) {
    // The fields still hold their text, so the user can correct it and try again.
    save_->setEnabled(true);
    showScreenError(this, error);
    return;
  }
  showScreenMessage(this, tr("Customer added"));
  closeDialogRoute(this, true);
}

QCoro::Task<> showAddCustomerDialog(QWidget* context) {
  // The result of the dialog is dropped, so a caller cannot tell a saved customer from a cancelled
  // one.
  co_await showDialogRoute(context, new AddCustomerDialog);
}
