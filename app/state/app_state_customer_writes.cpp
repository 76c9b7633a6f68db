// Customers and sales agents: creation, renaming carried into sales and payments, the agent
// rules, and the lists and suggestions of the sales page.
#include <algorithm>

#include "core/rtl_text.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/validators.h"

namespace {
// Checks and writes customer rows, and works out which agent a customer belongs to. The public
// writes hand an _apply step and its payload to _submitBusinessMutation; that step checks
// permission and input, then enters _allOrNothing, where the store, the held list, the
// notifications and the sync request follow. An agent is itself a retail customer, created within
// the same write when the name is new. A rename is carried into the held sales and payments that
// name the customer.
constexpr int kPhoneLength = 20;

QString duplicateCustomer(const QString& name) {
  return QStringLiteral("Customer \"") + isolatedName(name) + QStringLiteral("\" already exists");
}

// Takes the list by value, so sorting leaves the caller's rows in place. Customers created at the
// same moment are ordered by name.
QList<Customer> newestFirst(QList<Customer> customers) {
  std::stable_sort(customers.begin(), customers.end(), [](const Customer& a, const Customer& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.name < b.name;
  });
  return customers;
}
}  // namespace

// Compares ids exactly, so callers trim first. Returns -1 when no live customer has the id; the
// position is good only while the order of ws_.customers stands.
qsizetype AppState::_liveCustomerIndexById(const QString& customerId) const {
  const auto found = ws_.customerById.constFind(customerId);
  if (found != ws_.customerById.cend() && !ws_.customers.at(*found).deleted) return *found;
  // A deleted copy may hold the indexed position; a live one of the same id comes later.
  for (qsizetype i = 0; i < ws_.customers.size(); ++i) {
    const Customer& customer = ws_.customers.at(i);
    if (!customer.deleted && customer.customerId == customerId) return i;
  }
  return -1;
}

void AppState::addCustomer(const QString& name, const QString& phone,
                           const std::optional<QString>& agentName) {
  _submitBusinessMutation([=, this] { _applyCustomerCreate(name, phone, agentName); },
                          BusinessMutationPayloads::customerCreate(name, phone, agentName),
                          {QStringLiteral("customerName:") + name},
                          QStringLiteral("customer.create"));
}

void AppState::_applyCustomerCreate(const QString& name, const QString& phone,
                                    const std::optional<QString>& agentName) {
  _requirePermission(QStringLiteral("customers.create"));
  const QString cleanName = Validators::sanitizeString(name);
  const QString cleanPhone = Validators::sanitizeString(phone, kPhoneLength);
  if (auto error = Validators::validateCustomerName(cleanName)) throw ArgumentError(*error);
  // Only live customers count and case matters: with "Sara" held, "sara" passes this check, and
  // the name of a deleted customer is free again.
  if (customerExists(cleanName)) throw ArgumentError(duplicateCustomer(cleanName));

  _allOrNothing([&] {
    // Inside the block because it may add a retail customer for the agent, and that row must stand
    // or fall with this one.
    const std::optional<QString> agentId = _resolveOrCreateAgentId(agentName, cleanName);
    const DateTime createdAt = now();
    Customer customer{.name = cleanName,
                      .phone = cleanPhone,
                      .isRetail = false,
                      .agentId = agentId,
                      .createdAt = createdAt,
                      .updatedAt = createdAt};
    storage().upsertCustomer(customer);
    // The move empties the local row, so it has to follow the store write.
    ws_.appendCustomer(std::move(customer));
    _notifyCustomersChanged();
    _requestCloudSync();
  });
}

// The new row comes back through kept, which the callback fills by reference. This needs
// _submitBusinessMutation to run the callback before it returns; otherwise the call throws.
Customer AppState::addRetailCustomer(const QString& name, const QString& phone) {
  std::optional<Customer> kept;
  _submitBusinessMutation([=, this, &kept] { kept = _applyRetailCustomerCreate(name, phone); },
                          BusinessMutationPayloads::retailCustomerCreate(name, phone),
                          {QStringLiteral("customerName:") + name},
                          QStringLiteral("customer.retail.create"));
  if (!kept) throw StateError(QStringLiteral("Retail customer creation did not return a row"));
  return *kept;
}

