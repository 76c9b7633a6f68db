/*
 * Works out from outbox rows which sales the shop has not recorded. Each row is judged by itself,
 * then merged into a map by record key, and a sale is finally looked up there by its id.
 * UnrecordedCustomers reuses the judging and merging steps with names as keys.
 */
#include "state/unrecorded_sales.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace UnrecordedSales {

SaleStanding standingOf(const Sale& sale, const QHash<QString, SaleStanding>& unrecorded) {
  // Applied stock settles the matter, so a leftover row cannot mark such a sale as unrecorded.
  if (sale.deleted || sale.stockApplied || sale.cloudStockApplied) return SaleStanding::recorded;
  return unrecorded.value(sale.saleId, SaleStanding::recorded);
}

QString saleIdOf(const BusinessMutationOutbox& row) {
  if (row.commandType != QLatin1String("sale.save")) return {};
  const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  return payload.value(QLatin1String("sale_id")).toString().trimmed();
}

SaleStanding standingOfRow(const BusinessMutationOutbox& row, const QString& boundUserId) {
  if (row.status == BusinessMutationStatus::conflicted) {
    // Never sent: the device refused it itself (older versions kept such rows).
    return row.lastAttemptAt ? SaleStanding::notAccepted : SaleStanding::recorded;
  }
  // The bound user's own open rows are still on their way and so fall through to recorded.
  if (row.isOpen() && row.actorUid != boundUserId) return SaleStanding::notSent;
  return SaleStanding::recorded;
}

void noteStanding(QHash<QString, SaleStanding>& standing, const QString& key,
                  SaleStanding rowStanding) {
  if (key.isEmpty() || rowStanding == SaleStanding::recorded) return;
  // A refusal outweighs any other row of the same record.
  if (rowStanding == SaleStanding::notAccepted || !standing.contains(key)) {
    standing.insert(key, rowStanding);
  }
}

QHash<QString, SaleStanding> fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId) {
  QHash<QString, SaleStanding> standing;
  for (const BusinessMutationOutbox& row : rows) {
    noteStanding(standing, saleIdOf(row), standingOfRow(row, boundUserId));
  }
  return standing;
}

}  // namespace UnrecordedSales
