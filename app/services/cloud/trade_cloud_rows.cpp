#include "services/cloud/trade_cloud_rows.h"

#include "core/latin1_text.h"
#include "services/cloud/cloud_row_columns.h"

using namespace CloudRowColumns;

namespace {

using Latin1Text::s;

}  // namespace

// ---------------------------------------------------------------- sales

QJsonObject TradeCloudRows::_saleToMap(const Sale& sale) {
  QJsonObject row;
  writeReview(row, sale);
  row.insert(s("sale_id"), sale.saleId);
  row.insert(s("owner_uid"), sale.ownerUid);
  row.insert(s("customer_id"), cloudTextValue(sale.customerId));
  row.insert(s("receipt_no"), sale.receiptNo);
  row.insert(s("date"), dateValue(sale.date));
  row.insert(s("customer_name"), sale.customerName);
  row.insert(s("phone"), sale.phone);
  row.insert(s("lines"), writeEmbedded(sale.lines, &TradeCloudRows::_saleLineToMap));
  row.insert(s("payments"), writeEmbedded(sale.payments, &TradeCloudRows::_customerPaymentToMap));
  row.insert(s("stock_applied"), sale.stockApplied);
  row.insert(s("cloud_stock_applied"), sale.cloudStockApplied);
  row.insert(s("pending_balance"), sale.pendingBalance);
  writeLifecycle(row, sale);
  row.insert(s("tax_percentage"), sale.taxPercentage);
  row.insert(s("tax_amount"), sale.taxAmount);
  row.insert(s("tax_registration_number"), sale.taxRegistrationNumber);
  writeActors(row, sale);
  return row;
}

Sale TradeCloudRows::_saleFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Sale"), row, s("sale_id"));
  Sale sale{.saleId = reader.requiredText(s("sale_id"))};
  readReview(reader, sale);
  sale.ownerUid = reader.requiredText(s("owner_uid"));
  sale.customerId = reader.optionalText(s("customer_id"));
  sale.receiptNo = reader.truncatedInteger(s("receipt_no"), 0);
  sale.date = dateOrOldest(reader, s("date"));
  sale.customerName = reader.text(s("customer_name"), {});
  sale.phone = reader.text(s("phone"), {});
  sale.lines = readEmbedded(reader, row, s("lines"), [](const QJsonObject& line, qsizetype) {
    return _saleLineFromMap(line);
  });
  sale.payments = readEmbedded(reader, row, s("payments"),
                               [&sale](const QJsonObject& payment, qsizetype index) {
                                 return _customerPaymentFromMap(payment, sale.saleId, index);
                               });
  sale.stockApplied = reader.boolean(s("stock_applied"), false);
  sale.cloudStockApplied = reader.boolean(s("cloud_stock_applied"), false);
  sale.pendingBalance = reader.requiredNumber(s("pending_balance"));
  readLifecycle(reader, sale);
  sale.taxPercentage = reader.number(s("tax_percentage"), 0);
  sale.taxAmount = reader.number(s("tax_amount"), 0);
  sale.taxRegistrationNumber = reader.text(s("tax_registration_number"), {});
  readActors(reader, sale);
  return sale;
}

QJsonObject TradeCloudRows::_saleLineToMap(const SaleLine& line) {
  QJsonObject row;
  row.insert(s("item_name"), line.itemName);
  row.insert(s("category"), line.category);
  row.insert(s("quantity"), line.quantity);
  row.insert(s("rate"), line.rate);
  row.insert(s("is_saved"), line.isSaved);
  row.insert(s("is_loan"), line.isLoan);
  row.insert(s("deleted"), line.deleted);
  row.insert(s("date_time"), dateValue(line.dateTime));
  row.insert(s("tax_percentage"), line.taxPercentage);
  row.insert(s("non_inventory"), line.nonInventory);
  row.insert(s("item_id"), line.itemId);
  row.insert(s("stock_batch_allocations"),
             writeEmbedded(line.stockBatchAllocations, &_stockBatchAllocationToMap));
  writeActors(row, line);
  return row;
}

SaleLine TradeCloudRows::_saleLineFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("SaleLine"), row, s("item_id"));
  SaleLine line;
  line.itemName = reader.text(s("item_name"), {});
  line.category = reader.text(s("category"), {});
  line.quantity = reader.requiredNumber(s("quantity"));
  line.rate = reader.number(s("rate"), 0);
  line.isSaved = reader.boolean(s("is_saved"), false);
  line.isLoan = reader.boolean(s("is_loan"), false);
  line.deleted = reader.boolean(s("deleted"), false);
  line.dateTime = dateOrOldest(reader, s("date_time"));
  line.taxPercentage = reader.number(s("tax_percentage"), 0);
  line.nonInventory = reader.boolean(s("non_inventory"), false);
  line.itemId = reader.text(s("item_id"), {});
  line.stockBatchAllocations = readEmbedded(reader, row, s("stock_batch_allocations"),
                                            [](const QJsonObject& allocation, qsizetype) {
                                              return _stockBatchAllocationFromMap(allocation);
                                            });
  readActors(reader, line);
  return line;
}

