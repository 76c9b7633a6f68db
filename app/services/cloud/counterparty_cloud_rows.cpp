#include "services/cloud/counterparty_cloud_rows.h"

#include "core/latin1_text.h"
#include "services/cloud/cloud_row_columns.h"
#include "services/cloud/sync_log.h"

using namespace CloudRowColumns;

namespace {

using Latin1Text::s;

// "bank" and "cheque" in any case and with blanks around; anything else is cash, and a text
// that is not empty is logged, since it may be a peer's typo for one of the two.
PaymentType paymentTypeFrom(const CloudRowReader& reader) {
  const QString text = reader.text(s("type"), {});
  const QString name = text.trimmed().toLower();
  if (name == QLatin1String("bank")) return PaymentType::bank;
  if (name == QLatin1String("cheque")) return PaymentType::cheque;
  if (!name.isEmpty() && name != QLatin1String("cash")) {
    qCWarning(syncLog).noquote() << "payments row" << reader.rowId() << "has the payment type"
                                 << text << "- read as cash";
  }
  return PaymentType::cash;
}

}  // namespace

QJsonObject CounterpartyCloudRows::_customerToMap(const Customer& customer) {
  QJsonObject row;
  writeReview(row, customer);
  row.insert(s("customer_id"), customer.customerId);
  row.insert(s("owner_uid"), customer.ownerUid);
  row.insert(s("name"), customer.name);
  row.insert(s("phone"), customer.phone);
  row.insert(s("is_retail"), customer.isRetail);
  row.insert(s("agent_id"), cloudTextValue(customer.agentId));
  writeLifecycle(row, customer);
  writeActors(row, customer);
  return row;
}

Customer CounterpartyCloudRows::_customerFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Customer"), row, s("customer_id"));
  Customer customer{.customerId = reader.requiredText(s("customer_id"))};
  readReview(reader, customer);
  customer.ownerUid = reader.requiredText(s("owner_uid"));
  customer.name = reader.requiredText(s("name"));
  customer.phone = reader.text(s("phone"), {});
  customer.isRetail = reader.boolean(s("is_retail"), false);
  customer.agentId = reader.optionalText(s("agent_id"));
  readLifecycle(reader, customer);
  readActors(reader, customer);
  return customer;
}

QJsonObject CounterpartyCloudRows::_customerItemPriceToMap(const CustomerItemPrice& price) {
  QJsonObject row;
  row.insert(s("price_id"), price.priceId);
  row.insert(s("owner_uid"), price.ownerUid);
  row.insert(s("customer_key"), price.customerKey);
  row.insert(s("item_id"), price.itemId);
  row.insert(s("item_key"), price.itemKey);
  row.insert(s("item_name"), price.itemName);
  row.insert(s("price"), price.price);
  writeLifecycle(row, price);
  writeActors(row, price);
  return row;
}

CustomerItemPrice CounterpartyCloudRows::_customerItemPriceFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("CustomerItemPrice"), row, s("price_id"));
  CustomerItemPrice price{.priceId = reader.text(s("price_id"), {})};
  price.ownerUid = reader.text(s("owner_uid"), {});
  price.customerKey = reader.text(s("customer_key"), {});
  price.itemId = reader.text(s("item_id"), {});
  price.itemKey = reader.text(s("item_key"), {});
  price.itemName = reader.text(s("item_name"), {});
  price.price = reader.number(s("price"), 0);
  readLifecycle(reader, price);
  readActors(reader, price);
  return price;
}

QJsonObject CounterpartyCloudRows::_cpeToMap(const CustomerPaymentEntry& entry) {
  QJsonObject row;
  writeReview(row, entry);
  row.insert(s("payment_id"), entry.paymentId);
  row.insert(s("owner_uid"), entry.ownerUid);
  row.insert(s("customer_id"), cloudTextValue(entry.customerId));
  row.insert(s("customer_name"), entry.customerName);
  row.insert(s("date"), dateValue(entry.date));
  row.insert(s("amount"), entry.amount);
  row.insert(s("method"), entry.method);
  writeLifecycle(row, entry);
  writeActors(row, entry);
  return row;
}

