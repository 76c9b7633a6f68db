#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "models/customer.h"
#include "models/customer_item_price.h"
#include "models/customer_payment.h"
#include "models/employee/attendance_record.h"
#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"
#include "models/expense.h"
#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/party.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"
#include "state/customer_running_totals.h"

// The held records. Every list is only appended to (deletions are soft), so an index from a
// key to a position stays valid until the next load replaces the lists.
struct WorkingSet {
  QList<Party> parties;
  QList<Purchase> purchases;
  QList<Payment> payments;
  QList<Sale> sales;
  QList<Item> items;
  QList<ItemEditHistory> itemEditHistory;
  QList<Customer> customers;
  QList<CustomerPayment> customerPayments;
  QList<FactoryExpense> factoryExpenses;
  QMap<QString, double> partyBalances;
  QList<StockBatch> stockBatches;
  QList<StockMovement> stockMovements;
  QList<CustomerItemPrice> customerItemPrices;
  QHash<QString, CustomerItemPrice> customerItemPriceMap;
  QList<Employee> employees;
  QList<AttendanceRecord> attendanceRecords;
  QList<EmployeeSalaryMonth> salaryMonths;
  qint64 nextSaleNo = 1;
  qint64 nextPaymentNo = 1;

  // Key to position; the first position wins where a key repeats.
  QHash<QString, qsizetype> itemById;
  QHash<QString, qsizetype> batchById;
  QHash<QString, qsizetype> movementById;
  // The positions of a purchase row's movements (its stock-ins and their reversals), by the
  // row's source id "<purchaseId>::<lineId>"; putMovement keeps it.
  QHash<QString, QList<qsizetype>> movementsByPurchaseRow;
  QHash<QString, qsizetype> priceById;
  QHash<QString, qsizetype> purchaseById;
  QHash<QString, qsizetype> saleById;
  QHash<QString, qsizetype> partyById;
  QHash<QString, qsizetype> customerById;
  // Item key to the positions of the items and batches whose name gives it.
  QHash<QString, QList<qsizetype>> itemsByKey;
  QHash<QString, QList<qsizetype>> batchesByKey;
  // Sale positions (ascending) by customer key and by receipt number, deleted sales included:
  // readers check the sale itself. putSale keeps them, so a held sale's customer id and
  // receipt number change only through it.
  QHash<QString, QList<qsizetype>> salesByCustomerKey;
  QHash<qint64, QList<qsizetype>> salesByReceiptNo;
  // Sale positions (ascending) by the item key of any line's item name, deleted lines and sales
  // included: the sales a stock write must look at for one item. Kept by putSale like the two
  // above; a line's item name changes only through it.
  QHash<QString, QList<qsizetype>> salesByItemKey;
  // What each customer key owes and paid; rebuilt on loads, adjusted by the sale writes.
  CustomerRunningTotals customerTotals;
  // Attendance positions by employee id and local calendar day, deleted records included
  // (readers check the record). appendAttendance keeps it; a record's day never changes.
  QHash<QString, QMap<QDate, QList<qsizetype>>> attendanceByEmployeeDay;

  void rebuildIndexes();
  void rebuildBatchIndexes();
  void rebuildSaleIndexes();
  void rebuildAttendanceIndex();
  void rebuildMovementIndexes();
  // Replaces the sale with the same key, or appends it; gives its position.
  qsizetype putSale(Sale sale);
  // Cuts off the last sale with its index entries (undo of an append).
  void dropLastSale();
  // Appends and indexes a record; prices go through AppState::_cacheCustomerItemPrices.
  void appendItem(Item item);
  void appendBatch(StockBatch batch);
  // Replaces the record with the same key, or appends it.
  void putMovement(StockMovement movement);
  // Cuts off the last movement with its index entries (undo of an append).
  void dropLastMovement();
  // The held movements of one purchase row, in list order.
  QList<StockMovement> purchaseRowMovements(const QString& purchaseId, const QString& lineId) const;
  void putPurchase(Purchase purchase);
  void appendParty(Party party);
  void appendCustomer(Customer customer);
  void appendAttendance(AttendanceRecord record);
  // The positions of the employee's records dated from `first` to `last`, in day order.
  QList<qsizetype> attendancePositions(const QString& employeeId, const QDate& first,
                                       const QDate& last) const;
};
