// Customer deletion, sales agents, sale numbers, and the owner's list of pending reviews.
#include <algorithm>

#include "services/local_storage_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/pending_review_entry.h"

namespace {
// Deletes and restores customers, answers agent lookups, hands out sale numbers and gathers the
// records that wait for review. A deletion takes one of two roads: a pending request, or a command
// whose _applyCustomerDelete marks the customer and its payments deleted in one write. Rows stay
// in the list, so a search has to say whether deleted ones count. Review entries carry actions
// bound to a record's id, which lead back to the delete, restore and revert methods.
qsizetype customerIndex(const QList<Customer>& customers, const QString& id, bool liveOnly) {
  for (qsizetype i = 0; i < customers.size(); ++i) {
    if (customers.at(i).customerId == id && (!liveOnly || !customers.at(i).deleted)) return i;
  }
  return -1;
}
}  // namespace

// Gives the reason a deletion must be refused, or nothing when none is found. A blank id also
// gives nothing, so an empty result does not prove that the customer exists.
std::optional<QString> AppState::checkCanDeleteCustomer(const QString& customerId) const {
  const QString id = customerId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  const auto sales = ws_.salesByCustomerKey.constFind(id);
  if (sales != ws_.salesByCustomerKey.cend()) {
    for (qsizetype position : *sales) {
      const Sale& sale = ws_.sales.at(position);
      // The index only narrows the search: a deleted sale in the bucket, or one whose customerId
      // differs from the key, does not block the deletion.
      if (!sale.deleted && sale.customerId.value_or(QString()) == id) {
        return QStringLiteral("This customer has sales. Delete the sales first.");
      }
    }
  }
  // Only live wholesale customers count, so a deleted one that still names this agent is no
  // obstacle.
  if (!getAgentCustomers(id).isEmpty()) {
    return QStringLiteral("This agent still has customers assigned. Reassign them first.");
  }
  return std::nullopt;
}

// A true ownership result turns the deletion into a request for review; otherwise, and whenever
// the engine applies, it goes out as a command. The rules on sales and agents are not asked here
// but in _applyCustomerDelete.
void AppState::deleteCustomerCascade(const QString& customerId) {
  const QString trimmed = customerId.trimmed();
  const qsizetype heldAt = customerIndex(ws_.customers, trimmed, true);
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.customers.at(heldAt), QStringLiteral("customer"))) {
    _submitEntityPendingDelete<Customer>(
        QStringLiteral("customer.review"),
        [this, trimmed]() -> Customer* {
          // Found again by id at each call, since a kept pointer would dangle once the list grows.
          // Deleted rows count as well.
          const qsizetype at = customerIndex(ws_.customers, trimmed, false);
          return at < 0 ? nullptr : &ws_.customers[at];
        },
        &AppState::_notifyPartyListChanged, [this](Customer& c) { storage().upsertCustomer(c); },
        QStringLiteral("customer:") + trimmed,
        QJsonObject{{QStringLiteral("customerId"), trimmed}});
    return;
  }
  _submitBusinessMutation([this, customerId] { _applyCustomerDelete(customerId); },
                          BusinessMutationPayloads::customerDelete(customerId),
                          {QStringLiteral("customer:") + customerId},
                          QStringLiteral("customer.delete"));
}

void AppState::_applyCustomerDelete(const QString& customerId) {
  _requirePermission(QStringLiteral("customers.delete"));
  const QString trimmed = customerId.trimmed();
  if (trimmed.isEmpty()) return;
  // Asked before anything is marked, so a refused deletion leaves the customer and its payments as
  // they were.
  if (const auto refusal = checkCanDeleteCustomer(trimmed)) throw ArgumentError(*refusal);
  const qsizetype position = customerIndex(ws_.customers, trimmed, true);
  if (position < 0) return;
  _allOrNothing([&] {
    // One time serves the customer and the payments, so rows deleted together carry the same
    // deletedAt. Payments deleted earlier are skipped below and keep their own.
    const DateTime changedAt = now();
    Customer& customer = ws_.customers[position];
    customer.deleted = true;
    customer.deletedAt = changedAt;
    customer.updatedAt = changedAt;
    for (qsizetype i = 0; i < ws_.customerPayments.size(); ++i) {
      const CustomerPayment& view = ws_.customerPayments.at(i);
      if (view.deleted || view.customerId.value_or(QString()) != trimmed) continue;
      if (journal_) journal_->keepCustomerPayment(ws_, i);
      CustomerPayment& payment = ws_.customerPayments[i];
      payment.deleted = true;
      payment.deletedAt = changedAt;
      payment.updatedAt = changedAt;
      storage().upsertCustomerPaymentEntry(payment);
    }
    storage().upsertCustomer(ws_.customers[position]);
    _notifyPartyListChanged();
    _notifyCustomersChanged();
    _requestCloudSync();
  });
}

