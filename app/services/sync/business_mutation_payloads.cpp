#include "services/sync/business_mutation_payloads.h"

#include <array>
#include <utility>

#include "core/errors.h"
#include "models/sale.h"
#include "services/cloud/trade_cloud_rows.h"

namespace BusinessMutationPayloads {

QJsonObject saleSave(const Sale& sale, const QString& operation) {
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

QJsonObject pendingDelete(const QString& kind, const QString& entityId) {
  const QString idKey = reviewIdKey(kind);
  if (idKey.isEmpty()) {
    throw ArgumentError(QStringLiteral("Not a review command kind: ") + kind);
  }
  return QJsonObject{{QStringLiteral("action"), QStringLiteral("pendingDelete")},
                     {idKey, entityId}};
}

}  // namespace BusinessMutationPayloads
