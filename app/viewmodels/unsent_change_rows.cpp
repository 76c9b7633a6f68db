/*
 * Turns kept outbox rows into the entries of a list, one for each row and in the same order. build
 * parses a row's payload once and tries its readings from the most telling to the plainest: a
 * whole sale, an entry read from the device's records, the labels of kKinds, then the payload
 * field by field. The first reading that fits sets the title and the fields, while the time and
 * the reason come from the outbox row itself. All readers return texts ready to show, and a field
 * without a value is mostly dropped on the way.
 */
#include "viewmodels/unsent_change_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <utility>

#include "core/config.h"
#include "services/cloud/trade_cloud_rows.h"
#include "services/sync/command_refusal_text.h"
#include "viewmodels/sale_row.h"
#include "viewmodels/unsent_record_entries.h"

// Lines are joined rather than ended by a line break, so the last one carries none and an entry
// without fields gives an empty text.
QString UnsentChangeRow::content() const {
  QStringList lines;
  for (const auto& [label, value] : fields) lines << label + QStringLiteral(": ") + value;
  return lines.join(QLatin1Char('\n'));
}

namespace UnsentChangeRows {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Works on its own copy of the text. The test for empty text is needed because the first character
// is written by index.
QString capitalised(QString text) {
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// "paymentId" and "payment_id" both read "Payment id".
QString labelOf(const QString& key) {
  QString spaced;
  // A space goes before each capital except at the start, so "lineCount" becomes "line count";
  // underscores are left for capitalised to replace.
  for (const QChar c : key) {
    if (c.isUpper() && !spaced.isEmpty()) spaced += QLatin1Char(' ');
    spaced += c.toLower();
  }
  return capitalised(spaced);
}

QString valueText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
  if (value.isDouble()) return formatQuantity(value.toDouble());
  // Returns an empty text, which labelledFields and plainFields take as the sign to leave the
  // field out. After this test only arrays and objects remain, which the choice below relies on.
  if (value.isNull() || value.isUndefined()) return QString();
  const QJsonDocument nested =
      value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return QString::fromUtf8(nested.toJson(QJsonDocument::Compact));
}

// Money reads with two decimals, a count or a quantity as typed.
QString formatAmountOrQuantity(const char* key, double value) {
  // The names here are payload keys, compared whole and with case. A new money field must be added
  // to the test, or it is shown as a quantity.
  const QLatin1String name(key);
  if (name == QLatin1String("amount") || name == QLatin1String("price") ||
      name == QLatin1String("salePrice")) {
    return formatAmount(value);
  }
  return formatQuantity(value);
}

// Skips deleted lines just as saleTitle and saleFields do, so the total agrees with the products
// listed beside it: 20 at a rate of 80 gives 1600.
double saleTotal(const Sale& sale) {
  double total = 0;
  for (const SaleLine& line : sale.lines) {
    if (!line.deleted) total += line.quantity * line.rate;
  }
  return total;
}

// A sale as its card reads: number, products and total.
QString saleTitle(const Sale& sale) {
  QStringList parts{QStringLiteral("Sale #%1").arg(sale.receiptNo)};
  QStringList products;
  for (const SaleLine& line : sale.lines) {
    if (line.deleted) continue;
    products << line.itemName + QStringLiteral(" × ") + formatQuantity(line.quantity);
  }
  // With every line deleted the product part is left out, so no empty piece stands between the
  // separators.
  if (!products.isEmpty()) parts << products.join(QStringLiteral(", "));
  parts << formatAmount(saleTotal(sale));
  return parts.join(kSeparator);
}

QList<QPair<QString, QString>> saleFields(const Sale& sale, const QString& operation) {
  QList<QPair<QString, QString>> fields;
  // Only "update" reads as an edit; a missing or different operation is shown as a new sale.
  fields.append({QStringLiteral("Change"), operation == QLatin1String("update")
                                               ? QStringLiteral("Edit of a sale")
                                               : QStringLiteral("New sale")});
  fields.append({QStringLiteral("Customer"), sale.customerName});
  fields.append({QStringLiteral("Date"), sale.date.toLocal().toQDateTime().toString(
                                             QStringLiteral("d MMM yyyy, h:mm ap"))});
  bool credit = false;
  for (const SaleLine& line : sale.lines) {
    if (line.deleted) continue;
    // One live loan line is enough to make the whole sale read "Credit" below. Deleted lines have
    // been skipped by now and do not count.
    credit = credit || line.isLoan;
    fields.append({line.itemName, formatQuantity(line.quantity) + QStringLiteral(" × ") +
                                      formatAmount(line.rate) + QStringLiteral(" = ") +
                                      formatAmount(line.quantity * line.rate)});
  }
  fields.append({QStringLiteral("Total"), formatAmount(saleTotal(sale))});
  fields.append(
      {QStringLiteral("Paid by"), credit ? QStringLiteral("Credit") : QStringLiteral("Cash")});
  // Each live payment gets a field of its own, so the label "Payment" can occur more than once;
  // this is why fields are a list of pairs and not a map.
  for (const CustomerPayment& payment : sale.payments) {
    if (!payment.deleted) fields.append({QStringLiteral("Payment"), formatAmount(payment.amount)});
  }
  return fields;
}

// How one kind of change reads: what it does, as the list's first field, and its payload's
// fields under the labels its screen gives them (fields not named are not shown). A kind whose
// record has a name is titled by it; others by what they do, with the amount when there is one.
struct KindLabels {
  // The full command type, matched exactly by kindOf.
  const char* type;
  const char* change;
  // Unused places hold no key.
  std::pair<const char*, const char*> labels[4];
};

// The kinds that UnsentRecordEntries also reads are tried there first. For
// customer_payment.create, purchase.save and the creating or updating of an item, the entry here
// serves when that reading gives none: a purchase the device does not hold is shown by its "Rows"
// count alone.
const KindLabels kKinds[] = {
    {"customer.create",
     "New customer",
     {{"name", "Customer Name"}, {"phone", "Phone Number"}, {"agentName", "Agent"}}},
    {"customer.retail.create",
     "New retail customer",
     {{"name", "Customer Name"}, {"phone", "Phone Number"}}},
    {"customer.update",
     "Edit of a customer",
     {{"name", "Customer Name"}, {"phone", "Phone Number"}, {"agentName", "Agent"}}},
    {"customer.delete", "Deletion of a customer", {}},
    {"customer.review", "Review of a customer", {{"action", "Request"}}},
    {"customer_payment.create", "Customer payment", {{"amount", "Amount"}}},
    {"customer_payment.review", "Review of a customer payment", {{"action", "Request"}}},
    {"party.create", "New party", {{"name", "Party Name"}, {"phone", "Phone Number"}}},
    {"party.update", "Edit of a party", {{"name", "Party Name"}, {"phone", "Phone Number"}}},
    {"party.delete", "Deletion of a party", {}},
    {"party.review", "Review of a party", {{"action", "Request"}}},
    {"purchase.save", "Purchase", {{"lineCount", "Rows"}}},
    {"purchase.delete", "Deletion of a purchase", {}},
    {"purchase.review", "Review of a purchase", {{"action", "Request"}}},
    {"purchase.inventory.apply_line",
     "Stock from a purchase",
     {{"name", "Product"}, {"quantity", "Qty"}, {"price", "Rate"}, {"salePrice", "Sale Price"}}},
    {"payment.save", "Payment to a party", {{"amount", "Amount"}}},
    {"payment.delete", "Deletion of a party payment", {}},
    {"payment.review", "Review of a party payment", {{"action", "Request"}}},
    {"expense.review", "Review of an expense", {{"action", "Request"}}},
    {"inventory.item.create", "New item", {{"name", "Item Name"}}},
    {"inventory.item.update", "Edit of an item", {{"name", "Item Name"}}},
    {"inventory.item.delete", "Deletion of an item", {}},
    {"inventory.item.review", "Review of an item", {{"action", "Request"}}},
    {"sale.delete", "Deletion of a sale", {}},
    {"sale.review", "Review of a sale", {{"action", "Request"}}},
};

// The pointer leads into the constant table, so it stays valid after the call. A null result sends
// build on to plainFields.
const KindLabels* kindOf(const QString& commandType) {
  for (const KindLabels& kind : kKinds) {
    if (commandType == QLatin1String(kind.type)) return &kind;
  }
  return nullptr;
}

// A review command's action as the approvals page says it.
QString actionText(const QString& action) {
  if (action == QLatin1String("pendingDelete")) return QStringLiteral("Delete request");
  if (action == QLatin1String("restore")) return QStringLiteral("Restore");
  if (action == QLatin1String("confirmEdit")) return QStringLiteral("Keep edit");
  if (action == QLatin1String("revert")) return QStringLiteral("Revert edit");
  // An action without a wording here is shown as recorded, so it is not lost from the entry.
  return action;
}

// Fields follow the order of the kind's labels, not that of the payload, and the "Change" field is
// there even when the payload is empty.
QList<QPair<QString, QString>> labelledFields(const KindLabels& kind, const QJsonObject& payload) {
  QList<QPair<QString, QString>> fields{{QStringLiteral("Change"), QString::fromUtf8(kind.change)}};
  for (const auto& [key, label] : kind.labels) {
    // Places the table leaves unfilled are null pointers and must be skipped before the key is
    // used.
    if (!key) continue;
    const QJsonValue value = payload.value(QLatin1String(key));
    // Numbers are formatted by their key, so "price" reads as money and "lineCount" as a count;
    // other values are trimmed so that blanks are dropped below.
    QString text = value.isDouble() ? formatAmountOrQuantity(key, value.toDouble())
                                    : valueText(value).trimmed();
    if (QLatin1String(key) == QLatin1String("action")) text = actionText(text);
    if (!text.isEmpty()) fields.append({QString::fromUtf8(label), text});
  }
  return fields;
}

// The title: the record's name, else what the change does with its amount.
QString kindTitle(const KindLabels& kind, const QJsonObject& payload) {
  // A missing name, or one that is not a string, reads as empty and falls through to the amount. A
  // customer payment of 500 is then titled by its change text, the separator and the amount, and a
  // purchase deletion by its change text alone.
  const QString name = payload.value(QLatin1String("name")).toString().trimmed();
  if (!name.isEmpty()) return name;
  const QJsonValue amount = payload.value(QLatin1String("amount"));
  if (amount.isDouble())
    return QString::fromUtf8(kind.change) + kSeparator + formatAmount(amount.toDouble());
  return QString::fromUtf8(kind.change);
}

// The engine's bookkeeping is the same for every row of the list and means nothing to a person.
bool isBookkeeping(const QString& key) {
  // Record keys likewise: a person knows a record by its name, not its id.
  return key == QLatin1String("command_uuid") || key == QLatin1String("actor") ||
         key == QLatin1String("device") || key == QLatin1String("schema_version") ||
         key.endsWith(QLatin1String("Id")) || key.endsWith(QLatin1String("_id"));
}

QList<QPair<QString, QString>> plainFields(const QJsonObject& payload) {
  QList<QPair<QString, QString>> fields;
  // QJsonObject iterates in key order, so these fields are sorted by key and not by the order in
  // which they were recorded.
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    if (isBookkeeping(it.key())) continue;
    // A field left empty says nothing about the change.
    const QString value = valueText(it.value());
    if (value.trimmed().isEmpty()) continue;
    fields.append({labelOf(it.key()), value});
  }
  return fields;
}

