#include "viewmodels/unsent_change_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "core/config.h"
#include "services/cloud/trade_cloud_rows.h"
#include "services/sync/command_refusal_text.h"
#include "viewmodels/sale_row.h"

QString UnsentChangeRow::content() const {
  QStringList lines;
  for (const auto& [label, value] : fields) lines << label + QStringLiteral(": ") + value;
  return lines.join(QLatin1Char('\n'));
}

namespace UnsentChangeRows {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString capitalised(QString text) {
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// "paymentId" and "payment_id" both read "Payment id".
QString labelOf(const QString& key) {
  QString spaced;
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
  if (value.isNull() || value.isUndefined()) return QString();
  const QJsonDocument nested =
      value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return QString::fromUtf8(nested.toJson(QJsonDocument::Compact));
}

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
  if (!products.isEmpty()) parts << products.join(QStringLiteral(", "));
  parts << formatAmount(saleTotal(sale));
  return parts.join(kSeparator);
}

QList<QPair<QString, QString>> saleFields(const Sale& sale, const QString& operation) {
  QList<QPair<QString, QString>> fields;
  fields.append({QStringLiteral("Change"), operation == QLatin1String("update")
                                               ? QStringLiteral("Edit of a sale")
                                               : QStringLiteral("New sale")});
  fields.append({QStringLiteral("Customer"), sale.customerName});
  fields.append({QStringLiteral("Date"), sale.date.toLocal().toQDateTime().toString(
                                             QStringLiteral("d MMM yyyy, h:mm ap"))});
  bool credit = false;
  for (const SaleLine& line : sale.lines) {
    if (line.deleted) continue;
    credit = credit || line.isLoan;
    fields.append({line.itemName, formatQuantity(line.quantity) + QStringLiteral(" × ") +
                                      formatAmount(line.rate) + QStringLiteral(" = ") +
                                      formatAmount(line.quantity * line.rate)});
  }
  fields.append({QStringLiteral("Total"), formatAmount(saleTotal(sale))});
  fields.append(
      {QStringLiteral("Paid by"), credit ? QStringLiteral("Credit") : QStringLiteral("Cash")});
  for (const CustomerPayment& payment : sale.payments) {
    if (!payment.deleted) fields.append({QStringLiteral("Payment"), formatAmount(payment.amount)});
  }
  return fields;
}

// What a customer command changes, as the change's first field; none for another command.
QString customerChange(const QString& commandType) {
  if (commandType == QLatin1String("customer.create")) return QStringLiteral("New customer");
  if (commandType == QLatin1String("customer.retail.create")) {
    return QStringLiteral("New retail customer");
  }
  if (commandType == QLatin1String("customer.update")) return QStringLiteral("Edit of a customer");
  return {};
}

// A customer's fields as its form labels them, those that hold a value.
QList<QPair<QString, QString>> customerFields(const QString& change, const QJsonObject& payload) {
  QList<QPair<QString, QString>> fields{{QStringLiteral("Change"), change}};
  const auto add = [&](const QString& label, const char* key) {
    const QString value = payload.value(QLatin1String(key)).toString().trimmed();
    if (!value.isEmpty()) fields.append({label, value});
  };
  add(QStringLiteral("Customer Name"), "name");
  add(QStringLiteral("Phone Number"), "phone");
  add(QStringLiteral("Agent"), "agentName");
  return fields;
}

// The engine's bookkeeping is the same for every row of the list and means nothing to a person.
bool isBookkeeping(const QString& key) {
  return key == QLatin1String("command_uuid") || key == QLatin1String("actor") ||
         key == QLatin1String("device") || key == QLatin1String("schema_version");
}

QList<QPair<QString, QString>> plainFields(const QJsonObject& payload) {
  QList<QPair<QString, QString>> fields;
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
  if (row.status == BusinessMutationStatus::conflicted) {
    return commandRefusalText(row.commandType, row.errorMessage);
  }
  return QStringLiteral(
      "Not sent: the sign-in that made it ended before it reached the shop's records.");
}

}  // namespace

QString titleOf(const QString& commandType) {
  if (commandType == QLatin1String("sale.save")) return QStringLiteral("Sale");
  const qsizetype dot = commandType.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return capitalised(commandType);
  return capitalised(commandType.left(dot)) + QStringLiteral(" (") +
         commandType.mid(dot + 1).replace(QLatin1Char('_'), QLatin1Char(' ')) + QStringLiteral(")");
}

QList<UnsentChangeRow> build(const QList<BusinessMutationOutbox>& rows) {
  QList<UnsentChangeRow> out;
  out.reserve(rows.size());
  for (const BusinessMutationOutbox& row : rows) {
    const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
    UnsentChangeRow entry{
        .commandUuid = row.commandUuid,
        .title = titleOf(row.commandType),
        .detail = QStringLiteral("Made ") + row.createdAt.toLocal().toQDateTime().toString(
                                                QStringLiteral("d MMM yyyy, h:mm ap")),
        .reason = reasonOf(row),
        .fields = {}};
    const QJsonObject saleRow = payload.value(QLatin1String("sale")).toObject();
    if (row.commandType == QLatin1String("sale.save") && !saleRow.isEmpty()) {
      try {
        const Sale sale = TradeCloudRows::_saleFromMap(saleRow);
        entry.title = saleTitle(sale);
        entry.fields = saleFields(sale, payload.value(QLatin1String("operation")).toString());
      } catch (const std::exception&) {
        // An unreadable sale is shown field by field instead.
        entry.fields = plainFields(payload);
      }
    } else if (const QString change = customerChange(row.commandType); !change.isEmpty()) {
      // A customer is named as the customer list names it.
      const QString name = payload.value(QLatin1String("name")).toString().trimmed();
      if (!name.isEmpty()) entry.title = name;
      entry.fields = customerFields(change, payload);
    } else {
      entry.fields = plainFields(payload);
    }
    out.append(entry);
  }
  return out;
}

}  // namespace UnsentChangeRows
