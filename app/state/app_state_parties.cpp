// Parties (suppliers) and the payments made to them: creation, renaming carried into purchases
// and payments, deletion or a staff user's deletion request, and payments with the balance.
#include <algorithm>
#include <cmath>

#include "core/rtl_text.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/validators.h"

namespace {
// Create and update both pass this limit when cleaning a phone, so a number is held to the same
// bound on either path.
constexpr int kPhoneLength = 20;

QString duplicateParty(const QString& name) {
  return QStringLiteral("Party \"") + isolatedName(name) + QStringLiteral("\" already exists");
}
}  // namespace

// The position in ws_.parties of the party that is not deleted, or -1. The id index answers first;
// when it has no entry, or its entry leads to a deleted party, the list is walked for a live one
// with the same id. Ids are compared exactly, so callers trim them first. The position holds only
// while the list keeps its order.
qsizetype AppState::_livePartyIndexById(const QString& partyId) const {
  const auto found = ws_.partyById.constFind(partyId);
  if (found != ws_.partyById.cend() && !ws_.parties.at(*found).deleted) return *found;
  for (qsizetype i = 0; i < ws_.parties.size(); ++i) {
    const Party& party = ws_.parties.at(i);
    if (!party.deleted && party.partyId == partyId) return i;
  }
  return -1;
}

// The checks sit in _applyPartyCreate, which gets the name and phone as they were typed. The
// closure copies both, so it does not depend on the caller's strings. With no party id at hand
// yet, the name serves as the key.
void AppState::addParty(const QString& name, const QString& phone) {
  _submitBusinessMutation([=, this] { _applyPartyCreate(name, phone); },
                          BusinessMutationPayloads::partyCreate(name, phone),
                          {QStringLiteral("partyName:") + name}, QStringLiteral("party.create"));
}

// Permission, name and duplicate checks all come before _allOrNothing, so a refusal is thrown
// before anything is stored or listed. The duplicate test runs on the cleaned name, the same text
// that is saved.
void AppState::_applyPartyCreate(const QString& name, const QString& phone) {
  _requirePermission(QStringLiteral("parties.create"));
  const QString cleanName = Validators::sanitizeString(name);
  const QString cleanPhone = Validators::sanitizeString(phone, kPhoneLength);
  if (auto error = Validators::validatePartyName(cleanName)) throw ArgumentError(*error);
  if (partyExists(cleanName)) throw ArgumentError(duplicateParty(cleanName));

  _allOrNothing([&] {
    const DateTime createdAt = now();
    Party party{.name = cleanName,
                .phone = cleanPhone,
                .createdAt = createdAt,
                .updatedAt = createdAt,
                .deleted = false};
    storage().upsertParty(party);
    // Copied out because the move on the next line leaves the party's own strings unusable, and
    // the balance entry still needs the id.
    const QString partyId = party.partyId;
    ws_.appendParty(std::move(party));
    _notifyPartyListChanged();
    // A balance already held under this id is kept; only a missing one starts at 0.
    if (!ws_.partyBalances.contains(partyId)) ws_.partyBalances.insert(partyId, 0);
    storage().savePartyBalances(ws_.partyBalances);
    persistedPartyBalances_ = ws_.partyBalances;
    _requestCloudSync();
  });
}

// Ownership is asked here, before submission, and the answer travels in the closure as
// markPendingEdit, since _applyPartyUpdate does not ask again. While the engine is applying, the
// question is skipped and the edit is not marked. An unknown party passes through and ends as a
// silent return in _applyPartyUpdate.
void AppState::updateParty(const QString& partyId, const QString& name, const QString& phone) {
  bool markPendingEdit = false;
  if (!isEngineApplying()) {
    const qsizetype heldAt = _livePartyIndexById(partyId.trimmed());
    if (heldAt >= 0) {
      markPendingEdit =
          _requireEmployeeOwnershipOrOwner(ws_.parties.at(heldAt), QStringLiteral("party"));
    }
  }
  _submitBusinessMutation([=, this] { _applyPartyUpdate(partyId, name, phone, markPendingEdit); },
                          BusinessMutationPayloads::partyUpdate(partyId, name, phone),
                          {QStringLiteral("party:") + partyId, QStringLiteral("partyName:") + name},
                          QStringLiteral("party.update"));
}

