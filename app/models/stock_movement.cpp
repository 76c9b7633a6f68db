/*
 * Names the stock movement enums, defines how a movement is stored, offers query filters and
 * builds the movements that undo earlier ones. The schema hands packSourceLine and
 * unpackSourceLine to the sourceLineId column; the two must stay exact opposites, because the
 * short form leaves out text that is rebuilt from the movement's sourceId, productName and
 * occurredAt. buildStockMovementReversals works on a list that is already loaded, and gives each
 * reversal the link by which a later call skips what is already undone.
 */
#include "models/stock_movement.h"

#include <QDateTime>
#include <QSet>
#include <cmath>

QString stockMovementTypeName(StockMovementType type) {
  // With no default branch, a compiler can warn when a new member has no name here. The return
  // after the switch is reached only by a value outside the enum and gives stockIn, the same
  // fallback the schema passes for type.
  switch (type) {
    case StockMovementType::stockIn:
      return QStringLiteral("stockIn");
    case StockMovementType::stockOut:
      return QStringLiteral("stockOut");
    case StockMovementType::adjustmentIn:
      return QStringLiteral("adjustmentIn");
    case StockMovementType::adjustmentOut:
      return QStringLiteral("adjustmentOut");
    case StockMovementType::reversal:
      return QStringLiteral("reversal");
  }
  return QStringLiteral("stockIn");
}

QString stockMovementSourceTypeName(StockMovementSourceType type) {
  switch (type) {
    case StockMovementSourceType::purchase:
      return QStringLiteral("purchase");
    case StockMovementSourceType::sale:
      return QStringLiteral("sale");
    case StockMovementSourceType::manualItem:
      return QStringLiteral("manualItem");
    case StockMovementSourceType::adjustment:
      return QStringLiteral("adjustment");
    case StockMovementSourceType::system:
      return QStringLiteral("system");
  }
  return QStringLiteral("purchase");
}

QString toString(StockMovementType type) {
  return QStringLiteral("StockMovementType.") + stockMovementTypeName(type);
}

QString toString(StockMovementSourceType type) {
  return QStringLiteral("StockMovementSourceType.") + stockMovementSourceTypeName(type);
}

bool StockMovement::isOutbound() const {
  return type == StockMovementType::stockOut || type == StockMovementType::adjustmentOut;
}

namespace {

// The source line of a sale line's movement repeats the sale id, the item name and the line's
// local time, which the movement also holds (sourceId, productName, occurredAt). Its stored
// short form is one byte naming the form, then only what does not repeat:
//   kLocalTimeForm: "<sourceId>:<productName>:<occurredAt as local text>", followed by the
//     local time's offset from UTC in seconds (3 bytes, signed), so the text comes back the
//     same whatever zone the file is read in;
//   kTailForm: "<sourceId>:<productName>:" followed by the UTF-8 of the rest.
constexpr char kLocalTimeForm = 1;
// Both form bytes are part of the stored data, so changing either value would make rows already
// written read wrongly.
constexpr char kTailForm = 2;
constexpr qint64 kMicrosPerSecond = 1'000'000;
// Half of the 2^24 values that three bytes can hold: 8,388,608 seconds, or about 97 days either
// way.
constexpr qint64 kOffsetLimitSeconds = 1 << 23;

// Packing and unpacking both take the prefix from here, so they agree: sourceId s1 and product Oil
// give "s1:Oil:". It is compared as a whole and not split at colons, so a colon inside a name does
// no harm.
QString sourceLinePrefix(const StockMovement& m) {
  return m.sourceId + QLatin1Char(':') + m.productName + QLatin1Char(':');
}

// Reads ASCII digits only and gives -1 at the first other character; "07" gives 7. The caller must
// make sure the range lies inside the text.
int digits(const QString& text, qsizetype at, qsizetype count) {
  int value = 0;
  for (qsizetype i = at; i < at + count; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Microseconds since the epoch of a wall-clock text "YYYY-MM-DDTHH:MM:SS.mmm[uuu]" read as if
// it were UTC; nothing for any other text.
std::optional<qint64> wallClockMicros(const QString& text) {
  // 23 characters end in milliseconds, 26 in microseconds. The length is settled first because the
  // fixed positions read below must exist.
  if (text.size() != 23 && text.size() != 26) return std::nullopt;
  if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':' ||
      text.at(16) != u':' || text.at(19) != u'.') {
    return std::nullopt;
  }
  // A -1 in the month, the day or a time part makes the date or time invalid, so the check below
  // turns it away along with impossible values such as month 13.
  const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
  const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2),
                   digits(text, 20, 3));
  // QTime stops at milliseconds, so the last three digits are kept apart and need their own check
  // for -1.
  const int micro = text.size() == 26 ? digits(text, 23, 3) : 0;
  if (!date.isValid() || !time.isValid() || micro < 0) return std::nullopt;
  // Reading as UTC keeps local clock changes from shifting the value.
  return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() * 1000 + micro;
}

