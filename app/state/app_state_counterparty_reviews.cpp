// The owner's review decisions on parties and the reverts of party and customer edits, which
// write the pre-edit name and phone back before clearing the review.
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/pending_review_entry.h"

namespace {
// Returns the position of the first entry with this key, deleted ones included, or -1. It stays
// valid only while the list is unchanged.
template <class R, class KeyOf>
qsizetype heldIndex(const QList<R>& list, const QString& key, KeyOf keyOf) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (keyOf(list.at(i)) == key) return i;
  }
  return -1;
}

QString partyKey(const Party& party) { return party.partyId; }
QString customerKey(const Customer& customer) { return customer.customerId; }
}  // namespace

// The party is passed as a lookup rather than a pointer, so its position is found when the lookup
// runs and a missing party gives null.
void AppState::restoreParty(const QString& partyId) {
  restoreEntityPending<Party>(
      QStringLiteral("party.review"), partyId, QStringLiteral("party:") + partyId,
      [this, partyId]() -> Party* {
        const qsizetype at = heldIndex(ws_.parties, partyId, partyKey);
        return at < 0 ? nullptr : &ws_.parties[at];
      },
      &AppState::_notifyPartyListChanged, [this](Party& party) { storage().upsertParty(party); });
}

void AppState::revertPartyEdit(const QString& partyId) {
  _requireReviewer();
  const qsizetype position = heldIndex(ws_.parties, partyId, partyKey);
  if (position < 0) return;
  // The snapshot is decoded into its own copy before anything is written, so an unreadable one
  // throws with the party still unchanged.
  const Party snapshot = CloudService::_partyFromMap(_decodeSnapshotOrThrow(
      ws_.parties.at(position).preEditSnapshotJson, QStringLiteral("party")));
  updateParty(partyId, snapshot.name, snapshot.phone);
  restoreParty(partyId);
}

void AppState::revertCustomerEdit(const QString& customerId) {
  _requireReviewer();
  const qsizetype position = heldIndex(ws_.customers, customerId, customerKey);
  if (position < 0) return;
  const Customer snapshot = CloudService::_customerFromMap(_decodeSnapshotOrThrow(
      ws_.customers.at(position).preEditSnapshotJson, QStringLiteral("customer")));
  // No agent name is passed, so the update keeps the current agent; the snapshot's agent is
  // put back with the restore, which stores the customer.
  updateCustomer(customerId, snapshot.name, snapshot.phone);
  // The position is looked up again because the update ran in between. The agent must be set
  // before restoreCustomer, which is what stores it.
  _allOrNothing([&] {
    const qsizetype at = heldIndex(ws_.customers, customerId, customerKey);
    if (at >= 0) ws_.customers[at].agentId = snapshot.agentId;
    restoreCustomer(customerId);
  });
}

// Adds an entry for each undeleted party awaiting a decision. With status 1, confirming deletes
// the party and restoring keeps it. With status 2, an edit, confirming and restoring both accept
// the current values, and only the revert brings back the earlier ones.
void AppState::_appendPartyPendingReviews(QList<PendingReviewEntry>& entries) {
  for (const Party& party : ws_.parties) {
    if (party.deleted || (party.reviewStatus != 1 && party.reviewStatus != 2)) continue;
    const QString id = party.partyId;
    PendingReviewEntry entry{.entityLabel = QStringLiteral("Party"),
                             .title = party.name,
                             .pendingByDeviceName = party.pendingByDeviceName,
                             .pendingAt = party.pendingAt,
                             .reviewStatus = party.reviewStatus};
    // The callbacks hold a copy of the id, not the party: they run after this loop, when the list
    // may have changed. They also hold `this`, so the entries must not be used after the state is
    // gone.
    entry.onConfirm = party.reviewStatus == 1
                          ? std::function<void()>([this, id] { deleteParty(id); })
                          : std::function<void()>([this, id] { restoreParty(id); });
    entry.onRestore = [this, id] { restoreParty(id); };
    if (party.reviewStatus == 2) entry.onRevertEdit = [this, id] { revertPartyEdit(id); };
    entries.append(entry);
  }
}
