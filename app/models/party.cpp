/*
 * Describes the Party record to the storage layer, binding field names to members, with partyId as
 * the key and separate indexes on ownerUid and deleted.
 */
#include "models/party.h"

const db::Schema<Party>& Party::schema() {
  using P = Party;
  // Built once, on the first call. A member added to Party takes part in operator== at once, but
  // is not described for storage until it is added to this chain as well.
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
