#pragma once
// A sale document with its lines, the payments taken with it and the totals derived from them.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"
#include "models/customer_payment.h"
#include "models/stock_batch_allocation.h"

// One item sold within a sale. Its totals ignore `deleted`, `isSaved` and `nonInventory`:
// the sale decides which lines count.
struct SaleLine {
  QString itemName;
  QString category;
  double quantity = 0;
  double rate = 0;
  bool isSaved = false;
  bool isLoan = false;
  bool deleted = false;
  double taxPercentage = 0;
  bool nonInventory = false;
  DateTime dateTime = DateTime::defaultNow();
  QString itemId;
  QList<StockBatchAllocation> stockBatchAllocations;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  double total() const { return quantity * rate; }
  double totalWithTax() const;
  double totalCogs() const;
  bool hasBatchAllocations() const { return !stockBatchAllocations.isEmpty(); }

  static const db::Schema<SaleLine>& schema();
  friend bool operator==(const SaleLine&, const SaleLine&) = default;
};

struct Sale {
  qint64 id = db::kAutoIncrement;
  QString saleId = defaultKey();
  QString ownerUid;
  qint64 receiptNo = 0;
  DateTime date;
  double taxPercentage = 0;
  double taxAmount = 0;
  QString taxRegistrationNumber;
  QString customerName;
  // A customer's key, or "RETAIL" for a retail sale that names no customer.
  OptionalText customerId;
  QString phone;
  QList<SaleLine> lines;
  QList<CustomerPayment> payments;
  bool stockApplied = false;
  bool cloudStockApplied = false;
  double pendingBalance = 0;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  double total() const;
  double totalWithTax() const;
  // Deleted lines count here: a deleted line whose stock was not given back still cost it.
  double totalCogs() const;
  double grossProfit() const { return total() - totalCogs(); }
  double profitMarginPercent() const;
  bool hasCompleteBatchData() const;
  QString batchSummary() const;

  static const db::Schema<Sale>& schema();
  friend bool operator==(const Sale&, const Sale&) = default;
};
