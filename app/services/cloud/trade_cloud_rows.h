#pragma once
// Cloud rows of the trade documents: sales with their lines, payments and batch allocations,
// purchases with their lines, factory expenses with their lines.

#include <QJsonObject>

#include "models/expense.h"
#include "models/purchase.h"
#include "models/sale.h"

struct TradeCloudRows {
  static QJsonObject _saleToMap(const Sale& sale);
  static Sale _saleFromMap(const QJsonObject& row);
  static QJsonObject _saleLineToMap(const SaleLine& line);
  static SaleLine _saleLineFromMap(const QJsonObject& row);
  static QJsonObject _customerPaymentToMap(const CustomerPayment& payment);
  // A payment row without "payment_id" is keyed by its sale and position, the same on every
  // device.
  static CustomerPayment _customerPaymentFromMap(const QJsonObject& row, const QString& saleId,
                                                 qsizetype index);
  static QJsonObject _stockBatchAllocationToMap(const StockBatchAllocation& allocation);
  static StockBatchAllocation _stockBatchAllocationFromMap(const QJsonObject& row);

  static QJsonObject _purchaseToMap(const Purchase& purchase);
  static Purchase _purchaseFromMap(const QJsonObject& row);
  static QJsonObject _purchaseLineToMap(const PurchaseLine& line);
  // A line row without a "line_id" is keyed by its purchase and position.
  static PurchaseLine _purchaseLineFromMap(const QJsonObject& row, const QString& purchaseId,
                                           qsizetype index);

  static QJsonObject _factoryExpenseToMap(const FactoryExpense& expense);
  static FactoryExpense _factoryExpenseFromMap(const QJsonObject& row);
  static QJsonObject _expenseLineToMap(const ExpenseLine& line);
  static ExpenseLine _expenseLineFromMap(const QJsonObject& row);
};
