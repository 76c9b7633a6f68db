/*
 * Converts sales, purchases and factory expenses between the models and JSON rows, together with
 * the lists nested in them. A writer passes each nested list to writeEmbedded with the element's
 * own writer, and the matching reader goes back the same way through readEmbedded. Sale payments
 * and purchase lines are also given the parent's id and their position, because an element without
 * an id gets one built from these. The parent's id must therefore be read before its list. No
 * state is kept between calls.
 */
#include "services/cloud/trade_cloud_rows.h"

#include "services/cloud/cloud_row_columns.h"

using namespace CloudRowColumns;

namespace {

using namespace Qt::StringLiterals;

}  // namespace

// ---------------------------------------------------------------- sales

QJsonObject TradeCloudRows::_saleToMap(const Sale& sale) {
  // A sale is a single row nested up to three levels deep: the sale holds its lines, and each line
  // holds its stock batch allocations. The payments are embedded beside the lines.
  QJsonObject row;
  writeReview(row, sale);
  row.insert(u"sale_id"_s, sale.saleId);
  row.insert(u"owner_uid"_s, sale.ownerUid);
  // The customer id is optional, and the reader takes it back with optionalText, so it passes
  // through cloudTextValue while the name and phone go in as plain text.
  row.insert(u"customer_id"_s, cloudTextValue(sale.customerId));
  row.insert(u"receipt_no"_s, sale.receiptNo);
  row.insert(u"date"_s, dateValue(sale.date));
  row.insert(u"customer_name"_s, sale.customerName);
  row.insert(u"phone"_s, sale.phone);
  row.insert(u"lines"_s, writeEmbedded(sale.lines, &TradeCloudRows::_saleLineToMap));
  row.insert(u"payments"_s, writeEmbedded(sale.payments, &TradeCloudRows::_customerPaymentToMap));
  row.insert(u"stock_applied"_s, sale.stockApplied);
  row.insert(u"cloud_stock_applied"_s, sale.cloudStockApplied);
  row.insert(u"pending_balance"_s, sale.pendingBalance);
  writeLifecycle(row, sale);
  row.insert(u"tax_percentage"_s, sale.taxPercentage);
  row.insert(u"tax_amount"_s, sale.taxAmount);
  row.insert(u"tax_registration_number"_s, sale.taxRegistrationNumber);
  writeActors(row, sale);
  return row;
}

// The id, owner and pending balance are required. A fallback of 0 for the balance would make a
// sale that lacks the column look fully paid.
Sale TradeCloudRows::_saleFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Sale"_s, row, u"sale_id"_s);
  Sale sale{.saleId = reader.requiredText(u"sale_id"_s)};
  readReview(reader, sale);
  sale.ownerUid = reader.requiredText(u"owner_uid"_s);
  sale.customerId = reader.optionalText(u"customer_id"_s);
  sale.receiptNo = reader.truncatedInteger(u"receipt_no"_s, 0);
  sale.date = dateOrOldest(reader, u"date"_s);
  sale.customerName = reader.text(u"customer_name"_s, {});
  sale.phone = reader.text(u"phone"_s, {});
  sale.lines = readEmbedded(reader, row, u"lines"_s, [](const QJsonObject& line, qsizetype) {
    return _saleLineFromMap(line);
  });
  // The lambda takes saleId from the sale being filled, which works only because the id was set
  // when the sale was created above. The id and the position let a payment without its own id
  // still get one.
  sale.payments = readEmbedded(reader, row, u"payments"_s,
                               [&sale](const QJsonObject& payment, qsizetype index) {
                                 return _customerPaymentFromMap(payment, sale.saleId, index);
                               });
  // The two stock flags are independent, and a missing one counts as not applied.
  sale.stockApplied = reader.boolean(u"stock_applied"_s, false);
  sale.cloudStockApplied = reader.boolean(u"cloud_stock_applied"_s, false);
  sale.pendingBalance = reader.requiredNumber(u"pending_balance"_s);
  readLifecycle(reader, sale);
  // The tax amount is taken from the row as stored. It is not worked out again from the percentage
  // or the lines, which carry a tax percentage of their own.
  sale.taxPercentage = reader.number(u"tax_percentage"_s, 0);
  sale.taxAmount = reader.number(u"tax_amount"_s, 0);
  sale.taxRegistrationNumber = reader.text(u"tax_registration_number"_s, {});
  readActors(reader, sale);
  return sale;
}

