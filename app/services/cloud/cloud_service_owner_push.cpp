// The procedures only an owner's device push calls: the stock the new sales took, and the
// replacement of the owner's party balances.
#include <QJsonArray>
#include <QJsonDocument>

#include "core/latin1_text.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"

namespace {
using Latin1Text::s;

// The refusal "<procedure> failed: <reason>", or "invalid response" for a reply that is no map.
CloudRefusal failure(const QString& procedure, const QJsonValue& reply) {
  // Anything but a map, null included, carries no reason to quote, so it gets the fixed wording; a
  // map without a text reason reads "unknown".
  if (!reply.isObject()) return CloudRefusal(procedure + s(" failed: invalid response"));
  const QJsonValue reason = reply.toObject().value(s("reason"));
  const QString text = reason.isString() ? reason.toString() : s("unknown");
  return CloudRefusal(procedure + s(" failed: ") + text);
}
}  // namespace

// Nets the sales into one negative amount per item name, in the order the names first appear.
// Lines of 3 and 2 for the same trimmed name become one pair of -5. Names are compared by exact
// case after trimming.
QList<QPair<QString, double>> CloudService::stockDeltas(const QList<Sale>& sales) {
  QList<QPair<QString, double>> deltas;
  for (const Sale& sale : sales) {
    if (sale.deleted || !sale.stockApplied) continue;
    for (const SaleLine& line : sale.lines) {
      // Written as !(quantity > 0) rather than quantity <= 0 so that a NaN quantity is dropped
      // too. What passes is above zero, so the sums below can only fall and lines cannot cancel
      // each other out.
      if (!line.isSaved || line.deleted || line.isLoan || !(line.quantity > 0)) continue;
      const QString name = line.itemName.trimmed();
      if (name.isEmpty()) continue;
      auto held = std::find_if(deltas.begin(), deltas.end(),
                               [&](const QPair<QString, double>& d) { return d.first == name; });
      if (held == deltas.end()) {
        deltas.append({name, -line.quantity});
      } else {
        held->second -= line.quantity;
      }
    }
  }
  return deltas;
}

// Sends the same movement twice over in one call: netted across all sales, and split by sale. The
// parameters are taken by value because the coroutine suspends, and a reference could outlive what
// it points to.
QCoro::Task<> CloudService::applyStockDeltas(QList<Sale> sales, QString ownerId) {
  QJsonArray all;
  QJsonArray perSale;
  for (const QPair<QString, double>& delta : stockDeltas(sales)) {
    all.append(QJsonObject{{s("item_name"), delta.first}, {s("delta"), delta.second}});
  }
  // No qualifying line in any sale means no server call. Since deltas never cancel to zero, an
  // empty total also means every per-sale list would be empty.
  if (all.isEmpty()) co_return;
  // Per sale as well, so the server can tell a repeat of a sale it already applied.
  for (const Sale& sale : sales) {
    QJsonArray saleDeltas;
    // Running a one-sale list through stockDeltas applies the same filters and name merging as the
    // total, so the two views of the movement agree.
    for (const QPair<QString, double>& delta : stockDeltas(QList<Sale>{sale})) {
      saleDeltas.append(QJsonObject{{s("item_name"), delta.first}, {s("delta"), delta.second}});
    }
    if (saleDeltas.isEmpty()) continue;
    perSale.append(QJsonObject{{s("sale_id"), sale.saleId}, {s("deltas"), saleDeltas}});
  }
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  arguments.insert(s("p_deltas"), all);
  arguments.insert(s("p_sales"), perSale);
  const QJsonValue reply = co_await callProcedure(s("apply_stock_deltas"), arguments);
  if (!isOkReply(reply)) throw failure(s("apply_stock_deltas"), reply);
}

// Unlike applyStockDeltas, an empty list is still sent: the call replaces the owner's balances, so
// zero rows is a meaningful request.
QCoro::Task<> CloudService::pushPartyBalanceEntries(QList<PartyBalanceEntry> entries,
                                                    QString ownerId) {
  // The key joins the entry's own ownerUid with the trimmed party id, so ids that differ just by
  // outer spaces count as one party, and updatedAt is what ranks them. The rows sent are written
  // under the ownerId argument.
  const QList<PartyBalanceEntry> latest = _dedupeLatest(
      entries,
      [](const PartyBalanceEntry& e) {
        return e.ownerUid + QLatin1Char('|') + e.partyId.trimmed();
      },
      [](const PartyBalanceEntry& e) { return e.updatedAt; });
  QJsonArray rows;
  for (const PartyBalanceEntry& entry : latest)
    rows.append(_partyBalanceEntryToMap(entry, ownerId));
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  arguments.insert(s("p_rows"), rows);
  const QJsonValue reply = co_await callProcedure(s("replace_party_balance_entries"), arguments);
  if (!isOkReply(reply)) throw failure(s("replace_party_balance_entries"), reply);
}