// Gives nothing when sourceId is empty or the line does not start with this movement's own
// sourceId and productName, since unpacking could not rebuild such a text.
std::optional<QByteArray> packSourceLine(const StockMovement& m) {
  if (m.sourceId.isEmpty()) return std::nullopt;
  const QString prefix = sourceLinePrefix(m);
  if (!m.sourceLineId.startsWith(prefix)) return std::nullopt;
  const QString rest = m.sourceLineId.mid(prefix.size());
  if (const auto wall = wallClockMicros(rest)) {
    // The wall clock in the text minus the UTC instant: 15:30:00.000 in the text with occurredAt
    // at 10:00:00.000 UTC makes 19,800 seconds.
    const qint64 offset = *wall - m.occurredAt.microsecondsSinceEpoch();
    const qint64 seconds = offset / kMicrosPerSecond;
    // The three bytes hold whole seconds only. With a fraction left over, or an offset out of
    // range, the text falls through to kTailForm, which keeps the rest as written.
    if (offset % kMicrosPerSecond == 0 && seconds > -kOffsetLimitSeconds &&
        seconds < kOffsetLimitSeconds) {
      QByteArray packed(1, kLocalTimeForm);
      // High byte first: 19,800 is stored as 00 4D 58 and -18,000 as FF B9 B0.
      for (int shift : {16, 8, 0}) packed.append(static_cast<char>((seconds >> shift) & 0xff));
      return packed;
    }
  }
  return QByteArray(1, kTailForm) + rest.toUtf8();
}

// The movement must already hold the sourceId, productName and occurredAt it was packed with, or a
// different text comes out. Empty bytes, an unknown form byte, or a local-time form that is not
// four bytes long give nothing.
std::optional<QString> unpackSourceLine(const StockMovement& m, const QByteArray& packed) {
  if (packed.isEmpty()) return std::nullopt;
  if (packed.at(0) == kTailForm) return sourceLinePrefix(m) + QString::fromUtf8(packed.mid(1));
  if (packed.at(0) != kLocalTimeForm || packed.size() != 4) return std::nullopt;
  qint64 seconds = 0;
  // The cast to quint8 keeps a byte such as B9 from being sign-extended over the higher bits.
  for (int i = 1; i < 4; ++i) seconds = (seconds << 8) | static_cast<quint8>(packed.at(i));
  // FF B9 B0 arrives here as 16,759,216; taking away 16,777,216 gives -18,000 again.
  if (seconds >= kOffsetLimitSeconds) seconds -= 2 * kOffsetLimitSeconds;  // sign of 24 bits
  QString wall = DateTime::fromMicrosSinceEpoch(
                     m.occurredAt.microsecondsSinceEpoch() + seconds * kMicrosPerSecond, true)
                     .toIso8601();
  wall.chop(1);  // the UTC marker: the text is the local wall-clock time
  return sourceLinePrefix(m) + wall;
}

}  // namespace

