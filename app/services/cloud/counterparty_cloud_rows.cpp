/*
 * Converts customers, customer item prices, customer payments, parties, party balances and
 * supplier-side payments between their records and the JSON rows of the cloud tables. Each kind
 * has a pair of functions: one writes the columns, the other reads them back through a
 * CloudRowReader that knows the kind and its id column. Columns that several kinds share go
 * through the write and read helpers for review, lifecycle and actors, so a column added to one
 * side of a pair needs its partner on the other. The functions keep no state; what a row lacks is
 * settled by the choice of a required, optional or fallback read for each column.
 */
#include "services/cloud/counterparty_cloud_rows.h"

#include "services/cloud/cloud_row_columns.h"
#include "services/cloud/sync_log.h"

using namespace CloudRowColumns;

namespace {

using namespace Qt::StringLiterals;

// "bank" and "cheque" in any case and with blanks around; anything else is cash, and a text
// that is not empty is logged, since it may be a peer's typo for one of the two.
PaymentType paymentTypeFrom(const CloudRowReader& reader) {
  // The text is kept as it came for the log, and only the trimmed, lower-case copy is compared. "
  // Cheque " becomes "cheque" and matches, while "chq" matches nothing, is logged and ends as
  // cash.
  const QString text = reader.text(u"type"_s, {});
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
  row.insert(u"customer_id"_s, customer.customerId);
  row.insert(u"owner_uid"_s, customer.ownerUid);
  row.insert(u"name"_s, customer.name);
  row.insert(u"phone"_s, customer.phone);
  row.insert(u"is_retail"_s, customer.isRetail);
  // The agent is optional in the record, so it goes through cloudTextValue, while the phone beside
  // it is plain text and is inserted directly.
  row.insert(u"agent_id"_s, cloudTextValue(customer.agentId));
  writeLifecycle(row, customer);
  writeActors(row, customer);
  return row;
}

Customer CounterpartyCloudRows::_customerFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Customer"_s, row, u"customer_id"_s);
  // Id, owner and name are read as required, with no fallback offered; phone and is_retail have
  // one, so a row without them still gives a customer.
  Customer customer{.customerId = reader.requiredText(u"customer_id"_s)};
  readReview(reader, customer);
  customer.ownerUid = reader.requiredText(u"owner_uid"_s);
  customer.name = reader.requiredText(u"name"_s);
  customer.phone = reader.text(u"phone"_s, {});
  customer.isRetail = reader.boolean(u"is_retail"_s, false);
  customer.agentId = reader.optionalText(u"agent_id"_s);
  readLifecycle(reader, customer);
  readActors(reader, customer);
  return customer;
}

QJsonObject CounterpartyCloudRows::_customerItemPriceToMap(const CustomerItemPrice& price) {
  QJsonObject row;
  row.insert(u"price_id"_s, price.priceId);
  row.insert(u"owner_uid"_s, price.ownerUid);
  row.insert(u"customer_key"_s, price.customerKey);
  row.insert(u"item_id"_s, price.itemId);
  row.insert(u"item_key"_s, price.itemKey);
  row.insert(u"item_name"_s, price.itemName);
  // The number goes in unchecked. A NaN or infinite price is caught later by pushRecords, which
  // refuses that row before sending it.
  row.insert(u"price"_s, price.price);
  writeLifecycle(row, price);
  writeActors(row, price);
  return row;
}

// No column is read as required, not even the id. When price_id is empty, readPulledRows calls the
// repairKey of this table's form, which rebuilds the id from owner, customer key and item id; a
// required read here would cut that repair off.
CustomerItemPrice CounterpartyCloudRows::_customerItemPriceFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"CustomerItemPrice"_s, row, u"price_id"_s);
  CustomerItemPrice price{.priceId = reader.text(u"price_id"_s, {})};
  price.ownerUid = reader.text(u"owner_uid"_s, {});
  price.customerKey = reader.text(u"customer_key"_s, {});
  price.itemId = reader.text(u"item_id"_s, {});
  price.itemKey = reader.text(u"item_key"_s, {});
  price.itemName = reader.text(u"item_name"_s, {});
  price.price = reader.number(u"price"_s, 0);
  readLifecycle(reader, price);
  readActors(reader, price);
  return price;
}

QJsonObject CounterpartyCloudRows::_cpeToMap(const CustomerPaymentEntry& entry) {
  QJsonObject row;
  writeReview(row, entry);
  row.insert(u"payment_id"_s, entry.paymentId);
  row.insert(u"owner_uid"_s, entry.ownerUid);
  row.insert(u"customer_id"_s, cloudTextValue(entry.customerId));
  row.insert(u"customer_name"_s, entry.customerName);
  row.insert(u"date"_s, dateValue(entry.date));
  row.insert(u"amount"_s, entry.amount);
  // The method is free text in this record and travels unchanged, unlike the type of a Payment,
  // which is an enum with a fixed name for each value.
  row.insert(u"method"_s, entry.method);
  writeLifecycle(row, entry);
  writeActors(row, entry);
  return row;
}

CustomerPaymentEntry CounterpartyCloudRows::_cpeFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"CustomerPaymentEntry"_s, row, u"payment_id"_s);
  CustomerPaymentEntry entry{.paymentId = reader.requiredText(u"payment_id"_s)};
  readReview(reader, entry);
  entry.ownerUid = reader.requiredText(u"owner_uid"_s);
  // A payment need not be tied to a customer record: the id is optional, and the name is kept as
  // text of its own.
  entry.customerId = reader.optionalText(u"customer_id"_s);
  entry.customerName = reader.text(u"customer_name"_s, {});
  entry.date = dateOrOldest(reader, u"date"_s);
  // Read as required, so no made-up 0 can stand in for a missing amount; compare the price of a
  // CustomerItemPrice, which does fall back to 0.
  entry.amount = reader.requiredNumber(u"amount"_s);
  // Only the fallback is "cash" here. Other texts are kept as they are, without the trimming and
  // matching that paymentTypeFrom does.
  entry.method = reader.text(u"method"_s, u"cash"_s);
  readLifecycle(reader, entry);
  readActors(reader, entry);
  return entry;
}

