#pragma once
// The undo record of one write: each held record as it was before its first change, the list
// lengths to cut back to, and the customer totals of the keys it moved. A failed write restores
// exactly these, so its cost follows the records it touched and not the size of the book (a
// whole-set copy shares every list with the working set, and the write's first change of a list
// then copies all of it: every held sale, batch or movement).
//
// The book-sized lists (sales, batches, movements, items, purchases, remembered prices, customer
// payments, item edit history) are journaled record by record: every change of a held record
// keeps it first. The other lists are few records each and are kept whole on request.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "models/customer_item_price.h"
#include "models/customer_payment.h"
#include "models/item.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"
#include "state/customer_running_totals.h"

struct WorkingSet;

class WorkingSetJournal {
 public:
  explicit WorkingSetJournal(const WorkingSet& ws);
  ~WorkingSetJournal();
  WorkingSetJournal(const WorkingSetJournal&) = delete;
  WorkingSetJournal& operator=(const WorkingSetJournal&) = delete;

  // Each keeps the record as it is now, unless it was kept already or was appended by this
  // write (appended records are cut off instead).
  void keepBatch(const WorkingSet& ws, qsizetype position);
  void keepItem(const WorkingSet& ws, qsizetype position);
  void keepSale(const WorkingSet& ws, qsizetype position);
  void keepMovement(const WorkingSet& ws, qsizetype position);
  void keepPurchase(const WorkingSet& ws, qsizetype position);
  void keepCustomerPayment(const WorkingSet& ws, qsizetype position);
  // The held price with that id (if any) and the price-map entry under `mapKey`.
  void keepPrice(const WorkingSet& ws, const QString& priceId, const QString& mapKey);
  void keepCustomerTotals(const WorkingSet& ws, const QString& customerKey);

  // The held batches and their indexes as they are now, for a step that may change any batch
  // (the stock service's whole-list operations). Costs a copy of the batches once that step
  // changes one; the first call of a write counts, and a batch kept one by one after it keeps
  // nothing more.
  void keepAllBatches(const WorkingSet& ws);
  // The lists that are not journaled record by record (parties, customers, expenses, staff,
  // balances, counters, customer totals), kept whole.
  void keepSmallLists(const WorkingSet& ws);
  // The whole working set, for a step that replaces it (a load inside a write). Nothing is kept
  // after it; a restore puts this set back and then undoes what was kept before it.
  void keepEverything(const WorkingSet& ws);

  void restore(WorkingSet& ws) const;

 private:
  struct AllBatches;

  qsizetype batchCount_;
  qsizetype itemCount_;
  qsizetype saleCount_;
  qsizetype movementCount_;
  qsizetype purchaseCount_;
  qsizetype priceCount_;
  qsizetype customerPaymentCount_;
  qsizetype itemEditCount_;
  QHash<qsizetype, StockBatch> batches_;
  QHash<qsizetype, Item> items_;
  QHash<qsizetype, Sale> sales_;
  QHash<qsizetype, StockMovement> movements_;
  QHash<qsizetype, Purchase> purchases_;
  QHash<qsizetype, CustomerPayment> customerPayments_;
  QHash<qsizetype, CustomerItemPrice> prices_;
  QHash<QString, std::optional<CustomerItemPrice>> priceMapEntries_;
  QHash<QString, std::optional<CustomerSums>> totals_;
  std::unique_ptr<AllBatches> allBatches_;
  std::unique_ptr<WorkingSet> smallLists_;
  std::unique_ptr<WorkingSet> everything_;
};