QJsonObject TradeCloudRows::_customerPaymentToMap(const CustomerPayment& payment) {
  QJsonObject row;
  writeReview(row, payment);
  row.insert(s("payment_id"), payment.paymentId);
  row.insert(s("customer_name"), payment.customerName);
  row.insert(s("customer_id"), cloudTextValue(payment.customerId));
  row.insert(s("date"), dateValue(payment.date));
  row.insert(s("amount"), payment.amount);
  row.insert(s("method"), payment.method);
  writeLifecycle(row, payment);
  writeActors(row, payment);
  return row;
}

CustomerPayment TradeCloudRows::_customerPaymentFromMap(const QJsonObject& row,
                                                        const QString& saleId, qsizetype index) {
  const CloudRowReader reader(s("CustomerPayment"), row, s("payment_id"));
  QString paymentId = reader.text(s("payment_id"), {});
  if (paymentId.trimmed().isEmpty())
    paymentId = embeddedKey(s("sales"), s("payments"), saleId, index);
  CustomerPayment payment{.paymentId = paymentId};
  readReview(reader, payment);
  payment.customerName = reader.text(s("customer_name"), {});
  payment.customerId = reader.optionalText(s("customer_id"));
  payment.date = dateOrOldest(reader, s("date"));
  payment.amount = reader.requiredNumber(s("amount"));
  payment.method = reader.text(s("method"), s("Cash"));
  readLifecycle(reader, payment);
  readActors(reader, payment);
  return payment;
}

QJsonObject TradeCloudRows::_stockBatchAllocationToMap(const StockBatchAllocation& allocation) {
  return QJsonObject{{s("movement_id"), allocation.movementId},
                     {s("batch_id"), allocation.batchId},
                     {s("quantity"), allocation.quantity},
                     {s("cost_price"), allocation.costPrice}};
}

StockBatchAllocation TradeCloudRows::_stockBatchAllocationFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("StockBatchAllocation"), row, s("batch_id"));
  StockBatchAllocation allocation;
  allocation.movementId = reader.text(s("movement_id"), {});
  allocation.batchId = reader.text(s("batch_id"), {});
  allocation.quantity = reader.number(s("quantity"), 0);
  allocation.costPrice = reader.number(s("cost_price"), 0);
  return allocation;
}

// ---------------------------------------------------------------- purchases

QJsonObject TradeCloudRows::_purchaseToMap(const Purchase& purchase) {
  QJsonObject row;
  writeReview(row, purchase);
  row.insert(s("purchase_id"), purchase.purchaseId);
  row.insert(s("owner_uid"), purchase.ownerUid);
  row.insert(s("party_id"), purchase.partyId);
  row.insert(s("receipt_no"), purchase.receiptNo);
  row.insert(s("date"), dateValue(purchase.date));
  row.insert(s("party_name"), purchase.partyName);
  row.insert(s("lines"), writeEmbedded(purchase.lines, &_purchaseLineToMap));
  row.insert(s("paid_amount"), purchase.paidAmount);
  writeLifecycle(row, purchase);
  writeActors(row, purchase);
  return row;
}

Purchase TradeCloudRows::_purchaseFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Purchase"), row, s("purchase_id"));
  Purchase purchase{.purchaseId = reader.requiredText(s("purchase_id"))};
  readReview(reader, purchase);
  purchase.ownerUid = reader.requiredText(s("owner_uid"));
  purchase.partyId = reader.text(s("party_id"), {});
  purchase.receiptNo = reader.truncatedInteger(s("receipt_no"), 0);
  purchase.date = dateOrOldest(reader, s("date"));
  purchase.partyName = reader.text(s("party_name"), {});
  purchase.lines =
      readEmbedded(reader, row, s("lines"), [&purchase](const QJsonObject& line, qsizetype index) {
        return _purchaseLineFromMap(line, purchase.purchaseId, index);
      });
  purchase.paidAmount = reader.requiredNumber(s("paid_amount"));
  readLifecycle(reader, purchase);
  readActors(reader, purchase);
  return purchase;
}

