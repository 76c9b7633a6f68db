/*
 * Collects a party's name and phone, checks the name and adds the party through AppState. Enter
 * moves from the name to the phone and from there to save(), which the button also calls. A
 * refused or failed save leaves the dialog open with its text in place; success shows a message
 * and closes the route with true.
 */
#include "pages/purchases/add_party_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rtl_text.h"
#include "pages/purchases/purchase_messages.h"
#include "state/app_state.h"
#include "state/validators.h"
#include "viewmodels/error_text.h"
#include "widgets/dialog_route.h"
#include "widgets/memory_text_field.h"

AddPartyDialog::AddPartyDialog(QWidget* parent)
    : QWidget(parent),
      name_(new MemoryTextField(AppState::instance().partyMemorySuggestions(),
                                FormMemorySuggestionService::filterAndRank)),
      phone_(new QLineEdit),
      save_(new QPushButton(tr("Save Party"))) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Add Party"));
  name_->setObjectName(QStringLiteral("partyNameField"));
  name_->setPlaceholderText(tr("Party Name"));
  name_->setMaxLength(100);
  phone_->setObjectName(QStringLiteral("partyPhoneField"));
  phone_->setPlaceholderText(tr("Phone Number"));
  // The store keeps at most 20 characters of a phone; the field takes no more, so nothing is
  // cut without the user seeing it.
  phone_->setMaxLength(20);
  layout->addWidget(new QLabel(tr("Party Name")));
  layout->addWidget(name_);
  layout->addWidget(new QLabel(tr("Phone Number")));
  layout->addWidget(phone_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  save_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(save_, &QPushButton::clicked, this, &AddPartyDialog::save);
  name_->onSubmitted = [this](const QString&) { phone_->setFocus(); };
  name_->onSelected = [this](const FormMemorySuggestion& suggestion) {
    const QString phone = suggestion.detail.value_or(QString()).trimmed();
    // A suggestion without a phone leaves the typed number alone instead of clearing it.
    if (!phone.isEmpty()) phone_->setText(phone);
  };
  connect(phone_, &QLineEdit::returnPressed, this, &AddPartyDialog::save);
  name_->setFocus();
}

void AddPartyDialog::save() {
  // Enter in the phone field calls save() directly, past the disabled button, so the button's
  // state is tested here to stop a second add.
  if (!save_->isEnabled()) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    showPurchaseMessage(this, tr("Please enter party name"));
    return;
  }
  AppState& app = AppState::instance();
  const QString clean = Validators::sanitizeString(name);
  if (app.partyExists(clean)) {
    showPurchaseMessage(this, tr("Party \"%1\" already exists").arg(isolatedName(clean)));
    return;
  }
  // Stays disabled on success, as the dialog then closes; a failure enables it again for another
  // try.
  save_->setEnabled(false);
  try {
    app.addParty(name, phone_->text().trimmed());
  } catch (const std::exception& error) {
    save_->setEnabled(true);
    // A duplicate that the check above did not catch is reported by the store, and gets the same
    // wording.
    const QString text = errorText(error);
    showPurchaseMessage(this, text.contains(QLatin1String("already exists"))
                                  ? tr("Party \"%1\" already exists").arg(isolatedName(name))
                                  : tr("Error adding party: ") + text);
    return;
  }
  showPurchaseMessage(this, tr("Party \"%1\" added successfully").arg(isolatedName(name)));
  closeDialogRoute(this, true);
}

QCoro::Task<> showAddPartyDialog(QWidget* context) {
  co_await showDialogRoute(context, new AddPartyDialog);
}