QJsonObject TradeCloudRows::_saleLineToMap(const SaleLine& line) {
  QJsonObject row;
  row.insert(u"item_name"_s, line.itemName);
  row.insert(u"category"_s, line.category);
  row.insert(u"quantity"_s, line.quantity);
  row.insert(u"rate"_s, line.rate);
  row.insert(u"is_saved"_s, line.isSaved);
  row.insert(u"is_loan"_s, line.isLoan);
  // A deleted line is written with its flag set and not left out here, so the reader gets the
  // deletion back as part of the line.
  row.insert(u"deleted"_s, line.deleted);
  row.insert(u"date_time"_s, dateValue(line.dateTime));
  row.insert(u"tax_percentage"_s, line.taxPercentage);
  row.insert(u"non_inventory"_s, line.nonInventory);
  row.insert(u"item_id"_s, line.itemId);
  row.insert(u"stock_batch_allocations"_s,
             writeEmbedded(line.stockBatchAllocations, &_stockBatchAllocationToMap));
  writeActors(row, line);
  return row;
}

// Only the quantity is required. A missing rate gives 0, and a missing item id stays empty: no id
// is built from the position, which is why the caller's lambda ignores it.
SaleLine TradeCloudRows::_saleLineFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"SaleLine"_s, row, u"item_id"_s);
  SaleLine line;
  line.itemName = reader.text(u"item_name"_s, {});
  line.category = reader.text(u"category"_s, {});
  line.quantity = reader.requiredNumber(u"quantity"_s);
  line.rate = reader.number(u"rate"_s, 0);
  line.isSaved = reader.boolean(u"is_saved"_s, false);
  line.isLoan = reader.boolean(u"is_loan"_s, false);
  line.deleted = reader.boolean(u"deleted"_s, false);
  line.dateTime = dateOrOldest(reader, u"date_time"_s);
  line.taxPercentage = reader.number(u"tax_percentage"_s, 0);
  line.nonInventory = reader.boolean(u"non_inventory"_s, false);
  line.itemId = reader.text(u"item_id"_s, {});
  line.stockBatchAllocations = readEmbedded(reader, row, u"stock_batch_allocations"_s,
                                            [](const QJsonObject& allocation, qsizetype) {
                                              return _stockBatchAllocationFromMap(allocation);
                                            });
  readActors(reader, line);
  return line;
}

QJsonObject TradeCloudRows::_customerPaymentToMap(const CustomerPayment& payment) {
  QJsonObject row;
  writeReview(row, payment);
  row.insert(u"payment_id"_s, payment.paymentId);
  row.insert(u"customer_name"_s, payment.customerName);
  row.insert(u"customer_id"_s, cloudTextValue(payment.customerId));
  row.insert(u"date"_s, dateValue(payment.date));
  row.insert(u"amount"_s, payment.amount);
  row.insert(u"method"_s, payment.method);
  writeLifecycle(row, payment);
  writeActors(row, payment);
  return row;
}

// Reads one payment out of a sale's list. The sale id and index serve only to build an id when the
// row has none.
CustomerPayment TradeCloudRows::_customerPaymentFromMap(const QJsonObject& row,
                                                        const QString& saleId, qsizetype index) {
  const CloudRowReader reader(u"CustomerPayment"_s, row, u"payment_id"_s);
  QString paymentId = reader.text(u"payment_id"_s, {});
  // An id made only of spaces counts as missing, but trimming is used just for this test: " p1 "
  // is kept with its spaces. The replacement depends on the sale and the position, so reordering
  // payments that have no id would change which id each one gets.
  if (paymentId.trimmed().isEmpty())
    paymentId = embeddedKey(u"sales"_s, u"payments"_s, saleId, index);
  CustomerPayment payment{.paymentId = paymentId};
  readReview(reader, payment);
  payment.customerName = reader.text(u"customer_name"_s, {});
  payment.customerId = reader.optionalText(u"customer_id"_s);
  payment.date = dateOrOldest(reader, u"date"_s);
  payment.amount = reader.requiredNumber(u"amount"_s);
  // A payment row without a method is taken as Cash, while a missing amount has no fallback.
  payment.method = reader.text(u"method"_s, u"Cash"_s);
  readLifecycle(reader, payment);
  readActors(reader, payment);
  return payment;
}

QJsonObject TradeCloudRows::_stockBatchAllocationToMap(const StockBatchAllocation& allocation) {
  return QJsonObject{{u"movement_id"_s, allocation.movementId},
                     {u"batch_id"_s, allocation.batchId},
                     {u"quantity"_s, allocation.quantity},
                     {u"cost_price"_s, allocation.costPrice}};
}

