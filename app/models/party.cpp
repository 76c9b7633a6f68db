#include "models/party.h"

const db::Schema<Party>& Party::schema() {
  using P = Party;
  static const auto schema = db::Schema<P>(QStringLiteral("Party"))
                                 .localId(&P::id)
                                 .text(QStringLiteral("partyId"), &P::partyId)
                                 .text(QStringLiteral("ownerUid"), &P::ownerUid)
                                 .text(QStringLiteral("name"), &P::name)
                                 .text(QStringLiteral("phone"), &P::phone)
                                 .dateTime(QStringLiteral("createdAt"), &P::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &P::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
                                 .actorFields()
                                 .reviewFields()
                                 .key(QStringLiteral("partyId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}

namespace PartyByIndex {

std::optional<Party> getByPartyId(db::Collection<Party>& parties, const QString& partyId) {
  return parties.getByKey(partyId);
}

qint64 putByPartyId(db::Collection<Party>& parties, Party& party) {
  return parties.putByKey(party);
}

QList<qint64> putAllByPartyId(db::Collection<Party>& parties, QList<Party>& list) {
  return parties.putAllByKey(list);
}

}  // namespace PartyByIndex