QString reasonOf(const BusinessMutationOutbox& row) {
  // Tested before the attempt time, since a refused row that also has one would otherwise read as
  // if no answer had come.
  if (row.status == BusinessMutationStatus::conflicted) {
    return commandRefusalText(row.commandType, row.errorMessage);
  }
  // An attempt time on a row that is not conflicted means the outcome is unknown, so the text must
  // not claim that the shop lacks the change.
  if (row.lastAttemptAt) {
    return QStringLiteral(
        "Sent, but no answer came: the shop may have it. This device asks the shop when it is "
        "next online.");
  }
  return QStringLiteral(
      "Not sent: the sign-in that made it ended before it reached the shop's records.");
}

}  // namespace

QString titleOf(const QString& commandType) {
  if (commandType == QLatin1String("sale.save")) return QStringLiteral("Sale");
  // Splits at the last dot, so only the final word goes into the brackets:
  // "purchase.inventory.apply_line" reads "Purchase.inventory (apply line)".
  const qsizetype dot = commandType.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return capitalised(commandType);
  return capitalised(commandType.left(dot)) + QStringLiteral(" (") +
         commandType.mid(dot + 1).replace(QLatin1Char('_'), QLatin1Char(' ')) + QStringLiteral(")");
}

// The records are only read, and may be empty: each row still gets an entry, drawn from its
// payload.
QList<UnsentChangeRow> build(const QList<BusinessMutationOutbox>& rows,
                             const UnsentChangeRecords& records) {
  QList<UnsentChangeRow> out;
  out.reserve(rows.size());
  for (const BusinessMutationOutbox& row : rows) {
    // A payload that does not parse as a JSON object becomes an empty one, so the row still
    // appears, with the title, time and reason that need no payload.
    const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
    UnsentChangeRow entry{
        .commandUuid = row.commandUuid,
        .title = titleOf(row.commandType),
        .detail = QStringLiteral("Made ") + row.createdAt.toLocal().toQDateTime().toString(
                                                QStringLiteral("d MMM yyyy, h:mm ap")),
        .reason = reasonOf(row),
        .fields = {}};
    const QJsonObject saleRow = payload.value(QLatin1String("sale")).toObject();
    // A sale.save without its sale object passes this test by; neither of the next two readings
    // knows the type, so it ends in plainFields.
    if (row.commandType == QLatin1String("sale.save") && !saleRow.isEmpty()) {
      try {
        // The title is replaced only after the sale has been read, so when reading throws, the
        // entry keeps the plain "Sale" set above.
        const Sale sale = TradeCloudRows::_saleFromMap(saleRow);
        entry.title = saleTitle(sale);
        entry.fields = saleFields(sale, payload.value(QLatin1String("operation")).toString());
      } catch (const std::exception&) {
        // An unreadable sale is shown field by field instead.
        entry.fields = plainFields(payload);
      }
    } else if (const std::optional<UnsentRecordEntry> read =
                   UnsentRecordEntries::of(row.commandType, payload, row.createdAt, records)) {
      entry.title = read->title;
      entry.fields = read->fields;
      entry.discarded = read->discarded;
    } else if (const KindLabels* kind = kindOf(row.commandType)) {
      // Named and labelled as the record's own screen names it.
      entry.title = kindTitle(*kind, payload);
      entry.fields = labelledFields(*kind, payload);
    } else {
      entry.fields = plainFields(payload);
    }
    // Has to come after the readings, because they settle the title. Only a reading whose title
    // would say too much sets this text itself.
    if (entry.discarded.isEmpty()) entry.discarded = entry.title;
    out.append(entry);
  }
  return out;
}

}  // namespace UnsentChangeRows
