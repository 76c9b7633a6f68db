// Factory expenses, party payments and customer payments: saving expenses, deleting each kind,
// and the owner's review actions on them.
#include <cmath>

#include "core/figure_ceiling.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"

namespace {
// Saves factory expenses, and deletes and restores expenses, party payments and customer payments.
// A deletion finds the row, then either files a pending request, when the ownership check returns
// true, or goes ahead. Expenses and customer payments are then marked deleted on the spot, while a
// party payment goes through a command. Deleted rows stay in the lists, so each search says
// whether they count, and the lookup callbacks repeat the search instead of keeping a pointer.
template <class R, class KeyOf>
qsizetype indexWhere(const QList<R>& list, const QString& key, KeyOf keyOf, bool liveOnly) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (keyOf(list.at(i)) == key && (!liveOnly || !list.at(i).deleted)) return i;
  }
  return -1;
}

QString expenseKey(const FactoryExpense& e) { return e.factoryExpenseId; }
QString paymentKey(const Payment& p) { return p.paymentId; }
QString customerPaymentKey(const CustomerPayment& p) { return p.paymentId; }
}  // namespace

// Serves both adding and editing: an id already held replaces that row. An edit therefore needs
// the create permission as well.
void AppState::addFactoryExpense(FactoryExpense expense) {
  const qsizetype heldAt =
      indexWhere(ws_.factoryExpenses, expense.factoryExpenseId, expenseKey, true);
  if (heldAt >= 0 && !isEngineApplying()) {
    const FactoryExpense& held = ws_.factoryExpenses.at(heldAt);
    if (_requireEmployeeOwnershipOrOwner(held, QStringLiteral("expense"))) {
      // Stamps the incoming expense, with the held one as the state before the edit; the held row
      // itself changes only in the block below.
      stampEditFromStored(_sessionTokenUserId(), expense, now(), held);
    }
  }
  _requirePermission(QStringLiteral("expenses.create"));
  // Deleted lines are checked too, though they do not count in the total, because they are stored
  // along with the rest.
  for (const ExpenseLine& line : expense.lines) {
    if (line.expenseValue && !std::isfinite(*line.expenseValue)) {
      throw ArgumentError(QStringLiteral("Expense value must be a finite number"));
    }
  }
  // Used for the ceiling alone and not stored. Lines of 100 and 25.5, a deleted 40 and one without
  // a value give 125.5.
  double total = 0;
  for (const ExpenseLine& line : expense.lines) {
    if (!line.deleted && line.expenseValue) total += *line.expenseValue;
  }
  if (const auto refusal = FigureCeiling::refusal(QStringLiteral("Expense total"), total)) {
    throw ArgumentError(*refusal);
  }
  _allOrNothing([&] {
    expense.updatedAt = now();
    storage().upsertFactoryExpense(expense);
    // Deleted rows count in this search, so an expense saved under a deleted row's id takes its
    // place instead of standing beside it.
    const qsizetype position =
        indexWhere(ws_.factoryExpenses, expense.factoryExpenseId, expenseKey, false);
    if (position >= 0) {
      ws_.factoryExpenses[position] = expense;
    } else {
      ws_.factoryExpenses.append(expense);
    }
    _notifyExpenseChanged();
    _requestCloudSync();
  });
}