CustomerPaymentEntry CounterpartyCloudRows::_cpeFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("CustomerPaymentEntry"), row, s("payment_id"));
  CustomerPaymentEntry entry{.paymentId = reader.requiredText(s("payment_id"))};
  readReview(reader, entry);
  entry.ownerUid = reader.requiredText(s("owner_uid"));
  entry.customerId = reader.optionalText(s("customer_id"));
  entry.customerName = reader.text(s("customer_name"), {});
  entry.date = dateOrOldest(reader, s("date"));
  entry.amount = reader.requiredNumber(s("amount"));
  entry.method = reader.text(s("method"), s("cash"));
  readLifecycle(reader, entry);
  readActors(reader, entry);
  return entry;
}

QJsonObject CounterpartyCloudRows::_partyToMap(const Party& party) {
  QJsonObject row;
  writeReview(row, party);
  row.insert(s("party_id"), party.partyId);
  row.insert(s("owner_uid"), party.ownerUid);
  row.insert(s("name"), party.name);
  row.insert(s("phone"), party.phone);
  writeLifecycle(row, party);
  writeActors(row, party);
  return row;
}

Party CounterpartyCloudRows::_partyFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Party"), row, s("party_id"));
  Party party{.partyId = reader.requiredText(s("party_id"))};
  readReview(reader, party);
  party.ownerUid = reader.requiredText(s("owner_uid"));
  party.name = reader.requiredText(s("name"));
  party.phone = reader.text(s("phone"), {});
  readLifecycle(reader, party);
  // Unlike every other business row, a party must carry both of its times.
  party.createdAt = requiredDateOrOldest(reader, s("created_at"));
  party.updatedAt = requiredDateOrOldest(reader, s("updated_at"));
  readActors(reader, party);
  return party;
}

QJsonObject CounterpartyCloudRows::_partyBalanceEntryToMap(const PartyBalanceEntry& entry,
                                                           const QString& ownerId) {
  return QJsonObject{{s("owner_uid"), ownerId},
                     {s("party_id"), entry.partyId},
                     {s("party_name"), entry.partyId},
                     {s("balance"), entry.balance},
                     {s("updated_at"), dateValue(entry.updatedAt)}};
}

PartyBalanceEntry CounterpartyCloudRows::_partyBalanceEntryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("PartyBalanceEntry"), row, s("party_id"));
  PartyBalanceEntry entry;
  entry.ownerUid = reader.text(s("owner_uid"), {});
  const std::optional<QString> partyId = reader.optionalText(s("party_id"));
  entry.partyId = partyId ? *partyId : reader.text(s("party_name"), {});
  entry.balance = reader.number(s("balance"), 0);
  entry.updatedAt = dateOrOldest(reader, s("updated_at"));
  return entry;
}

QJsonObject CounterpartyCloudRows::_paymentToMap(const Payment& payment) {
  QJsonObject row;
  writeReview(row, payment);
  row.insert(s("payment_id"), payment.paymentId);
  row.insert(s("owner_uid"), payment.ownerUid);
  row.insert(s("party_id"), payment.partyId);
  row.insert(s("receipt_no"), payment.receiptNo);
  row.insert(s("date"), dateValue(payment.date));
  row.insert(s("party_name"), payment.partyName);
  row.insert(s("phone"), payment.phone);
  row.insert(s("amount"), payment.amount);
  row.insert(s("type"), paymentTypeName(payment.type));
  row.insert(s("bank_name"), cloudTextValue(payment.bankName));
  row.insert(s("cheque_date"), cloudTimeValue(payment.chequeDate));
  row.insert(s("cheque_number"), cloudTextValue(payment.chequeNumber));
  writeLifecycle(row, payment);
  writeActors(row, payment);
  return row;
}

Payment CounterpartyCloudRows::_paymentFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Payment"), row, s("payment_id"));
  Payment payment{.paymentId = reader.requiredText(s("payment_id"))};
  readReview(reader, payment);
  payment.ownerUid = reader.requiredText(s("owner_uid"));
  payment.partyId = reader.text(s("party_id"), {});
  payment.receiptNo = reader.truncatedInteger(s("receipt_no"), 0);
  payment.date = dateOrOldest(reader, s("date"));
  payment.partyName = reader.text(s("party_name"), {});
  payment.phone = reader.text(s("phone"), {});
  payment.amount = reader.requiredNumber(s("amount"));
  payment.type = paymentTypeFrom(reader);
  payment.bankName = reader.optionalText(s("bank_name"));
  payment.chequeDate = optionalDateOrOldest(reader, s("cheque_date"));
  payment.chequeNumber = reader.optionalText(s("cheque_number"));
  readLifecycle(reader, payment);
  readActors(reader, payment);
  return payment;
}