// No column is required, and a missing quantity or cost price gives 0. An allocation has no
// review, lifecycle or actor columns, so the plain fields are all there is to read.
StockBatchAllocation TradeCloudRows::_stockBatchAllocationFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"StockBatchAllocation"_s, row, u"batch_id"_s);
  StockBatchAllocation allocation;
  allocation.movementId = reader.text(u"movement_id"_s, {});
  allocation.batchId = reader.text(u"batch_id"_s, {});
  allocation.quantity = reader.number(u"quantity"_s, 0);
  allocation.costPrice = reader.number(u"cost_price"_s, 0);
  return allocation;
}

// ---------------------------------------------------------------- purchases

QJsonObject TradeCloudRows::_purchaseToMap(const Purchase& purchase) {
  QJsonObject row;
  writeReview(row, purchase);
  row.insert(u"purchase_id"_s, purchase.purchaseId);
  row.insert(u"owner_uid"_s, purchase.ownerUid);
  // The party id is plain text here, unlike the customer id of a sale. The reader falls back to
  // empty text, so a purchase without a party and one with an empty party id look the same.
  row.insert(u"party_id"_s, purchase.partyId);
  row.insert(u"receipt_no"_s, purchase.receiptNo);
  row.insert(u"date"_s, dateValue(purchase.date));
  row.insert(u"party_name"_s, purchase.partyName);
  row.insert(u"lines"_s, writeEmbedded(purchase.lines, &_purchaseLineToMap));
  row.insert(u"paid_amount"_s, purchase.paidAmount);
  writeLifecycle(row, purchase);
  writeActors(row, purchase);
  return row;
}

Purchase TradeCloudRows::_purchaseFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Purchase"_s, row, u"purchase_id"_s);
  Purchase purchase{.purchaseId = reader.requiredText(u"purchase_id"_s)};
  readReview(reader, purchase);
  purchase.ownerUid = reader.requiredText(u"owner_uid"_s);
  purchase.partyId = reader.text(u"party_id"_s, {});
  purchase.receiptNo = reader.truncatedInteger(u"receipt_no"_s, 0);
  purchase.date = dateOrOldest(reader, u"date"_s);
  purchase.partyName = reader.text(u"party_name"_s, {});
  // As with sale payments, the lambda needs the purchase id that was set above, so that a line
  // without an id can be given one.
  purchase.lines =
      readEmbedded(reader, row, u"lines"_s, [&purchase](const QJsonObject& line, qsizetype index) {
        return _purchaseLineFromMap(line, purchase.purchaseId, index);
      });
  // This is the purchase's own figure. It is not summed from the lines, each of which has a
  // separate paid_amount.
  purchase.paidAmount = reader.requiredNumber(u"paid_amount"_s);
  readLifecycle(reader, purchase);
  readActors(reader, purchase);
  return purchase;
}

QJsonObject TradeCloudRows::_purchaseLineToMap(const PurchaseLine& line) {
  QJsonObject row;
  row.insert(u"line_id"_s, line.lineId);
  row.insert(u"product"_s, line.product);
  row.insert(u"category"_s, line.category);
  row.insert(u"quantity"_s, line.quantity);
  row.insert(u"price"_s, line.price);
  row.insert(u"sale_price"_s, line.salePrice);
  row.insert(u"paid_amount"_s, line.paidAmount);
  row.insert(u"add_to_inventory"_s, line.addToInventory);
  row.insert(u"is_saved"_s, line.isSaved);
  row.insert(u"deleted"_s, line.deleted);
  row.insert(u"synced_to_inventory"_s, line.syncedToInventory);
  row.insert(u"date_time"_s, dateValue(line.dateTime));
  writeActors(row, line);
  return row;
}

