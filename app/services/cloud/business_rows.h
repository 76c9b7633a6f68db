/*
 * Groups business records of sixteen kinds so that one value can carry a whole batch, such as the
 * delta a code-login device sends.
 */
#pragma once
// One list per business table, in the order a sync run pulls and merges them.

#include <QList>

#include "models/customer.h"
#include "models/customer_item_price.h"
#include "models/customer_payment_entry.h"
#include "models/employee/attendance_record.h"
#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"
#include "models/expense.h"
#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/party.h"
#include "models/party_balance_entry.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"

// A default-made value has every list empty, so a caller fills just the kinds it has. Copies are
// cheap, since a QList shares its data until one copy is changed.
struct BusinessRows {
  QList<Party> parties;
  QList<Customer> customers;
  QList<Item> items;
  QList<Purchase> purchases;
  QList<Sale> sales;
  QList<Payment> payments;
  QList<FactoryExpense> factoryExpenses;
  QList<CustomerPaymentEntry> customerPaymentEntries;
  QList<Employee> employees;
  QList<AttendanceRecord> attendanceRecords;
  QList<EmployeeSalaryMonth> salaryMonths;
  QList<StockBatch> stockBatches;
  QList<StockMovement> stockMovements;
  QList<CustomerItemPrice> customerItemPrices;
  QList<ItemEditHistory> itemEditHistory;
  QList<PartyBalanceEntry> partyBalanceEntries;

  // Adds up the lists by name, so a new list must be added here too or its rows go uncounted. With
  // 2 sales, 1 payment and nothing else it gives 3.
  qsizetype rowCount() const {
    return parties.size() + customers.size() + items.size() + purchases.size() + sales.size() +
           payments.size() + factoryExpenses.size() + customerPaymentEntries.size() +
           employees.size() + attendanceRecords.size() + salaryMonths.size() + stockBatches.size() +
           stockMovements.size() + customerItemPrices.size() + itemEditHistory.size() +
           partyBalanceEntries.size();
  }
};
