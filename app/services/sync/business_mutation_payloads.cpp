/*
 * Turns business writes into the JSON objects that describe them, using free functions that keep
 * no state and touch no store. A saved sale is written whole under snake_case keys, while the
 * other writes carry ids and a few fields under camelCase keys. Review commands go through one
 * builder that picks the id key from the command kind. BusinessMutationEngine later sets
 * command_uuid, actor and device over entries of the same name and removes qr_token, so a payload
 * can't use those keys for data of its own.
 */
#include "services/sync/business_mutation_payloads.h"

#include <QJsonArray>
#include <array>
#include <utility>

#include "core/errors.h"
#include "models/customer_payment.h"
#include "models/item.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "services/cloud/trade_cloud_rows.h"

namespace BusinessMutationPayloads {

// The sale id and receipt number each appear twice, plain and with a client_ prefix, from the same
// field, so both copies always agree. The operation is passed through unchecked.
QJsonObject saleSave(const Sale& sale, const QString& operation) {
  // A default QJsonValue is JSON null, so a sale without a customer still has the customer_id key,
  // holding null.
  const QJsonValue customerId = sale.customerId ? QJsonValue(*sale.customerId) : QJsonValue();
  return QJsonObject{
      {QStringLiteral("schema_version"), 1},
      {QStringLiteral("operation"), operation},
      {QStringLiteral("sale_id"), sale.saleId},
      {QStringLiteral("client_sale_id"), sale.saleId},
      {QStringLiteral("receipt_no"), sale.receiptNo},
      {QStringLiteral("client_receipt_no"), sale.receiptNo},
      {QStringLiteral("customer_id"), customerId},
      {QStringLiteral("client_created_at"), sale.createdAt.toCloudText()},
      {QStringLiteral("client_updated_at"), sale.updatedAt.toCloudText()},
      {QStringLiteral("sale"), TradeCloudRows::_saleToMap(sale)},
  };
}

namespace {
// Keeps the key in the object with a null when there is no value. An empty string is a value and
// stays "".
QJsonValue orNull(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}
// Zero stays 0; only a missing number becomes null.
QJsonValue orNull(std::optional<double> number) {
  return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}
}  // namespace

QJsonObject saleDelete(const QString& saleId) { return {{QStringLiteral("saleId"), saleId}}; }

// lineCount counts all the purchase's lines, while lineIds names just the changed ones: a purchase
// of three lines with only "b" changed gives 3 and ["b"]. Without a list the lineIds key is left
// out, which differs from an empty list, stored as [].
QJsonObject purchaseSave(const Purchase& purchase,
                         const std::optional<QStringList>& changedLineIds) {
  QJsonObject payload{{QStringLiteral("purchaseId"), purchase.purchaseId},
                      {QStringLiteral("partyId"), purchase.partyId},
                      {QStringLiteral("lineCount"), purchase.lines.size()}};
  if (changedLineIds) {
    payload.insert(QStringLiteral("lineIds"), QJsonArray::fromStringList(*changedLineIds));
  }
  return payload;
}

QJsonObject purchaseDelete(const QString& purchaseId) {
  return {{QStringLiteral("purchaseId"), purchaseId}};
}

// Describes one line of a purchase by its new values. salePrice is always present, as null when
// none was given, so a missing sale price can be told from a price of 0.
QJsonObject purchaseLineApply(const QString& purchaseId, const QString& lineId, const QString& name,
                              double quantity, double price, std::optional<double> salePrice) {
  return {{QStringLiteral("purchaseId"), purchaseId},
          {QStringLiteral("lineId"), lineId},
          {QStringLiteral("name"), name},
          {QStringLiteral("quantity"), quantity},
          {QStringLiteral("price"), price},
          {QStringLiteral("salePrice"), orNull(salePrice)}};
}

QJsonObject paymentSave(const Payment& payment) {
  return {{QStringLiteral("paymentId"), payment.paymentId},
          {QStringLiteral("partyId"), payment.partyId},
          {QStringLiteral("amount"), payment.amount}};
}

QJsonObject paymentDelete(const QString& paymentId) {
  return {{QStringLiteral("paymentId"), paymentId}};
}

// A payment without a customer stores an empty customerId string here, not the null that saleSave
// uses.
QJsonObject customerPaymentCreate(const CustomerPayment& payment) {
  return {{QStringLiteral("paymentId"), payment.paymentId},
          {QStringLiteral("customerId"), payment.customerId.value_or(QString())},
          {QStringLiteral("amount"), payment.amount}};
}

QJsonObject itemCreate(const Item& item) {
  return {{QStringLiteral("itemId"), item.itemId}, {QStringLiteral("name"), item.name}};
}

// Same shape as a create, so a field added to itemCreate appears in updates as well.
QJsonObject itemUpdate(const Item& item) { return itemCreate(item); }

QJsonObject itemDelete(const QString& itemId) { return {{QStringLiteral("itemId"), itemId}}; }

// Carries no party id, unlike itemCreate, which includes the item's id.
QJsonObject partyCreate(const QString& name, const QString& phone) {
  return {{QStringLiteral("name"), name}, {QStringLiteral("phone"), phone}};
}

QJsonObject partyUpdate(const QString& partyId, const QString& name, const QString& phone) {
  return {{QStringLiteral("partyId"), partyId},
          {QStringLiteral("name"), name},
          {QStringLiteral("phone"), phone}};
}

// forceCascade is fixed at false, as it is in customerDelete; callers can't ask for anything else.
QJsonObject partyDelete(const QString& partyId) {
  return {{QStringLiteral("partyId"), partyId}, {QStringLiteral("forceCascade"), false}};
}

QJsonObject customerCreate(const QString& name, const QString& phone,
                           const std::optional<QString>& agentName) {
  return {{QStringLiteral("name"), name},
          {QStringLiteral("phone"), phone},
          {QStringLiteral("agentName"), orNull(agentName)}};
}

// Has no agentName key at all, where customerCreate always writes one, null if need be.
QJsonObject retailCustomerCreate(const QString& name, const QString& phone) {
  return {{QStringLiteral("name"), name}, {QStringLiteral("phone"), phone}};
}

QJsonObject customerUpdate(const QString& customerId, const QString& name, const QString& phone,
                           const std::optional<QString>& agentName) {
  return {{QStringLiteral("customerId"), customerId},
          {QStringLiteral("name"), name},
          {QStringLiteral("phone"), phone},
          {QStringLiteral("agentName"), orNull(agentName)}};
}

QJsonObject customerDelete(const QString& customerId) {
  return {{QStringLiteral("customerId"), customerId}, {QStringLiteral("forceCascade"), false}};
}

// Finds the id key by an exact, case-sensitive match on the kind. An unknown kind gives an empty
// string, which reviewDecision turns into an error. Two kinds share paymentId, so the key alone
// doesn't tell which sort of payment is meant. The array size is written out and has to grow with
// a new kind.
QString reviewIdKey(const QString& kind) {
  static const std::array<std::pair<const char*, const char*>, 8> kIdKeys{{
      {"party.review", "partyId"},
      {"payment.review", "paymentId"},
      {"purchase.review", "purchaseId"},
      {"customer.review", "customerId"},
      {"customer_payment.review", "paymentId"},
      {"expense.review", "expenseId"},
      {"inventory.item.review", "itemId"},
      {"sale.review", "saleId"},
  }};
  for (const auto& [reviewKind, idKey] : kIdKeys) {
    if (kind == QLatin1String(reviewKind)) return QString::fromLatin1(idKey);
  }
  return {};
}

// A review decision with a fixed action, so it raises the same ArgumentError for an unknown kind.
QJsonObject pendingDelete(const QString& kind, const QString& entityId) {
  return reviewDecision(kind, entityId, QStringLiteral("pendingDelete"));
}

// For "expense.review", id "e7" and action "pendingDelete" the result is {"action":
// "pendingDelete", "expenseId": "e7"}. The action text isn't checked.
QJsonObject reviewDecision(const QString& kind, const QString& entityId, const QString& action) {
  const QString idKey = reviewIdKey(kind);
  // Refused before the object is built; otherwise the entity id would be stored under an empty
  // key.
  if (idKey.isEmpty()) {
    throw ArgumentError(QStringLiteral("Not a review command kind: ") + kind);
  }
  return QJsonObject{{QStringLiteral("action"), action}, {idKey, entityId}};
}

}  // namespace BusinessMutationPayloads