QJsonObject TradeCloudRows::_purchaseLineToMap(const PurchaseLine& line) {
  QJsonObject row;
  row.insert(s("line_id"), line.lineId);
  row.insert(s("product"), line.product);
  row.insert(s("category"), line.category);
  row.insert(s("quantity"), line.quantity);
  row.insert(s("price"), line.price);
  row.insert(s("sale_price"), line.salePrice);
  row.insert(s("paid_amount"), line.paidAmount);
  row.insert(s("add_to_inventory"), line.addToInventory);
  row.insert(s("is_saved"), line.isSaved);
  row.insert(s("deleted"), line.deleted);
  row.insert(s("synced_to_inventory"), line.syncedToInventory);
  row.insert(s("date_time"), dateValue(line.dateTime));
  writeActors(row, line);
  return row;
}

PurchaseLine TradeCloudRows::_purchaseLineFromMap(const QJsonObject& row, const QString& purchaseId,
                                                  qsizetype index) {
  const CloudRowReader reader(s("PurchaseLine"), row, s("line_id"));
  PurchaseLineFields fields;
  fields.lineId = reader.text(s("line_id"), {});
  if (fields.lineId.trimmed().isEmpty()) {
    fields.lineId = embeddedKey(s("purchases"), s("lines"), purchaseId, index);
  }
  fields.product = reader.text(s("product"), {});
  fields.category = reader.text(s("category"), {});
  fields.quantity = reader.requiredNumber(s("quantity"));
  fields.price = reader.requiredNumber(s("price"));
  fields.salePrice = reader.number(s("sale_price"), 0);
  fields.paidAmount = reader.requiredNumber(s("paid_amount"));
  fields.syncedToInventory = reader.boolean(s("synced_to_inventory"), false);
  fields.addToInventory = reader.boolean(s("add_to_inventory"), fields.syncedToInventory);
  fields.isSaved = reader.boolean(s("is_saved"), false);
  fields.deleted = reader.boolean(s("deleted"), false);
  fields.dateTime = dateOrOldest(reader, s("date_time"));
  readActors(reader, fields);
  return PurchaseLine(std::move(fields));
}

// ---------------------------------------------------------------- factory expenses

QJsonObject TradeCloudRows::_factoryExpenseToMap(const FactoryExpense& expense) {
  QJsonObject row;
  writeReview(row, expense);
  row.insert(s("factory_expense_id"), expense.factoryExpenseId);
  row.insert(s("owner_uid"), expense.ownerUid);
  row.insert(s("date"), dateValue(expense.date));
  row.insert(s("lines"), writeEmbedded(expense.lines, &_expenseLineToMap));
  writeLifecycle(row, expense);
  writeActors(row, expense);
  return row;
}

FactoryExpense TradeCloudRows::_factoryExpenseFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("FactoryExpense"), row, s("factory_expense_id"));
  FactoryExpense expense{.factoryExpenseId = reader.requiredText(s("factory_expense_id"))};
  readReview(reader, expense);
  expense.ownerUid = reader.requiredText(s("owner_uid"));
  expense.date = dateOrOldest(reader, s("date"));
  expense.lines = readEmbedded(reader, row, s("lines"), [](const QJsonObject& line, qsizetype) {
    return _expenseLineFromMap(line);
  });
  readLifecycle(reader, expense);
  readActors(reader, expense);
  return expense;
}

QJsonObject TradeCloudRows::_expenseLineToMap(const ExpenseLine& line) {
  QJsonObject row;
  row.insert(s("name"), line.name);
  row.insert(s("expense_value"), line.expenseValue ? QJsonValue(*line.expenseValue) : QJsonValue());
  row.insert(s("is_saved"), line.isSaved);
  row.insert(s("deleted"), line.deleted);
  row.insert(s("date_time"), dateValue(line.dateTime));
  row.insert(s("linked_purchase_id"), line.linkedPurchaseId);
  row.insert(s("linked_purchase_product"), line.linkedPurchaseProduct);
  row.insert(s("linked_purchase_line_id"), line.linkedPurchaseLineId);
  writeActors(row, line);
  return row;
}

ExpenseLine TradeCloudRows::_expenseLineFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("ExpenseLine"), row, s("name"));
  ExpenseLine line;
  line.name = reader.text(s("name"), {});
  const QJsonValue value = row.value(s("expense_value"));
  if (!value.isNull() && !value.isUndefined())
    line.expenseValue = reader.number(s("expense_value"), 0);
  line.isSaved = reader.boolean(s("is_saved"), false);
  line.deleted = reader.boolean(s("deleted"), false);
  line.dateTime = dateOrOldest(reader, s("date_time"));
  line.linkedPurchaseId = reader.text(s("linked_purchase_id"), {});
  line.linkedPurchaseProduct = reader.text(s("linked_purchase_product"), {});
  line.linkedPurchaseLineId = reader.text(s("linked_purchase_line_id"), {});
  readActors(reader, line);
  return line;
}
