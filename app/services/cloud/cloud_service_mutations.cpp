// The payloads of business-mutation commands that the cloud client builds.
#include "services/cloud/cloud_service.h"

QJsonObject CloudService::saleSaveMutationPayload(const Sale& sale, const QString& operation) {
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
      {QStringLiteral("sale"), _saleToMap(sale)},
  };
}
