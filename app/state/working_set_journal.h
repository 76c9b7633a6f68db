#pragma once
// The undo record of one write that touches only a few held records: each record as it was
// before its first change, the list lengths to cut back to, and the customer totals of the keys
// it moved. A failed sale save restores exactly these, so its cost follows the records it
// touched and not the size of the book (a whole-set copy would copy every held sale).

#include <QHash>
#include <QString>
#include <optional>

#include "models/customer_item_price.h"
#include "models/item.h"
#include "models/stock_batch.h"
#include "state/customer_running_totals.h"

struct WorkingSet;

class WorkingSetJournal {
 public:
  explicit WorkingSetJournal(const WorkingSet& ws);

  // Each keeps the record as it is now, unless it was kept already or was appended by this
  // write (appended records are cut off instead).
  void keepBatch(const WorkingSet& ws, qsizetype position);
  void keepItem(const WorkingSet& ws, qsizetype position);
  void keepSale(const WorkingSet& ws, qsizetype position);
  void keepCustomerPayment(const WorkingSet& ws, qsizetype position);
  // The held price with that id (if any) and the price-map entry under `mapKey`.
  void keepPrice(const WorkingSet& ws, const QString& priceId, const QString& mapKey);
  void keepCustomerTotals(const WorkingSet& ws, const QString& customerKey);

  void restore(WorkingSet& ws) const;

 private:
  qsizetype batchCount_;
  qsizetype itemCount_;
  qsizetype saleCount_;
  qsizetype movementCount_;
  qsizetype priceCount_;
  qsizetype customerPaymentCount_;
  QHash<qsizetype, StockBatch> batches_;
  QHash<qsizetype, Item> items_;
  QHash<qsizetype, Sale> sales_;
  QHash<qsizetype, CustomerPayment> customerPayments_;
  QHash<qsizetype, CustomerItemPrice> prices_;
  QHash<QString, std::optional<CustomerItemPrice>> priceMapEntries_;
  QHash<QString, std::optional<CustomerSums>> totals_;
};