// The values are gathered in a PurchaseLineFields first because the PurchaseLine is constructed
// from the whole set at once. Everything, the actor columns included, has to be filled in before
// the last statement.
PurchaseLine TradeCloudRows::_purchaseLineFromMap(const QJsonObject& row, const QString& purchaseId,
                                                  qsizetype index) {
  const CloudRowReader reader(u"PurchaseLine"_s, row, u"line_id"_s);
  PurchaseLineFields fields;
  fields.lineId = reader.text(u"line_id"_s, {});
  // A blank id is replaced by one built from the purchase id and the line's position. Lines
  // without an id therefore depend on keeping their order: dropping an earlier one from the list
  // would shift the ids of those after it.
  if (fields.lineId.trimmed().isEmpty()) {
    fields.lineId = embeddedKey(u"purchases"_s, u"lines"_s, purchaseId, index);
  }
  fields.product = reader.text(u"product"_s, {});
  fields.category = reader.text(u"category"_s, {});
  fields.quantity = reader.requiredNumber(u"quantity"_s);
  fields.price = reader.requiredNumber(u"price"_s);
  fields.salePrice = reader.number(u"sale_price"_s, 0);
  fields.paidAmount = reader.requiredNumber(u"paid_amount"_s);
  // This must be read before add_to_inventory, which uses it as its fallback. With
  // synced_to_inventory true and no add_to_inventory, both end up true; an explicit false for
  // add_to_inventory stays false; with neither column, both are false.
  fields.syncedToInventory = reader.boolean(u"synced_to_inventory"_s, false);
  fields.addToInventory = reader.boolean(u"add_to_inventory"_s, fields.syncedToInventory);
  fields.isSaved = reader.boolean(u"is_saved"_s, false);
  fields.deleted = reader.boolean(u"deleted"_s, false);
  fields.dateTime = dateOrOldest(reader, u"date_time"_s);
  readActors(reader, fields);
  // The fields are moved into the line, so they must not be used after this.
  return PurchaseLine(std::move(fields));
}

// ---------------------------------------------------------------- factory expenses

QJsonObject TradeCloudRows::_factoryExpenseToMap(const FactoryExpense& expense) {
  // No total is written here: the amounts of a factory expense are in the expense_value of its
  // lines.
  QJsonObject row;
  writeReview(row, expense);
  row.insert(u"factory_expense_id"_s, expense.factoryExpenseId);
  row.insert(u"owner_uid"_s, expense.ownerUid);
  row.insert(u"date"_s, dateValue(expense.date));
  row.insert(u"lines"_s, writeEmbedded(expense.lines, &_expenseLineToMap));
  writeLifecycle(row, expense);
  writeActors(row, expense);
  return row;
}

FactoryExpense TradeCloudRows::_factoryExpenseFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"FactoryExpense"_s, row, u"factory_expense_id"_s);
  FactoryExpense expense{.factoryExpenseId = reader.requiredText(u"factory_expense_id"_s)};
  readReview(reader, expense);
  expense.ownerUid = reader.requiredText(u"owner_uid"_s);
  expense.date = dateOrOldest(reader, u"date"_s);
  // Expense lines have no id column, so neither the expense id nor the position is passed on.
  expense.lines = readEmbedded(reader, row, u"lines"_s, [](const QJsonObject& line, qsizetype) {
    return _expenseLineFromMap(line);
  });
  readLifecycle(reader, expense);
  readActors(reader, expense);
  return expense;
}

QJsonObject TradeCloudRows::_expenseLineToMap(const ExpenseLine& line) {
  QJsonObject row;
  row.insert(u"name"_s, line.name);
  // An expense line without a value is sent as null, which keeps it apart from a line whose value
  // is 0.
  row.insert(u"expense_value"_s, line.expenseValue ? QJsonValue(*line.expenseValue) : QJsonValue());
  row.insert(u"is_saved"_s, line.isSaved);
  row.insert(u"deleted"_s, line.deleted);
  row.insert(u"date_time"_s, dateValue(line.dateTime));
  row.insert(u"linked_purchase_id"_s, line.linkedPurchaseId);
  row.insert(u"linked_purchase_product"_s, line.linkedPurchaseProduct);
  row.insert(u"linked_purchase_line_id"_s, line.linkedPurchaseLineId);
  writeActors(row, line);
  return row;
}

ExpenseLine TradeCloudRows::_expenseLineFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"ExpenseLine"_s, row, u"name"_s);
  ExpenseLine line;
  line.name = reader.text(u"name"_s, {});
  // A null and a missing column both leave the value unset. Without this check the fallback of 0
  // would turn a line with no value into an expense of 0, and writing it again would then send 0
  // in place of null.
  const QJsonValue value = row.value(u"expense_value"_s);
  if (!value.isNull() && !value.isUndefined())
    line.expenseValue = reader.number(u"expense_value"_s, 0);
  line.isSaved = reader.boolean(u"is_saved"_s, false);
  line.deleted = reader.boolean(u"deleted"_s, false);
  line.dateTime = dateOrOldest(reader, u"date_time"_s);
  // The link to a purchase is copied as text, without looking up the purchase or its line. Missing
  // parts stay empty.
  line.linkedPurchaseId = reader.text(u"linked_purchase_id"_s, {});
  line.linkedPurchaseProduct = reader.text(u"linked_purchase_product"_s, {});
  line.linkedPurchaseLineId = reader.text(u"linked_purchase_line_id"_s, {});
  readActors(reader, line);
  return line;
}