const db::Schema<StockMovement>& StockMovement::schema() {
  using M = StockMovement;
  // sourceLineId is listed after occurredAt, productName and sourceId, the members its unpacking
  // reads.
  static const auto schema =
      db::Schema<M>(QStringLiteral("StockMovement"))
          .localId(&M::id)
          .text(QStringLiteral("category"), &M::category)
          .keyText(QStringLiteral("commandUuid"), &M::commandUuid)
          .dateTime(QStringLiteral("createdAt"), &M::createdAt)
          .keyText(QStringLiteral("createdByDeviceId"), &M::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &M::createdByDeviceName)
          .keyText(QStringLiteral("createdByUserId"), &M::createdByUserId)
          .derivedBool(QStringLiteral("isOutbound"), [](const M& m) { return m.isOutbound(); })
          .keyText(QStringLiteral("itemId"), &M::itemId)
          .keyText(QStringLiteral("movementId"), &M::movementId)
          .text(QStringLiteral("note"), &M::note)
          .dateTime(QStringLiteral("occurredAt"), &M::occurredAt)
          .keyText(QStringLiteral("ownerUid"), &M::ownerUid)
          .text(QStringLiteral("productName"), &M::productName)
          .real(QStringLiteral("quantity"), &M::quantity, 0.0)
          .keyText(QStringLiteral("relatedBatchId"), &M::relatedBatchId)
          .keyText(QStringLiteral("reversesMovementId"), &M::reversesMovementId)
          .keyText(QStringLiteral("sourceId"), &M::sourceId)
          .packedText(QStringLiteral("sourceLineId"), &M::sourceLineId, packSourceLine,
                      unpackSourceLine)
          .enumeration(QStringLiteral("sourceType"), &M::sourceType, kStockMovementSourceTypeCount,
                       StockMovementSourceType::purchase)
          .enumeration(QStringLiteral("type"), &M::type, kStockMovementTypeCount,
                       StockMovementType::stockIn)
          .real(QStringLiteral("unitCost"), &M::unitCost, 0.0)
          .real(QStringLiteral("unitSalePrice"), &M::unitSalePrice, 0.0)
          .dateTime(QStringLiteral("updatedAt"), &M::updatedAt)
          .keyText(QStringLiteral("updatedByDeviceId"), &M::updatedByDeviceId)
          .keyText(QStringLiteral("updatedByUserId"), &M::updatedByUserId)
          // Only the indexes a query reads: every index costs file space on each movement
          // saved. The owner's rows (loads, the sync cursor's changes, the wipe) go through
          // `ownerUid`, the movements of one sale or purchase through `sourceId`.
          .key(QStringLiteral("movementId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("sourceId")})
          .storedFormSince(3);
  return schema;
}

namespace StockMovementQueryFilter {
db::Query<StockMovement>& ownerUidEqualTo(db::Query<StockMovement>& query,
                                          const QString& ownerUid) {
  return query.ownerUidEqualTo(ownerUid);
}
db::Query<StockMovement>& sourceIdEqualTo(db::Query<StockMovement>& query,
                                          const QString& sourceId) {
  return query.equalTo(QStringLiteral("sourceId"), sourceId);
}
db::Query<StockMovement>& sourceTypeEqualTo(db::Query<StockMovement>& query,
                                            StockMovementSourceType sourceType) {
  // The column is compared with the enum's integer, 1 for sale, so reordering the members would
  // change which stored rows match.
  return query.equalTo(QStringLiteral("sourceType"), static_cast<qint64>(sourceType));
}
}  // namespace StockMovementQueryFilter

QString reversalNote(StockReversalReason reason) {
  switch (reason) {
    case StockReversalReason::saleDeleted:
      return QStringLiteral("Sale deleted; reversing stock-out movements");
    case StockReversalReason::saleEdited:
      return QStringLiteral("Sale edited; reversing previous stock-out movements");
    case StockReversalReason::customerDeleted:
      return QStringLiteral("Customer deleted; reversing related sale stock-out movements");
    case StockReversalReason::partyDeletedSales:
      return QStringLiteral("Party deleted; reversing related sale stock-out movements");
    case StockReversalReason::itemDeletedSales:
      return QStringLiteral("Item deleted; reversing related sale stock-out movements");
    case StockReversalReason::itemDeletedManual:
      return QStringLiteral("Item deleted; reversing manual item stock movements");
    case StockReversalReason::purchaseDeleted:
      return QStringLiteral("Purchase deleted; reversing stock-in movements");
    case StockReversalReason::partyDeletedPurchases:
      return QStringLiteral("Party deleted; reversing related purchase stock-in movements");
    case StockReversalReason::purchaseLineRemoved:
      return QStringLiteral("Purchase line removed; reversing stock-in movement");
    case StockReversalReason::purchaseLineUpdated:
      return QStringLiteral("Purchase inventory line updated; reversing previous stock-in");
  }
  return {};
}

QList<StockMovement> buildStockMovementReversals(const QList<StockMovement>& sourceMovements,
                                                 const QString& lineKey, StockReversalReason reason,
                                                 const QString& commandUuid) {
  const QString note = reversalNote(reason);
  const QString line = lineKey.trimmed();
  QList<const StockMovement*> loaded;
  for (const StockMovement& m : sourceMovements) {
    // Only the key was trimmed; the stored line id is compared as it stands. The pointers refer
    // into sourceMovements, which outlives this call.
    if (line.isEmpty() || m.sourceLineId == line) loaded.append(&m);
  }
  // Collected in a pass of its own, so a reversal counts wherever it stands in the list. With
  // movements A and B and a reversal naming A, only B is undone below.
  QSet<QString> alreadyReversed;
  for (const StockMovement* m : loaded) {
    if (m->type == StockMovementType::reversal) alreadyReversed.insert(m->reversesMovementId);
  }

  QList<StockMovement> reversals;
  for (const StockMovement* m : loaded) {
    if (m->type == StockMovementType::reversal || alreadyReversed.contains(m->movementId)) continue;
    // One reading serves all three times, so they agree; occurredAt tells when the undoing
    // happened, not the original movement.
    const DateTime now = DateTime::now();
    // sourceLineId is copied so that a later call with the same line key picks up this reversal
    // together with the movement it names and skips both. fabs keeps quantity a magnitude, turning
    // -2.5 into 2.5. The created-by and updated-by members keep their defaults.
    reversals.append(StockMovement{.movementId = newId(),
                                   .ownerUid = m->ownerUid,
                                   .itemId = m->itemId,
                                   .productName = m->productName,
                                   .category = m->category,
                                   .type = StockMovementType::reversal,
                                   .sourceType = m->sourceType,
                                   .sourceId = m->sourceId,
                                   .sourceLineId = m->sourceLineId,
                                   .reversesMovementId = m->movementId,
                                   .relatedBatchId = m->relatedBatchId,
                                   .commandUuid = commandUuid,
                                   .quantity = std::fabs(m->quantity),
                                   .unitCost = m->unitCost,
                                   .unitSalePrice = m->unitSalePrice,
                                   .note = note,
                                   .occurredAt = now,
                                   .createdAt = now,
                                   .updatedAt = now});
  }
  return reversals;
}