void AppState::_applyPartyUpdate(const QString& partyId, const QString& name, const QString& phone,
                                 bool markPendingEdit) {
  _requirePermission(QStringLiteral("parties.update"));
  const QString id = partyId.trimmed();
  if (id.isEmpty()) return;
  const QString cleanName = Validators::sanitizeString(name);
  const QString cleanPhone = Validators::sanitizeString(phone, kPhoneLength);
  // A blank id, a blank name or an unknown party ends quietly with nothing changed, while a name
  // that is present but not valid throws.
  if (cleanName.isEmpty()) return;
  if (auto error = Validators::validatePartyName(cleanName)) throw ArgumentError(*error);
  const qsizetype position = _livePartyIndexById(id);
  if (position < 0) return;
  // The name is looked up only when it differs from the held one. Without that, changing just the
  // phone of "Noor" would be refused, as partyExists would find "Noor" itself.
  if (ws_.parties.at(position).name != cleanName && partyExists(cleanName)) {
    throw ArgumentError(duplicateParty(cleanName));
  }

  _allOrNothing([&] {
    const DateTime changedAt = now();
    Party& party = ws_.parties[position];
    if (markPendingEdit) {
      stampPendingReview(party, _sessionTokenUserId(), changedAt, ReviewStatus::pendingEdit);
    }
    party.name = cleanName;
    party.phone = cleanPhone;
    party.updatedAt = changedAt;

    // Purchases and payments carry their own copy of the party's name, so a rename rewrites every
    // one with this id, deleted ones included. The changed records are gathered so that each kind
    // goes to storage in one call.
    QList<Purchase> purchases;
    for (qsizetype i = 0; i < ws_.purchases.size(); ++i) {
      if (ws_.purchases.at(i).partyId != id) continue;
      // The journal has to be handed the purchase before the lines below alter it, or it would
      // keep the new name in place of the old one.
      if (journal_) journal_->keepPurchase(ws_, i);
      Purchase& purchase = ws_.purchases[i];
      purchase.partyName = cleanName;
      purchase.updatedAt = changedAt;
      purchases.append(purchase);
    }
    QList<Payment> payments;
    for (qsizetype i = 0; i < ws_.payments.size(); ++i) {
      if (ws_.payments.at(i).partyId != id) continue;
      Payment& payment = ws_.payments[i];
      payment.partyName = cleanName;
      payment.updatedAt = changedAt;
      payments.append(payment);
    }
    storage().upsertParty(ws_.parties[position]);
    if (!purchases.isEmpty()) storage().upsertPurchases(purchases);
    if (!payments.isEmpty()) storage().upsertPayments(payments);
    _notifyPartyListChanged();
    // The purchases counter moves only if a purchase was rewritten. Changed payments are announced
    // by the party list's notice above.
    if (!purchases.isEmpty()) _notifyPurchasesChanged();
    _requestCloudSync();
  });
}

// Returns the reason for refusing, or nothing when the party may go. Any live purchase is enough
// to refuse, but the walk goes on after the first, because a later one with sold items gives the
// more exact message: with one free purchase and one sold from, the answer is "Items already
// sold".
std::optional<QString> AppState::checkCanDeleteParty(const QString& partyId) const {
  const QString id = partyId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  bool hasPurchases = false;
  for (const Purchase& purchase : ws_.purchases) {
    if (purchase.deleted || purchase.partyId != id) continue;
    hasPurchases = true;
    if (checkCanDeletePurchase(purchase.purchaseId)) {
      return QStringLiteral("Items already sold, please delete sale rows first.");
    }
  }
  if (!hasPurchases) return std::nullopt;
  return QStringLiteral("This party has purchases. Delete the purchases first.");
}

// Takes one of two routes. When the ownership check answers true, a pending deletion is submitted
// for review and the method stops there; otherwise, or while the engine is applying, the real
// deletion is submitted.
void AppState::deleteParty(const QString& partyId) {
  const QString trimmed = partyId.trimmed();
  if (!isEngineApplying()) {
    const qsizetype heldAt = _livePartyIndexById(trimmed);
    if (heldAt >= 0 &&
        _requireEmployeeOwnershipOrOwner(ws_.parties.at(heldAt), QStringLiteral("party"))) {
      _submitEntityPendingDelete<Party>(
          QStringLiteral("party.review"),
          [this, trimmed]() -> Party* {
            // Looked up again on each call, as the position found earlier may no longer fit the
            // list; null says the party is gone.
            const qsizetype at = _livePartyIndexById(trimmed);
            return at < 0 ? nullptr : &ws_.parties[at];
          },
          &AppState::_notifyPartyListChanged,
          [this](Party& party) { storage().upsertParty(party); },
          QStringLiteral("party:") + trimmed, QJsonObject{{QStringLiteral("partyId"), trimmed}});
      return;
    }
  }
  _submitBusinessMutation([this, partyId] { _applyPartyDelete(partyId); },
                          BusinessMutationPayloads::partyDelete(partyId),
                          {QStringLiteral("party:") + partyId}, QStringLiteral("party.delete"));
}