// Newest first, then by name. A customer without an agent never matches, because an empty optional
// does not equal the id.
QList<Customer> AppState::getAgentCustomers(const QString& agentCustomerId) const {
  const QString id = agentCustomerId.trimmed();
  if (id.isEmpty()) return {};
  QList<Customer> assigned;
  for (const Customer& customer : ws_.customers) {
    if (!customer.deleted && !customer.isRetail && customer.agentId == id) {
      assigned.append(customer);
    }
  }
  std::stable_sort(assigned.begin(), assigned.end(), [](const Customer& a, const Customer& b) {
    if (a.createdAt != b.createdAt) return b.createdAt < a.createdAt;
    return a.name < b.name;
  });
  return assigned;
}

// Follows two links, from the customer to its agentId and from there to the agent's name, and
// gives nothing if either row is missing or deleted or the agentId is blank.
std::optional<QString> AppState::agentNameForCustomer(const QString& customerId) const {
  const QString id = customerId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  const qsizetype position = customerIndex(ws_.customers, id, true);
  if (position < 0) return std::nullopt;
  const QString agentId = ws_.customers.at(position).agentId.value_or(QString()).trimmed();
  if (agentId.isEmpty()) return std::nullopt;
  const qsizetype agentAt = customerIndex(ws_.customers, agentId, true);
  if (agentAt < 0) return std::nullopt;
  return ws_.customers.at(agentAt).name;
}

// Skips numbers that live sales hold, then returns the first free one and moves the counter past
// it. With the counter at 41 and live sales 41 and 42, it returns 43 and leaves 44. A number held
// only by deleted sales counts as free, and each call uses one up, whether or not a sale follows.
qint64 AppState::nextSaleNumber() {
  const auto takenByLiveSale = [this](qint64 number) {
    const auto found = ws_.salesByReceiptNo.constFind(number);
    if (found == ws_.salesByReceiptNo.cend()) return false;
    for (qsizetype position : *found) {
      if (!ws_.sales.at(position).deleted) return true;
    }
    return false;
  };
  while (takenByLiveSale(ws_.nextSaleNo)) ++ws_.nextSaleNo;
  return ws_.nextSaleNo++;
}

// The search includes deleted rows and matches the id as given, without trimming.
void AppState::restoreCustomer(const QString& customerId) {
  restoreEntityPending<Customer>(
      QStringLiteral("customer.review"), customerId, QStringLiteral("customer:") + customerId,
      [this, customerId]() -> Customer* {
        const qsizetype at = customerIndex(ws_.customers, customerId, false);
        return at < 0 ? nullptr : &ws_.customers[at];
      },
      &AppState::_notifyPartyListChanged, [this](Customer& c) { storage().upsertCustomer(c); });
}

namespace {
// Works for any record with deleted and reviewStatus. Below, confirming status 1 deletes the
// record and confirming status 2 restores it; records with other values are not listed.
template <class R>
bool waitsForReview(const R& record) {
  return !record.deleted && (record.reviewStatus == 1 || record.reviewStatus == 2);
}

template <class R>
PendingReviewEntry entryFor(const R& record, const QString& label, const QString& title) {
  return PendingReviewEntry{.entityLabel = label,
                            .title = title,
                            .pendingByDeviceName = record.pendingByDeviceName,
                            .pendingAt = record.pendingAt,
                            .reviewStatus = record.reviewStatus};
}
}  // namespace

