// Payments received from customers outside a sale, the guard against customers waiting for
// deletion, and the balance a customer key owes.
#include <cmath>

#include "services/local_storage_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/working_set_journal.h"

namespace {
void requireFiniteAmount(const CustomerPayment& payment) {
  if (!std::isfinite(payment.amount)) {
    throw ArgumentError(QStringLiteral("Amount must be a finite number"));
  }
}
}  // namespace

void AppState::addCustomerPayment(CustomerPayment payment) {
  // Refused before the command is written: a payment that is not a number has no place in the
  // outbox either. A negative amount stays allowed (a refund or an adjustment).
  requireFiniteAmount(payment);
  const QString customerId = payment.customerId.value_or(QString());
  if (!isEngineApplying()) _refuseNamingUnsentCustomer(customerId);
  _submitBusinessMutation([this, payment] { _applyCustomerPaymentCreate(payment); },
                          BusinessMutationPayloads::customerPaymentCreate(payment),
                          {QStringLiteral("customerPayment:") + payment.paymentId,
                           QStringLiteral("customer:") + customerId},
                          QStringLiteral("customer_payment.create"));
}

void AppState::_applyCustomerPaymentCreate(CustomerPayment payment) {
  _requirePermission(QStringLiteral("customer_payments.create"));
  _guardTransactAgainstCustomer(payment.customerId);
  _saleWrite([&] {
    storage().upsertCustomerPaymentEntry(payment);
    _putHeldCustomerPayment(payment);
    _notifyPartyListChanged();
    _requestCloudSync();
  });
}

void AppState::_putHeldCustomerPayment(const CustomerPayment& payment) {
  // Always a new payment: appended (the journal cuts it off again on a failure).
  _adjustCustomerTotals(customerKeyFor(payment.customerId), paymentBalanceContribution(payment), 1);
  ws_.customerPayments.append(payment);
}

QString AppState::replaceCustomerPayment(const QString& oldPaymentId, CustomerPayment payment) {
  // Every check of both steps comes first, so that a refusal of the second step cannot leave
  // the first one done.
  requireFiniteAmount(payment);
  _requirePermission(QStringLiteral("customer_payments.create"));
  _guardTransactAgainstCustomer(payment.customerId);
  const QString oldId = oldPaymentId.trimmed();
  for (const CustomerPayment& held : ws_.customerPayments) {
    if (held.paymentId != oldId || held.deleted) continue;
    if (!isEngineApplying()) _requireEmployeeOwnershipOrOwner(held, QStringLiteral("payment"));
    break;
  }
  payment.paymentId = newId();
  _allOrNothing([&] {
    deleteCustomerPayment(oldId);
    addCustomerPayment(payment);
  });
  return payment.paymentId;
}

void AppState::_guardTransactAgainstCustomer(const std::optional<QString>& customerId) const {
  const QString id = customerId.value_or(QString()).trimmed();
  if (id.isEmpty() || id == QStringLiteral("RETAIL")) return;
  const qsizetype position = _liveCustomerIndexById(id);
  if (position < 0) return;
  if (!canTransactAgainst(ws_.customers.at(position))) {
    throw StateError(QStringLiteral(
        "This customer is pending deletion \u2014 ask an admin to restore it first."));
  }
}

double AppState::_computeCustomerBalance(const QString& customerKey) {
  const QString key = customerKey.trimmed();
  if (key.isEmpty()) return 0;
  return _currentCustomerTotals().balance(key);
}