void AppState::_applyPartyDelete(const QString& partyId) {
  _requirePermission(QStringLiteral("parties.delete"));
  const QString trimmed = partyId.trimmed();
  if (trimmed.isEmpty()) return;
  if (auto refusal = checkCanDeleteParty(trimmed)) throw ArgumentError(*refusal);
  const qsizetype position = _livePartyIndexById(trimmed);
  if (position < 0) return;

  _allOrNothing([&] {
    const DateTime changedAt = now();
    Party& party = ws_.parties[position];
    party.deleted = true;
    party.deletedAt = changedAt;
    party.updatedAt = changedAt;
    // The party's live payments are deleted with it under the same time. Those deleted before are
    // passed over, so they keep their own deletion time.
    QList<Payment> payments;
    for (qsizetype i = 0; i < ws_.payments.size(); ++i) {
      const Payment& view = ws_.payments.at(i);
      if (view.deleted || view.partyId != trimmed) continue;
      Payment& payment = ws_.payments[i];
      payment.deleted = true;
      payment.deletedAt = changedAt;
      payment.updatedAt = changedAt;
      payments.append(payment);
    }
    ws_.partyBalances.remove(trimmed);
    storage().upsertParty(ws_.parties[position]);
    if (!payments.isEmpty()) storage().upsertPayments(payments);
    storage().savePartyBalances(ws_.partyBalances);
    persistedPartyBalances_ = ws_.partyBalances;
    // No purchase is left (the check above), so no item, batch, sale or expense changes: the
    // whole item list is not written again.
    _notifyPartyListChanged();
    _notifyPurchasesChanged();
    _notifySalesChanged();
    _notifyItemsChanged();
    _notifyExpenseChanged();
    _requestCloudSync();
  });
}

// The text is cleaned as it is on saving and then compared exactly, so a difference in case makes
// another name. A deleted party does not hold on to its name.
bool AppState::partyExists(const QString& name) const {
  const QString clean = Validators::sanitizeString(name);
  return std::any_of(ws_.parties.cbegin(), ws_.parties.cend(),
                     [&](const Party& p) { return !p.deleted && p.name == clean; });
}

QList<Party> AppState::getParties() const {
  QList<Party> live;
  for (const Party& party : ws_.parties) {
    if (!party.deleted) live.append(party);
  }
  // Newest created first, then latest updated, then by name. Of two parties created at the same
  // moment, one updated at 12:00 comes before one updated at 10:00.
  std::stable_sort(live.begin(), live.end(), [](const Party& a, const Party& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return a.name < b.name;
  });
  return live;
}

// Refuses only a party awaiting deletion (review status 1). A blank or unknown id passes, and the
// payment methods that call this report those cases themselves.
void AppState::_guardTransactAgainstParty(const QString& partyId) const {
  const QString id = partyId.trimmed();
  if (id.isEmpty()) return;
  const qsizetype position = _livePartyIndexById(id);
  if (position < 0) return;
  if (ws_.parties.at(position).reviewStatus == 1) {
    throw StateError(
        QStringLiteral("This party is pending deletion — ask an admin to restore it first."));
  }
}