// An unknown or already deleted expense ends the call quietly. The expenses.delete permission is
// asked only for a direct deletion; a request for review returns before that line.
void AppState::deleteFactoryExpense(const QString& expenseId) {
  const qsizetype position = indexWhere(ws_.factoryExpenses, expenseId, expenseKey, false);
  if (position < 0 || ws_.factoryExpenses.at(position).deleted) return;
  // The pending request and the direct deletion share this lookup. It holds the id by value and
  // searches anew, so it stays right if the list moves its rows.
  const auto locate = [this, expenseId]() -> FactoryExpense* {
    const qsizetype at = indexWhere(ws_.factoryExpenses, expenseId, expenseKey, false);
    return at < 0 ? nullptr : &ws_.factoryExpenses[at];
  };
  const auto persist = [this](FactoryExpense& e) { storage().upsertFactoryExpense(e); };
  if (!isEngineApplying() && _requireEmployeeOwnershipOrOwner(ws_.factoryExpenses.at(position),
                                                              QStringLiteral("expense"))) {
    _submitEntityPendingDelete<FactoryExpense>(
        QStringLiteral("expense.review"), locate, &AppState::_notifyExpenseChanged, persist,
        QStringLiteral("expense:") + expenseId,
        QJsonObject{{QStringLiteral("expenseId"), expenseId}});
    return;
  }
  _requirePermission(QStringLiteral("expenses.delete"));
  _allOrNothing([&] {
    FactoryExpense* expense = locate();
    const DateTime changedAt = now();
    expense->deleted = true;
    expense->deletedAt = changedAt;
    expense->updatedAt = changedAt;
    persist(*expense);
    _notifyExpenseChanged();
    _requestCloudSync();
  });
}

void AppState::restoreExpense(const QString& expenseId) {
  restoreEntityPending<FactoryExpense>(
      QStringLiteral("expense.review"), expenseId, QStringLiteral("expense:") + expenseId,
      [this, expenseId]() -> FactoryExpense* {
        const qsizetype at = indexWhere(ws_.factoryExpenses, expenseId, expenseKey, false);
        return at < 0 ? nullptr : &ws_.factoryExpenses[at];
      },
      &AppState::_notifyExpenseChanged,
      [this](FactoryExpense& e) { storage().upsertFactoryExpense(e); });
}

// Puts back the version kept before the edit. The snapshot is read from the row first, since
// addFactoryExpense overwrites that row, and a snapshot that cannot be decoded throws before
// anything changes. The earlier version passes the same checks as any saved expense.
void AppState::revertExpenseEdit(const QString& expenseId) {
  _requireReviewer();
  const qsizetype position = indexWhere(ws_.factoryExpenses, expenseId, expenseKey, false);
  if (position < 0) return;
  const QJsonObject snapshot = _decodeSnapshotOrThrow(
      ws_.factoryExpenses.at(position).preEditSnapshotJson, QStringLiteral("expense"));
  FactoryExpense reverted = CloudService::_factoryExpenseFromMap(snapshot);
  reverted.updatedAt = now();
  addFactoryExpense(reverted);
  // Comes last, so it works on the row that now holds the earlier version.
  restoreExpense(expenseId);
}

// A true ownership result files a request for review; otherwise, and whenever the engine applies,
// the deletion goes out as a command that _applyPaymentDelete carries out.
void AppState::deletePaymentById(const QString& paymentId) {
  const QString trimmed = paymentId.trimmed();
  const qsizetype heldAt = indexWhere(ws_.payments, trimmed, paymentKey, true);
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.payments.at(heldAt), QStringLiteral("payment"))) {
    _submitEntityPendingDelete<Payment>(
        QStringLiteral("payment.review"),
        [this, trimmed]() -> Payment* {
          const qsizetype at = indexWhere(ws_.payments, trimmed, paymentKey, false);
          return at < 0 ? nullptr : &ws_.payments[at];
        },
        &AppState::_notifyPartyListChanged, [this](Payment& p) { storage().upsertPayment(p); },
        QStringLiteral("payment:") + trimmed, QJsonObject{{QStringLiteral("paymentId"), trimmed}});
    return;
  }
  _submitBusinessMutation([this, paymentId] { _applyPaymentDelete(paymentId); },
                          BusinessMutationPayloads::paymentDelete(paymentId),
                          {QStringLiteral("payment:") + paymentId},
                          QStringLiteral("payment.delete"));
}

