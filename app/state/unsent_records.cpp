#include "state/unsent_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "state/unrecorded_sales.h"

namespace {

// The save commands of the records the home totals count, the entity each is about and where
// its id goes.
struct SavedKind {
  QLatin1String command;
  QLatin1String subjectPrefix;
  QSet<QString> UnsentRecords::*ids;
};

const SavedKind kSavedKinds[] = {
    {QLatin1String("purchase.save"), QLatin1String("purchase:"), &UnsentRecords::purchaseIds},
    {QLatin1String("payment.save"), QLatin1String("payment:"), &UnsentRecords::paymentIds},
    {QLatin1String("customer_payment.create"), QLatin1String("customerPayment:"),
     &UnsentRecords::customerPaymentIds},
};

// A save of a purchase the device already held names the rows it added or changed: only those are
// unsent. Older rows name none, and stand for the whole purchase.
bool noteChangedLines(UnsentRecords& unsent, const BusinessMutationOutbox& row) {
  const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  const QJsonValue lines = payload.value(QLatin1String("lineIds"));
  const QString purchaseId = payload.value(QLatin1String("purchaseId")).toString();
  if (!lines.isArray() || purchaseId.isEmpty()) return false;
  QSet<QString>& ids = unsent.purchaseLineIds[purchaseId];
  for (const QJsonValue& id : lines.toArray()) ids.insert(id.toString());
  return true;
}

}  // namespace

UnsentRecords UnsentRecords::fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId) {
  UnsentRecords unsent;
  for (const BusinessMutationOutbox& row : rows) {
    if (UnrecordedSales::standingOfRow(row, boundUserId) != SaleStanding::notSent) continue;
    const QString subject = row.openSubject().value_or(QString());
    if (row.commandType == QLatin1String("purchase.save") && noteChangedLines(unsent, row))
      continue;
    for (const SavedKind& kind : kSavedKinds) {
      if (row.commandType != kind.command || !subject.startsWith(kind.subjectPrefix)) continue;
      const QString id = subject.mid(kind.subjectPrefix.size());
      if (!id.isEmpty()) (unsent.*kind.ids).insert(id);
    }
  }
  return unsent;
}