// Entries come kind by kind and are not sorted by time. The actions capture this, so they must not
// run after the AppState is gone. They hold ids and not references, because the lists may change
// before an action runs.
QList<PendingReviewEntry> AppState::allPendingReviews() {
  QList<PendingReviewEntry> entries;
  // Sales first and parties second.
  _appendSalePendingReviews(entries);
  _appendPartyPendingReviews(entries);
  for (const Customer& customer : ws_.customers) {
    if (!waitsForReview(customer)) continue;
    PendingReviewEntry entry = entryFor(customer, QStringLiteral("Customer"), customer.name);
    const QString id = customer.customerId;
    // A status 1 customer is deleted on confirm. For status 2 confirm and restore are the same
    // action, and undoing the edit has one of its own.
    entry.onConfirm = customer.reviewStatus == 1
                          ? std::function<void()>([this, id] { deleteCustomerCascade(id); })
                          : std::function<void()>([this, id] { restoreCustomer(id); });
    entry.onRestore = [this, id] { restoreCustomer(id); };
    // Left unset for status 1, so it has to be tested before it is called.
    if (customer.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertCustomerEdit(id); };
    entries.append(entry);
  }
  for (const Item& item : ws_.items) {
    if (!waitsForReview(item)) continue;
    PendingReviewEntry entry = entryFor(item, QStringLiteral("Item"), item.name);
    const QString id = item.itemId;
    entry.onConfirm = item.reviewStatus == 1
                          ? std::function<void()>([this, id] { deleteItem(id); })
                          : std::function<void()>([this, id] { restoreItem(id); });
    entry.onRestore = [this, id] { restoreItem(id); };
    if (item.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertItemEdit(id); };
    entries.append(entry);
  }
  for (const Purchase& purchase : ws_.purchases) {
    if (!waitsForReview(purchase)) continue;
    PendingReviewEntry entry =
        entryFor(purchase, QStringLiteral("Purchase"),
                 QStringLiteral("Purchase #") + QString::number(purchase.receiptNo));
    const QString id = purchase.purchaseId;
    entry.onConfirm = purchase.reviewStatus == 1
                          ? std::function<void()>([this, id] { softDeletePurchase(id); })
                          : std::function<void()>([this, id] { restorePurchase(id); });
    entry.onRestore = [this, id] { restorePurchase(id); };
    if (purchase.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertPurchaseEdit(id); };
    entries.append(entry);
  }
  // Payments get no action for reverting an edit, even with status 2.
  for (const Payment& payment : ws_.payments) {
    if (!waitsForReview(payment)) continue;
    PendingReviewEntry entry =
        entryFor(payment, QStringLiteral("Payment"),
                 QStringLiteral("Payment #") + QString::number(payment.receiptNo));
    const QString id = payment.paymentId;
    entry.onConfirm = payment.reviewStatus == 1
                          ? std::function<void()>([this, id] { deletePaymentById(id); })
                          : std::function<void()>([this, id] { restorePayment(id); });
    entry.onRestore = [this, id] { restorePayment(id); };
    entries.append(entry);
  }
  // The expenses all share one title, so the device name and the time have to tell the entries
  // apart.
  for (const FactoryExpense& expense : ws_.factoryExpenses) {
    if (!waitsForReview(expense)) continue;
    PendingReviewEntry entry =
        entryFor(expense, QStringLiteral("Expense"), QStringLiteral("Expense"));
    const QString id = expense.factoryExpenseId;
    entry.onConfirm = expense.reviewStatus == 1
                          ? std::function<void()>([this, id] { deleteFactoryExpense(id); })
                          : std::function<void()>([this, id] { restoreExpense(id); });
    entry.onRestore = [this, id] { restoreExpense(id); };
    if (expense.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertExpenseEdit(id); };
    entries.append(entry);
  }
  for (const CustomerPayment& payment : ws_.customerPayments) {
    if (!waitsForReview(payment)) continue;
    // The amount is shown with two decimals, so 1250.5 gives "Payment 1250.50". As with party
    // payments, there is no action for reverting an edit.
    PendingReviewEntry entry =
        entryFor(payment, QStringLiteral("Customer payment"),
                 QStringLiteral("Payment ") + QString::number(payment.amount, 'f', 2));
    const QString id = payment.paymentId;
    entry.onConfirm = payment.reviewStatus == 1
                          ? std::function<void()>([this, id] { deleteCustomerPayment(id); })
                          : std::function<void()>([this, id] { restoreCustomerPayment(id); });
    entry.onRestore = [this, id] { restoreCustomerPayment(id); };
    entries.append(entry);
  }
  return entries;
}