Customer AppState::_applyRetailCustomerCreate(const QString& name, const QString& phone) {
  _requirePermission(QStringLiteral("customers.create"));
  const QString cleanName = Validators::sanitizeString(name);
  const QString cleanPhone = Validators::sanitizeString(phone, kPhoneLength);
  if (auto error = Validators::validateCustomerName(cleanName)) throw ArgumentError(*error);
  if (customerExists(cleanName)) throw ArgumentError(duplicateCustomer(cleanName));

  Customer customer;
  _allOrNothing([&] {
    const DateTime createdAt = now();
    customer = Customer{.name = cleanName,
                        .phone = cleanPhone,
                        .isRetail = true,
                        .createdAt = createdAt,
                        .updatedAt = createdAt};
    storage().upsertCustomer(customer);
    ws_.appendCustomer(customer);
    _notifyCustomersChanged();
    _requestCloudSync();
  });
  return customer;
}

// The order decides the result. A missing or blank name means no agent; the customer's own name
// and "retail" are refused; then a live retail customer of that name is reused, a wholesale one is
// refused, and a new name becomes a new retail customer. For "Sara", a held retail "sara" gives
// that row's id, a held wholesale "SARA" throws, and with neither a retail "Sara" is created.
std::optional<QString> AppState::_resolveOrCreateAgentId(const std::optional<QString>& agentName,
                                                         const QString& customerName) {
  const QString agent = Validators::sanitizeString(agentName);
  if (agent.isEmpty()) return std::nullopt;
  if (agent.compare(Validators::sanitizeString(customerName), Qt::CaseInsensitive) == 0) {
    throw ArgumentError(QStringLiteral("A customer cannot be their own agent"));
  }
  if (agent.toLower() == QStringLiteral("retail")) {
    throw ArgumentError(QStringLiteral("\"Retail\" is reserved and cannot be an agent name"));
  }
  for (const Customer& customer : ws_.customers) {
    if (!customer.deleted && customer.isRetail &&
        customer.name.compare(agent, Qt::CaseInsensitive) == 0) {
      return customer.customerId;
    }
  }
  // Ignores case, unlike customerExists, so "sara" is stopped here when a wholesale "Sara" exists;
  // the exact check in _applyRetailCustomerCreate would let it through.
  for (const Customer& customer : ws_.customers) {
    if (!customer.deleted && !customer.isRetail &&
        customer.name.compare(agent, Qt::CaseInsensitive) == 0) {
      throw ArgumentError(QStringLiteral("\"") + isolatedName(agent) +
                          QStringLiteral("\" is already a wholesale customer; pick a different "
                                         "agent name"));
    }
  }
  // Part of the customer write that names the agent: no command of its own.
  return _applyRetailCustomerCreate(agent, QString()).customerId;
}

void AppState::updateCustomer(const QString& customerId, const QString& name, const QString& phone,
                              const std::optional<QString>& agentName) {
  // The staff mark is decided here but set only once the write's checks have passed.
  bool markPendingEdit = false;
  // While the engine applies a change, ownership is not checked and no staff mark is set. An
  // unknown id is passed over here too; _applyCustomerUpdate then returns without a change.
  if (!isEngineApplying()) {
    const qsizetype heldAt = _liveCustomerIndexById(customerId.trimmed());
    if (heldAt >= 0) {
      markPendingEdit =
          _requireEmployeeOwnershipOrOwner(ws_.customers.at(heldAt), QStringLiteral("customer"));
    }
  }
  _submitBusinessMutation(
      [=, this] { _applyCustomerUpdate(customerId, name, phone, agentName, markPendingEdit); },
      BusinessMutationPayloads::customerUpdate(customerId, name, phone, agentName),
      {QStringLiteral("customer:") + customerId, QStringLiteral("customerName:") + name},
      QStringLiteral("customer.update"));
}