// An unknown or already deleted payment ends the call quietly, so applying the same deletion twice
// changes nothing the second time.
void AppState::_applyPaymentDelete(const QString& paymentId) {
  _requirePermission(QStringLiteral("payments.delete"));
  const qsizetype position = indexWhere(ws_.payments, paymentId, paymentKey, true);
  if (position < 0) return;
  _allOrNothing([&] {
    const DateTime changedAt = now();
    Payment& payment = ws_.payments[position];
    payment.deleted = true;
    payment.deletedAt = changedAt;
    payment.updatedAt = changedAt;
    storage().upsertPayment(payment);
    const QString partyId = ws_.payments.at(position).partyId.trimmed();
    // Comes after the mark, so the balance update finds the payment already deleted. A payment
    // without a party has no balance to update.
    if (!partyId.isEmpty()) _updatePartyBalance(partyId);
    _notifyPartyListChanged();
    _requestCloudSync();
  });
}

void AppState::restorePayment(const QString& paymentId) {
  restoreEntityPending<Payment>(
      QStringLiteral("payment.review"), paymentId, QStringLiteral("payment:") + paymentId,
      [this, paymentId]() -> Payment* {
        const qsizetype at = indexWhere(ws_.payments, paymentId, paymentKey, false);
        return at < 0 ? nullptr : &ws_.payments[at];
      },
      &AppState::_notifyPartyListChanged, [this](Payment& p) { storage().upsertPayment(p); });
}

// Quiet on a blank, unknown or already deleted id. For replaceCustomerPayment this means that an
// unknown old payment does not stop the new one from being added.
void AppState::deleteCustomerPayment(const QString& paymentId) {
  const QString id = paymentId.trimmed();
  if (id.isEmpty()) return;
  const qsizetype position = indexWhere(ws_.customerPayments, id, customerPaymentKey, false);
  if (position < 0 || ws_.customerPayments.at(position).deleted) return;
  const auto locate = [this, id]() -> CustomerPayment* {
    const qsizetype at = indexWhere(ws_.customerPayments, id, customerPaymentKey, false);
    return at < 0 ? nullptr : &ws_.customerPayments[at];
  };
  const auto persist = [this](CustomerPayment& p) { storage().upsertCustomerPaymentEntry(p); };
  if (!isEngineApplying() && _requireEmployeeOwnershipOrOwner(ws_.customerPayments.at(position),
                                                              QStringLiteral("payment"))) {
    _submitEntityPendingDelete<CustomerPayment>(QStringLiteral("customer_payment.review"), locate,
                                                &AppState::_notifyPartyListChanged, persist,
                                                QStringLiteral("customerPayment:") + id,
                                                QJsonObject{{QStringLiteral("paymentId"), id}});
    return;
  }
  // Taking a customer payment implies the right to remove one; there is no separate key.
  _requirePermission(QStringLiteral("customer_payments.create"));
  _allOrNothing([&] {
    CustomerPayment* payment = locate();
    // Kept before the first change, so that a failure later in the block has the live payment to
    // go back to.
    _keepHeldForUndo(payment);
    const DateTime changedAt = now();
    payment->deleted = true;
    payment->deletedAt = changedAt;
    payment->updatedAt = changedAt;
    persist(*payment);
    _notifyPartyListChanged();
    _requestCloudSync();
  });
}

// The lookup includes deleted rows, and the id must match the stored one exactly, as it is not
// trimmed here.
void AppState::restoreCustomerPayment(const QString& paymentId) {
  restoreEntityPending<CustomerPayment>(
      QStringLiteral("customer_payment.review"), paymentId,
      QStringLiteral("customerPayment:") + paymentId,
      [this, paymentId]() -> CustomerPayment* {
        const qsizetype at = indexWhere(ws_.customerPayments, paymentId, customerPaymentKey, false);
        return at < 0 ? nullptr : &ws_.customerPayments[at];
      },
      &AppState::_notifyPartyListChanged,
      [this](CustomerPayment& p) { storage().upsertCustomerPaymentEntry(p); });
}