QString AppState::replacePayment(const QString& oldPaymentId, Payment payment) {
  // Every check of both steps comes first, so that a refusal of the second step cannot leave
  // the first one done.
  if (!std::isfinite(payment.amount)) {
    throw ArgumentError(QStringLiteral("Amount must be a finite number"));
  }
  // Needed beside the finite test: NaN compares false with 0, so this line alone would let it
  // through.
  if (payment.amount < 0) {
    throw ArgumentError(QStringLiteral("Amount must be greater than or equal to 0"));
  }
  const QString partyId = payment.partyId.trimmed();
  if (partyId.isEmpty()) {
    throw ArgumentError(QStringLiteral("PartyId missing. Please select a valid party."));
  }
  _guardTransactAgainstParty(partyId);
  if (_livePartyIndexById(partyId) < 0) {
    throw ArgumentError(QStringLiteral("Party not found for partyId: ") + partyId);
  }
  _requirePermission(QStringLiteral("payments.create"));
  const QString oldId = oldPaymentId.trimmed();
  for (const Payment& held : ws_.payments) {
    if (held.paymentId != oldId || held.deleted) continue;
    const bool throughReview =
        !isEngineApplying() && _requireEmployeeOwnershipOrOwner(held, QStringLiteral("payment"));
    // The delete permission is asked only when the old payment would be deleted outright, not
    // through review. If no live payment has the old id, it is not asked at all.
    if (!throughReview) _requirePermission(QStringLiteral("payments.delete"));
    break;
  }
  // Replaces whatever id the caller set, so that _applyPaymentSave finds no held payment under it
  // and adds a new one.
  payment.paymentId = newId();
  _allOrNothing([&] {
    deletePaymentById(oldId);
    addPayment(payment);
  });
  return payment.paymentId;
}

// Serves for new payments and edits alike; _applyPaymentSave tells them apart by the payment id.
// The amount is tested as finite before the payload is built from it.
void AppState::addPayment(Payment payment) {
  if (!isEngineApplying()) _refuseNamingUnsentParty(payment.partyId);
  if (!std::isfinite(payment.amount)) {
    throw ArgumentError(QStringLiteral("Amount must be a finite number"));
  }
  _submitBusinessMutation(
      [this, payment] { _applyPaymentSave(payment); },
      BusinessMutationPayloads::paymentSave(payment),
      {QStringLiteral("payment:") + payment.paymentId, QStringLiteral("party:") + payment.partyId},
      QStringLiteral("payment.save"));
}

void AppState::_applyPaymentSave(Payment payment) {
  if (payment.amount < 0) {
    throw ArgumentError(QStringLiteral("Amount must be greater than or equal to 0"));
  }
  const DateTime changedAt = now();
  payment.updatedAt = changedAt;
  payment.deleted = false;
  const QString id = payment.partyId.trimmed();
  if (id.isEmpty()) {
    throw ArgumentError(QStringLiteral("PartyId missing. Please select a valid party."));
  }
  _guardTransactAgainstParty(id);
  const qsizetype partyAt = _livePartyIndexById(id);
  if (partyAt < 0) throw ArgumentError(QStringLiteral("Party not found for partyId: ") + id);
  // Name and id are taken from the held party, so the payment is stored with the trimmed id and
  // the current name whatever the caller passed.
  payment.partyName = ws_.parties.at(partyAt).name;
  payment.partyId = ws_.parties.at(partyAt).partyId;
  qsizetype heldAt = -1;
  // Deleted payments are searched too, so saving under the id of one puts the live payment in its
  // place and does not add a second row with that id.
  for (qsizetype i = 0; i < ws_.payments.size(); ++i) {
    if (ws_.payments.at(i).paymentId == payment.paymentId) {
      heldAt = i;
      break;
    }
  }
  _requirePermission(QStringLiteral("payments.create"));

  _allOrNothing([&] {
    if (heldAt < 0) {
      payment.ownerUid = _ownerUidOrEmpty();
      // Stored before it is listed, so a write that throws leaves the list as it was.
      storage().upsertPayment(payment);
      ws_.payments.prepend(payment);
    } else {
      // An edit keeps the held row's id and owner, so it replaces that row and the caller's values
      // for them are dropped.
      const Payment& held = ws_.payments.at(heldAt);
      payment.paymentId = held.paymentId;
      payment.id = held.id;
      payment.ownerUid = held.ownerUid;
      storage().upsertPayment(payment);
      ws_.payments[heldAt] = payment;
    }
    _updatePartyBalance(payment.partyId);
    _notifyPartyListChanged();
    _requestCloudSync();
  });
}

// The cache is made on the first call and follows the party list's counter. The reference points
// into the cache, so read it at once and do not keep it across party changes.
const QList<FormMemorySuggestion>& AppState::partyMemorySuggestions() {
  if (!partySuggestionsCache_) {
    partySuggestionsCache_ = std::make_unique<SuggestionCache>(
        QList<const VersionCounter*>{&partyListVersion},
        [this] { return FormMemorySuggestionService::partySuggestions(ws_.parties); });
  }
  return partySuggestionsCache_->value();
}