QJsonObject CounterpartyCloudRows::_partyToMap(const Party& party) {
  QJsonObject row;
  writeReview(row, party);
  row.insert(u"party_id"_s, party.partyId);
  row.insert(u"owner_uid"_s, party.ownerUid);
  row.insert(u"name"_s, party.name);
  row.insert(u"phone"_s, party.phone);
  writeLifecycle(row, party);
  writeActors(row, party);
  return row;
}

Party CounterpartyCloudRows::_partyFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Party"_s, row, u"party_id"_s);
  Party party{.partyId = reader.requiredText(u"party_id"_s)};
  readReview(reader, party);
  party.ownerUid = reader.requiredText(u"owner_uid"_s);
  party.name = reader.requiredText(u"name"_s);
  party.phone = reader.text(u"phone"_s, {});
  // Comes before the two required times below, so that their values are the ones that stay in the
  // record. Moved after them, it could replace what they read.
  readLifecycle(reader, party);
  // Unlike every other business row, a party must carry both of its times.
  party.createdAt = requiredDateOrOldest(reader, u"created_at"_s);
  party.updatedAt = requiredDateOrOldest(reader, u"updated_at"_s);
  readActors(reader, party);
  return party;
}

// The owner is a parameter and entry.ownerUid is not looked at; the table form in
// cloud_service_tables.cpp passes the record's own owner. The party id is written under party_name
// too, which matches the fallback in _partyBalanceEntryFromMap: for the id "p7" both columns hold
// "p7", and either one gives the key back.
QJsonObject CounterpartyCloudRows::_partyBalanceEntryToMap(const PartyBalanceEntry& entry,
                                                           const QString& ownerId) {
  return QJsonObject{{u"owner_uid"_s, ownerId},
                     {u"party_id"_s, entry.partyId},
                     {u"party_name"_s, entry.partyId},
                     {u"balance"_s, entry.balance},
                     {u"updated_at"_s, dateValue(entry.updatedAt)}};
}

PartyBalanceEntry CounterpartyCloudRows::_partyBalanceEntryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"PartyBalanceEntry"_s, row, u"party_id"_s);
  PartyBalanceEntry entry;
  entry.ownerUid = reader.text(u"owner_uid"_s, {});
  const std::optional<QString> partyId = reader.optionalText(u"party_id"_s);
  // The name column serves as the key only when party_id is absent. If both leave the key blank,
  // readPulledRows skips the row, since this table's form sets no repairKey of its own.
  entry.partyId = partyId ? *partyId : reader.text(u"party_name"_s, {});
  entry.balance = reader.number(u"balance"_s, 0);
  entry.updatedAt = dateOrOldest(reader, u"updated_at"_s);
  return entry;
}

// The bank and cheque columns are written from whatever the record holds, without regard to its
// type, so a cash payment that still has a cheque number sends it along.
QJsonObject CounterpartyCloudRows::_paymentToMap(const Payment& payment) {
  QJsonObject row;
  writeReview(row, payment);
  row.insert(u"payment_id"_s, payment.paymentId);
  row.insert(u"owner_uid"_s, payment.ownerUid);
  row.insert(u"party_id"_s, payment.partyId);
  row.insert(u"receipt_no"_s, payment.receiptNo);
  row.insert(u"date"_s, dateValue(payment.date));
  row.insert(u"party_name"_s, payment.partyName);
  row.insert(u"phone"_s, payment.phone);
  row.insert(u"amount"_s, payment.amount);
  row.insert(u"type"_s, paymentTypeName(payment.type));
  row.insert(u"bank_name"_s, cloudTextValue(payment.bankName));
  row.insert(u"cheque_date"_s, cloudTimeValue(payment.chequeDate));
  row.insert(u"cheque_number"_s, cloudTextValue(payment.chequeNumber));
  writeLifecycle(row, payment);
  writeActors(row, payment);
  return row;
}

Payment CounterpartyCloudRows::_paymentFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Payment"_s, row, u"payment_id"_s);
  Payment payment{.paymentId = reader.requiredText(u"payment_id"_s)};
  readReview(reader, payment);
  payment.ownerUid = reader.requiredText(u"owner_uid"_s);
  payment.partyId = reader.text(u"party_id"_s, {});
  payment.receiptNo = reader.truncatedInteger(u"receipt_no"_s, 0);
  payment.date = dateOrOldest(reader, u"date"_s);
  payment.partyName = reader.text(u"party_name"_s, {});
  payment.phone = reader.text(u"phone"_s, {});
  payment.amount = reader.requiredNumber(u"amount"_s);
  // The type does not decide which of the other columns are read. A row of type "chq" with a
  // cheque number becomes a cash payment that keeps that number, so the detail survives the
  // fallback.
  payment.type = paymentTypeFrom(reader);
  payment.bankName = reader.optionalText(u"bank_name"_s);
  // The cheque date may be absent, unlike the payment's own date above, hence the optional form of
  // the date read.
  payment.chequeDate = optionalDateOrOldest(reader, u"cheque_date"_s);
  payment.chequeNumber = reader.optionalText(u"cheque_number"_s);
  readLifecycle(reader, payment);
  readActors(reader, payment);
  return payment;
}
