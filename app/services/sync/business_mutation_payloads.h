#pragma once
// Payloads of the commands the business state submits to the mutation engine.

#include <QJsonObject>
#include <QString>

struct Sale;

namespace BusinessMutationPayloads {

// The "sale.save" payload: the sale's ids, receipt number and times beside its full cloud row.
// `operation` is "create" or "update".
QJsonObject saleSave(const Sale& sale, const QString& operation);

// {"action": "pendingDelete"} with the entity's id under the name its kind's server handler
// reads ("partyId" for "party.review", ...). An unknown kind raises an ArgumentError.
QJsonObject pendingDelete(const QString& kind, const QString& entityId);

// The id's key in a review payload of `kind`; empty for a kind that is not a review kind.
QString reviewIdKey(const QString& kind);

}  // namespace BusinessMutationPayloads
