#pragma once
// Payloads of the review commands the business state submits.

#include <QJsonObject>
#include <QString>

namespace BusinessMutationPayloads {

// {"action": "pendingDelete"} with the entity's id under the name its kind's server handler
// reads ("partyId" for "party.review", ...). An unknown kind raises an ArgumentError.
QJsonObject pendingDelete(const QString& kind, const QString& entityId);

// The id's key in a review payload of `kind`; empty for a kind that is not a review kind.
QString reviewIdKey(const QString& kind);

}  // namespace BusinessMutationPayloads
