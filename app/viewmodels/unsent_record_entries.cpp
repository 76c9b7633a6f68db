/*
 * Builds list entries for changes that make sense only with the record they name. The single entry
 * point, of, picks a reader by command type; the reader takes an id from the payload, looks it up
 * in the records handed in and composes a title and labelled fields. A reader that finds too
 * little returns none, and UnsentChangeRows::build then falls back to the payload's own fields.
 * Stock from a purchase is the exception: its payload is enough for an entry, and the purchase
 * only adds to it. Nothing is kept between calls and the records are not changed.
 */
#include "viewmodels/unsent_record_entries.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <limits>

#include "core/config.h"
#include "viewmodels/sale_row.h"

namespace UnsentRecordEntries {

namespace {

using Fields = QList<QPair<QString, QString>>;

const QString kSeparator = QStringLiteral(" · ");
const QString kArrow = QStringLiteral(" → ");

// A missing key or a value that is not a string reads as empty, so ids must be recorded as strings
// to be found.
QString text(const QJsonObject& payload, const char* key) {
  return payload.value(QLatin1String(key)).toString();
}

// A new item as Add Items asks for it.
std::optional<UnsentRecordEntry> newItem(const QJsonObject& payload,
                                         const UnsentChangeRecords& records) {
  const auto found = records.items.constFind(text(payload, "itemId"));
  if (found == records.items.cend()) return std::nullopt;
  // The fields show the item as the device holds it now, not as it was when the change was made.
  const Item& item = *found;
  Fields fields{{QStringLiteral("Change"), QStringLiteral("New item")},
                {QStringLiteral("Item Name"), item.name}};
  if (!item.category.trimmed().isEmpty())
    fields.append({QStringLiteral("Category"), item.category});
  fields.append({QStringLiteral("Quantity"), formatQuantity(item.quantity)});
  fields.append({QStringLiteral("Price"), formatAmount(item.price)});
  return UnsentRecordEntry{item.name, fields};
}

// The recorded edit of the item nearest the change's own time.
const ItemEditHistory* editNear(const QString& itemId, const DateTime& madeAt,
                                const UnsentChangeRecords& records) {
  const ItemEditHistory* nearest = nullptr;
  // Starts at the largest value so that the first edit of this item is taken whatever its
  // distance.
  qint64 distance = std::numeric_limits<qint64>::max();
  for (const ItemEditHistory& edit : records.itemEdits) {
    if (edit.itemId != itemId) continue;
    const qint64 apart =
        std::llabs(edit.editedAt.microsecondsSinceEpoch() - madeAt.microsecondsSinceEpoch());
    // There is no limit on the distance: the closest edit wins however far off it is. For a change
    // made at 10:00, an edit at 9:58 beats one at 10:05. On a tie the earlier one in the list
    // stays.
    if (apart < distance) {
      distance = apart;
      nearest = &edit;
    }
  }
  // Points into records.itemEdits, so it may be used only while the records live; null when the
  // item has no recorded edit.
  return nearest;
}

// An item edit says what it changed, from what to what; without a recorded edit, what the item
// holds now.
std::optional<UnsentRecordEntry> itemEdit(const QJsonObject& payload, const DateTime& madeAt,
                                          const UnsentChangeRecords& records) {
  const QString itemId = text(payload, "itemId");
  const auto found = records.items.constFind(itemId);
  // The held item's name comes first; the payload's serves when the item is no longer held, since
  // a recorded edit alone can still make an entry.
  const QString name = found != records.items.cend() ? found->name : text(payload, "name");
  Fields fields{{QStringLiteral("Change"), QStringLiteral("Edit of an item")},
                {QStringLiteral("Item Name"), name}};
  QStringList changes;
  if (const ItemEditHistory* edit = editNear(itemId, madeAt, records)) {
    // Only a figure that differs is listed. A price going from 80 to 90 with the quantity
    // unchanged gives one field, and the same text goes into the title after the item's name.
    if (edit->previousPrice != edit->newPrice) {
      const QString price =
          formatAmount(edit->previousPrice) + kArrow + formatAmount(edit->newPrice);
      fields.append({QStringLiteral("Price"), price});
      changes << QStringLiteral("Price ") + price;
    }
    if (edit->previousQuantity != edit->newQuantity) {
      const QString quantity =
          formatQuantity(edit->previousQuantity) + kArrow + formatQuantity(edit->newQuantity);
      fields.append({QStringLiteral("Quantity"), quantity});
      changes << QStringLiteral("Quantity ") + quantity;
    }
  }
  // Reached without a recorded edit, and also when the nearest one changed neither price nor
  // quantity. The item's present figures are then shown, and without a held item there is nothing
  // to show, so the fields begun above are dropped.
  if (changes.isEmpty()) {
    if (found == records.items.cend()) return std::nullopt;
    if (!found->category.trimmed().isEmpty()) {
      fields.append({QStringLiteral("Category"), found->category});
    }
    fields.append({QStringLiteral("Quantity"), formatQuantity(found->quantity)});
    fields.append({QStringLiteral("Price"), formatAmount(found->price)});
  }
  // Without changes the join yields the name alone, with no separator after it.
  return UnsentRecordEntry{(QStringList{name} + changes).join(kSeparator), fields};
}

// A customer payment names its customer, amount and method.
std::optional<UnsentRecordEntry> customerPayment(const QJsonObject& payload,
                                                 const UnsentChangeRecords& records) {
  const auto found = records.customerPayments.constFind(text(payload, "paymentId"));
  QString customer;
  QString method;
  // The payload's amount, 0 when missing, stands until a held payment replaces it below.
  double amount = payload.value(QLatin1String("amount")).toDouble();
  if (found != records.customerPayments.cend()) {
    customer = found->customerName;
    method = found->method;
    amount = found->amount;
  }
  // A payment that is not held, or is held without a name, can still be named through the
  // customer's id.
  if (customer.trimmed().isEmpty()) {
    customer = records.customerNames.value(text(payload, "customerId"));
  }
  // With neither customer nor method the entry would say only the amount, which the caller's own
  // table of kinds shows as well.
  if (customer.trimmed().isEmpty() && method.isEmpty()) return std::nullopt;
  Fields fields{{QStringLiteral("Change"), QStringLiteral("Customer payment")}};
  if (!customer.trimmed().isEmpty()) fields.append({QStringLiteral("Customer"), customer});
  fields.append({QStringLiteral("Amount"), formatAmount(amount)});
  if (!method.isEmpty()) fields.append({QStringLiteral("Method"), method});
  QStringList title{QStringLiteral("Customer payment")};
  if (!customer.trimmed().isEmpty()) title << customer;
  title << formatAmount(amount);
  return UnsentRecordEntry{title.join(kSeparator), fields};
}

// One purchase row as the row reads: Product, Qty, Rate, Pay.
QString rowText(const PurchaseLine& line) {
  return line.product + kSeparator + QStringLiteral("Qty ") + formatQuantity(line.quantity) +
         kSeparator + QStringLiteral("Rate ") + formatAmount(line.price) + kSeparator +
         QStringLiteral("Pay ") + formatAmount(line.paidAmount);
}

std::optional<UnsentRecordEntry> purchase(const QJsonObject& payload,
                                          const UnsentChangeRecords& records) {
  const auto found = records.purchases.constFind(text(payload, "purchaseId"));
  if (found == records.purchases.cend()) return std::nullopt;
  // Party, receipt number and rows come from the held purchase; the payload gives only its id and
  // the ids of the rows to show.
  const Purchase& held = *found;
  Fields fields{{QStringLiteral("Change"), QStringLiteral("Purchase")},
                {QStringLiteral("Party"), held.partyName},
                {QStringLiteral("Receipt #"), QString::number(held.receiptNo)}};
  QStringList products;
  // A save of a purchase the shop holds names the rows it added or changed: only those are unsent.
  const QJsonValue named = payload.value(QLatin1String("lineIds"));
  QSet<QString> unsentLines;
  for (const QJsonValue& id : named.toArray()) unsentLines.insert(id.toString());
  for (const PurchaseLine& line : held.lines) {
    // An absent list and an empty one differ: without lineIds every live row is shown, with an
    // empty array none is. For rows a, b and c with lineIds naming b, only b is listed.
    if (line.deleted || (named.isArray() && !unsentLines.contains(line.lineId))) continue;
    fields.append({QStringLiteral("Product"), rowText(line)});
    products << line.product + QStringLiteral(" × ") + formatQuantity(line.quantity);
  }
  QStringList title{QStringLiteral("Purchase #%1").arg(held.receiptNo)};
  if (!held.partyName.trimmed().isEmpty()) title << held.partyName;
  // Left out when no row qualifies, so the title ends with the party or the number.
  if (!products.isEmpty()) title << products.join(QStringLiteral(", "));
  return UnsentRecordEntry{title.join(kSeparator), fields};
}

// A purchase row's stock under the row's own labels; its Pay from the purchase when held.
UnsentRecordEntry stockFromPurchase(const QJsonObject& payload,
                                    const UnsentChangeRecords& records) {
  const QString product = text(payload, "name");
  Fields fields{
      {QStringLiteral("Change"), QStringLiteral("Stock from a purchase")},
      {QStringLiteral("Product"), product},
      {QStringLiteral("Qty"), formatQuantity(payload.value(QLatin1String("quantity")).toDouble())},
      {QStringLiteral("Rate"), formatAmount(payload.value(QLatin1String("price")).toDouble())}};
  const auto found = records.purchases.constFind(text(payload, "purchaseId"));
  if (found != records.purchases.cend()) {
    for (const PurchaseLine& line : found->lines) {
      // Without a matching row, or without the purchase, the entry simply has no "Pay" field.
      if (line.lineId == text(payload, "lineId")) {
        fields.append({QStringLiteral("Pay"), formatAmount(line.paidAmount)});
      }
    }
  }
  const QJsonValue salePrice = payload.value(QLatin1String("salePrice"));
  // Quantity and rate above are shown even when missing, as 0, but a sale price appears only when
  // the payload holds a number for it.
  if (salePrice.isDouble()) {
    fields.append({QStringLiteral("Sale Price"), formatAmount(salePrice.toDouble())});
  }
  // Only the row's units leave the device: the item and its other stock stay.
  const double quantity = payload.value(QLatin1String("quantity")).toDouble();
  // Gives "1 unit of Rice" and "6 units of Rice". The title is the product's name alone, which
  // would read as if the item itself were discarded.
  const QString units = formatQuantity(quantity) + (quantity == 1 ? QStringLiteral(" unit of ")
                                                                  : QStringLiteral(" units of "));
  return UnsentRecordEntry{product, fields, units + product};
}

}  // namespace

// None means that the caller should read the change in another way; it is returned for types not
// listed here as well as by readers that find no record.
std::optional<UnsentRecordEntry> of(const QString& commandType, const QJsonObject& payload,
                                    const DateTime& madeAt, const UnsentChangeRecords& records) {
  if (commandType == QLatin1String("inventory.item.create")) return newItem(payload, records);
  if (commandType == QLatin1String("inventory.item.update")) {
    return itemEdit(payload, madeAt, records);
  }
  if (commandType == QLatin1String("customer_payment.create")) {
    return customerPayment(payload, records);
  }
  if (commandType == QLatin1String("purchase.save")) return purchase(payload, records);
  if (commandType == QLatin1String("purchase.inventory.apply_line")) {
    return stockFromPurchase(payload, records);
  }
  return std::nullopt;
}

}  // namespace UnsentRecordEntries
