#pragma once
// Payloads of the commands the business state submits to the mutation engine.

#include <QJsonObject>
#include <QString>
#include <optional>

struct CustomerPayment;
struct Item;
struct Payment;
struct Purchase;
struct Sale;

namespace BusinessMutationPayloads {

// The "sale.save" payload: the sale's ids, receipt number and times beside its full cloud row.
// `operation` is "create" or "update".
QJsonObject saleSave(const Sale& sale, const QString& operation);

// The other commands carry the ids and the few fields their server handler reads; the rows
// themselves travel in the run's table push.
QJsonObject saleDelete(const QString& saleId);
// A save of a purchase already held names the rows it added or changed ("lineIds"): until it is
// sent, only those are unsent.
QJsonObject purchaseSave(const Purchase& purchase,
                         const std::optional<QStringList>& changedLineIds = std::nullopt);
QJsonObject purchaseDelete(const QString& purchaseId);
QJsonObject purchaseLineApply(const QString& purchaseId, const QString& lineId, const QString& name,
                              double quantity, double price, std::optional<double> salePrice);
QJsonObject paymentSave(const Payment& payment);
QJsonObject paymentDelete(const QString& paymentId);
QJsonObject customerPaymentCreate(const CustomerPayment& payment);
QJsonObject itemCreate(const Item& item);
QJsonObject itemUpdate(const Item& item);
QJsonObject itemDelete(const QString& itemId);
QJsonObject partyCreate(const QString& name, const QString& phone);
QJsonObject partyUpdate(const QString& partyId, const QString& name, const QString& phone);
QJsonObject partyDelete(const QString& partyId);
QJsonObject customerCreate(const QString& name, const QString& phone,
                           const std::optional<QString>& agentName);
QJsonObject retailCustomerCreate(const QString& name, const QString& phone);
QJsonObject customerUpdate(const QString& customerId, const QString& name, const QString& phone,
                           const std::optional<QString>& agentName);
QJsonObject customerDelete(const QString& customerId);

// {"action": "pendingDelete"} with the entity's id under the name its kind's server handler
// reads ("partyId" for "party.review", ...). An unknown kind raises an ArgumentError.
QJsonObject pendingDelete(const QString& kind, const QString& entityId);

// The owner's decision on a staff request, in the same shape: `action` is "restore",
// "confirmEdit" or "revert".
QJsonObject reviewDecision(const QString& kind, const QString& entityId, const QString& action);

// The id's key in a review payload of `kind`; empty for a kind that is not a review kind.
QString reviewIdKey(const QString& kind);

}  // namespace BusinessMutationPayloads
