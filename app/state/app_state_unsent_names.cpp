// A later sign-in's save that names a record an ended sign-in added and left unsent on this
// device is refused before it is written: the cloud has never had that record, and a sale,
// purchase or payment naming it would reach the cloud without it (or stay naming nothing once
// the record is discarded). The record is sent when its own sign-in is opened here again.
#include "state/app_state.h"
#include "state/item_key.h"
#include "state/unsent_outbox_digest.h"

namespace {

QString refusal(const QString& kind, const QString& name) {
  // The name is isolated so that a right-to-left name keeps the sentence in order.
  return QStringLiteral(
             "The %1 \u2068%2\u2069 was added by a sign-in that ended before it reached the "
             "shop's records, so nothing can be saved for it yet. If the owner added it, it is "
             "sent when the owner signs in here again; otherwise discard it under \"Changes not "
             "sent\" and add it again.")
      .arg(kind, name);
}

}  // namespace

void AppState::_refuseNamingUnsentCustomer(const std::optional<QString>& customerId) const {
  const QString id = customerId.value_or(QString()).trimmed();
  if (isOfflineMode_ || id.isEmpty() || id == QStringLiteral("RETAIL")) return;
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const qsizetype at = _liveCustomerIndexById(id);
  if (at < 0) return;
  const Customer& customer = ws_.customers.at(at);
  const RowIdsByTable& added = _currentUnsentDigest().addedByOthers;
  if (added.value(Customer::schema().name()).contains(customer.id)) {
    throw StateError(refusal(QStringLiteral("customer"), customer.name));
  }
}

void AppState::_refuseNamingUnsentParty(const QString& partyId) const {
  if (isOfflineMode_ || partyId.trimmed().isEmpty()) return;
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const qsizetype at = _livePartyIndexById(partyId.trimmed());
  if (at < 0) return;
  const Party& party = ws_.parties.at(at);
  const RowIdsByTable& added = _currentUnsentDigest().addedByOthers;
  if (added.value(Party::schema().name()).contains(party.id)) {
    throw StateError(refusal(QStringLiteral("party"), party.name));
  }
}

void AppState::_refuseNamingUnsentItems(const QStringList& itemNames) const {
  if (isOfflineMode_ || itemNames.isEmpty()) return;
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const QSet<qint64> added = _currentUnsentDigest().addedByOthers.value(Item::schema().name());
  if (added.isEmpty()) return;
  for (const QString& name : itemNames) {
    const qsizetype at = _liveItemIndexByKey(itemKeyOf(name));
    if (at < 0) continue;
    const Item& item = ws_.items.at(at);
    if (added.contains(item.id)) {
      throw StateError(refusal(QStringLiteral("item"), item.name));
    }
  }
}
