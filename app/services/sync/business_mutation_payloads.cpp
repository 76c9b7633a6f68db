#include "services/sync/business_mutation_payloads.h"

#include <array>
#include <utility>

#include "core/errors.h"

namespace BusinessMutationPayloads {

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