// A blank id, a blank name or an unknown customer ends the call quietly, while a bad name, a bad
// phone or a duplicate throws. The permission is needed even when nothing would change.
void AppState::_applyCustomerUpdate(const QString& customerId, const QString& name,
                                    const QString& phone, const std::optional<QString>& agentName,
                                    bool markPendingEdit) {
  _requirePermission(QStringLiteral("customers.update"));
  const QString id = customerId.trimmed();
  if (id.isEmpty()) return;
  const QString cleanName = Validators::sanitizeString(name);
  const QString cleanPhone = Validators::sanitizeString(phone, kPhoneLength);
  if (cleanName.isEmpty()) return;
  if (auto error = Validators::validateCustomerName(cleanName)) throw ArgumentError(*error);
  if (auto error = Validators::validatePhone(cleanPhone)) throw ArgumentError(*error);
  const qsizetype position = _liveCustomerIndexById(id);
  if (position < 0) return;
  if (ws_.customers.at(position).name != cleanName && customerExists(cleanName)) {
    throw ArgumentError(duplicateCustomer(cleanName));
  }

  _allOrNothing([&] {
    std::optional<QString> agentId;
    // No agentName keeps the present agent, a blank one clears it, and a name sets it.
    if (agentName) agentId = _resolveOrCreateAgentId(agentName, cleanName);
    const DateTime changedAt = now();
    // Taken after the agent is resolved: creating an agent appends to ws_.customers and may move
    // its rows, which would leave an earlier reference dangling. The position still fits, since
    // the new row goes to the end.
    Customer& customer = ws_.customers[position];
    // Stamped while the row still holds its old name, phone and agent.
    if (markPendingEdit) {
      stampPendingReview(customer, _sessionTokenUserId(), changedAt, ReviewStatus::pendingEdit);
    }
    customer.name = cleanName;
    customer.phone = cleanPhone;
    customer.updatedAt = changedAt;
    if (agentName) customer.agentId = agentId;

    QList<qsizetype> changedSales;
    // Deleted sales are carried along too. The id is not blank here, so a sale without a customer
    // never matches.
    for (qsizetype s = 0; s < ws_.sales.size(); ++s) {
      const Sale& view = ws_.sales.at(s);
      const bool ownSale = view.customerId.value_or(QString()) == id;
      // A sale of another customer can hold a payment by this one; then only that payment's name
      // changes, and the sale's own name, phone and updatedAt stay.
      const bool namesPayment = std::any_of(
          view.payments.cbegin(), view.payments.cend(),
          [&](const CustomerPayment& p) { return p.customerId.value_or(QString()) == id; });
      if (!ownSale && !namesPayment) continue;
      // Kept before the first change, or the journal would record the new name as the old one.
      if (journal_) journal_->keepSale(ws_, s);
      Sale& sale = ws_.sales[s];
      if (ownSale) {
        sale.customerName = cleanName;
        sale.phone = cleanPhone;
        sale.updatedAt = changedAt;
      }
      for (CustomerPayment& payment : sale.payments) {
        if (payment.customerId.value_or(QString()) == id) payment.customerName = cleanName;
      }
      changedSales.append(s);
    }
    QList<qsizetype> changedPayments;
    for (qsizetype p = 0; p < ws_.customerPayments.size(); ++p) {
      if (ws_.customerPayments.at(p).customerId.value_or(QString()) != id) continue;
      if (journal_) journal_->keepCustomerPayment(ws_, p);
      CustomerPayment& payment = ws_.customerPayments[p];
      payment.customerName = cleanName;
      payment.updatedAt = changedAt;
      changedPayments.append(p);
    }

    storage().upsertCustomer(ws_.customers[position]);
    if (!changedSales.isEmpty()) {
      QList<Sale> sales;
      for (qsizetype s : changedSales) sales.append(ws_.sales.at(s));
      storage().upsertSales(sales);
    }
    for (qsizetype p : changedPayments) {
      storage().upsertCustomerPaymentEntry(ws_.customerPayments.at(p));
    }
    _notifyPartyListChanged();
    _notifyCustomersChanged();
    if (!changedSales.isEmpty()) _notifySalesChanged();
    _requestCloudSync();
  });
}

bool AppState::customerExists(const QString& name) const {
  const QString clean = Validators::sanitizeString(name);
  return std::any_of(ws_.customers.cbegin(), ws_.customers.cend(),
                     [&](const Customer& c) { return !c.deleted && c.name == clean; });
}

QList<Customer> AppState::getRetailCustomers() const {
  QList<Customer> retail;
  for (const Customer& customer : ws_.customers) {
    if (!customer.deleted && customer.isRetail) retail.append(customer);
  }
  return newestFirst(std::move(retail));
}

QList<Customer> AppState::getWholesaleCustomers() const {
  QList<Customer> wholesale;
  for (const Customer& customer : ws_.customers) {
    if (!customer.deleted && !customer.isRetail) wholesale.append(customer);
  }
  return newestFirst(std::move(wholesale));
}

// Without a session the user does not count as a QR user, so the notifier alone decides.
bool AppState::canAssignAgents() const {
  return salesAgentsNotifier.value() && !(ports_.session && ports_.session->isQRUser());
}

const QList<FormMemorySuggestion>& AppState::customerMemorySuggestions() {
  // Built on first use and then kept, tied to customersVersion. The builder reads ws_.customers
  // when it runs and is given deleted rows too.
  if (!customerSuggestionsCache_) {
    customerSuggestionsCache_ = std::make_unique<SuggestionCache>(
        QList<const VersionCounter*>{&customersVersion},
        [this] { return FormMemorySuggestionService::customerSuggestions(ws_.customers); });
  }
  return customerSuggestionsCache_->value();
}
