#include "state/unrecorded_sales.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace UnrecordedSales {

SaleStanding standingOf(const Sale& sale, const QHash<QString, SaleStanding>& unrecorded) {
  if (sale.deleted || sale.stockApplied || sale.cloudStockApplied) return SaleStanding::recorded;
  return unrecorded.value(sale.saleId, SaleStanding::recorded);
}

QString saleIdOf(const BusinessMutationOutbox& row) {
  if (row.commandType != QLatin1String("sale.save")) return {};
  const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  return payload.value(QLatin1String("sale_id")).toString().trimmed();
}

QHash<QString, SaleStanding> fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId) {
  QHash<QString, SaleStanding> standing;
  for (const BusinessMutationOutbox& row : rows) {
    const QString saleId = saleIdOf(row);
    if (saleId.isEmpty()) continue;
    if (row.status == BusinessMutationStatus::conflicted) {
      // Never sent: the device refused it itself (older versions kept such rows).
      if (!row.lastAttemptAt) continue;
      // A refusal outweighs any other row of the same sale.
      standing.insert(saleId, SaleStanding::notAccepted);
    } else if (row.isOpen() && row.actorUid != boundUserId && !standing.contains(saleId)) {
      standing.insert(saleId, SaleStanding::notSent);
    }
  }
  return standing;
}

}  // namespace UnrecordedSales
