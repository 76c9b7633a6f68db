#pragma once
// Opens the one local database of the process with all of its collections and keeps it open
// for the life of the process.

#include <QString>
#include <QStringList>
#include <memory>

#include "db/collection.h"
#include "db/database.h"
#include "models/app_setting.h"
#include "models/app_user.h"
#include "models/business_mutation_outbox.h"
#include "models/cached_permissions.h"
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
#include "models/permission.h"
#include "models/purchase.h"
#include "models/qr_login_token.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"
#include "models/user_permission_override.h"

// The open database and its collections, opened in the order declared.
class LocalDatabase {
 public:
  explicit LocalDatabase(std::unique_ptr<db::Database> database);
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  db::Database& database() { return *database_; }
  // Runs `work` in one write transaction (a savepoint when one is already open).
  template <class Work>
  decltype(auto) write(Work&& work) {
    return database_->write(std::forward<Work>(work));
  }

  // The collection names in opening order.
  static QStringList collectionNames();

  db::Collection<AppSetting>& appSettings() { return appSettings_; }
  db::Collection<Item>& items() { return items_; }
  db::Collection<ItemEditHistory>& itemEditHistorys() { return itemEditHistorys_; }
  db::Collection<Party>& partys() { return partys_; }
  db::Collection<Customer>& customers() { return customers_; }
  db::Collection<Purchase>& purchases() { return purchases_; }
  db::Collection<Payment>& payments() { return payments_; }
  db::Collection<Sale>& sales() { return sales_; }
  db::Collection<FactoryExpense>& factoryExpenses() { return factoryExpenses_; }
  db::Collection<CustomerPaymentEntry>& customerPaymentEntrys() { return customerPaymentEntrys_; }
  db::Collection<PartyBalanceEntry>& partyBalanceEntrys() { return partyBalanceEntrys_; }
  db::Collection<Employee>& employees() { return employees_; }
  db::Collection<AttendanceRecord>& attendanceRecords() { return attendanceRecords_; }
  db::Collection<EmployeeSalaryMonth>& employeeSalaryMonths() { return employeeSalaryMonths_; }
  db::Collection<StockBatch>& stockBatchs() { return stockBatchs_; }
  db::Collection<StockMovement>& stockMovements() { return stockMovements_; }
  db::Collection<CustomerItemPrice>& customerItemPrices() { return customerItemPrices_; }
  db::Collection<BusinessMutationOutbox>& businessMutationOutboxs() {
    return businessMutationOutboxs_;
  }
  db::Collection<Permission>& permissions() { return permissions_; }
  db::Collection<Role>& roles() { return roles_; }
  db::Collection<RolePermission>& rolePermissions() { return rolePermissions_; }
  db::Collection<UserPermissionOverride>& userPermissionOverrides() {
    return userPermissionOverrides_;
  }
  db::Collection<AppUser>& appUsers() { return appUsers_; }
  db::Collection<CachedPermissions>& cachedPermissions() { return cachedPermissions_; }
  db::Collection<QRLoginToken>& qRLoginTokens() { return qRLoginTokens_; }

  // Closes the file and deletes it; for tests that need a fresh store.
  void closeAndDelete() { database_->closeAndDelete(); }

 private:
  std::unique_ptr<db::Database> database_;
  db::Collection<AppSetting> appSettings_;
  db::Collection<Item> items_;
  db::Collection<ItemEditHistory> itemEditHistorys_;
  db::Collection<Party> partys_;
  db::Collection<Customer> customers_;
  db::Collection<Purchase> purchases_;
  db::Collection<Payment> payments_;
  db::Collection<Sale> sales_;
  db::Collection<FactoryExpense> factoryExpenses_;
  db::Collection<CustomerPaymentEntry> customerPaymentEntrys_;
  db::Collection<PartyBalanceEntry> partyBalanceEntrys_;
  db::Collection<Employee> employees_;
  db::Collection<AttendanceRecord> attendanceRecords_;
  db::Collection<EmployeeSalaryMonth> employeeSalaryMonths_;
  db::Collection<StockBatch> stockBatchs_;
  db::Collection<StockMovement> stockMovements_;
  db::Collection<CustomerItemPrice> customerItemPrices_;
  db::Collection<BusinessMutationOutbox> businessMutationOutboxs_;
  db::Collection<Permission> permissions_;
  db::Collection<Role> roles_;
  db::Collection<RolePermission> rolePermissions_;
  db::Collection<UserPermissionOverride> userPermissionOverrides_;
  db::Collection<AppUser> appUsers_;
  db::Collection<CachedPermissions> cachedPermissions_;
  db::Collection<QRLoginToken> qRLoginTokens_;
};

class LocalDatabaseService {
 public:
  static constexpr qint64 kMaxSizeBytes = qint64(1024) * 1024 * 1024;

  static LocalDatabaseService& instance();

  // The kept handle; on the first call opens "quorvane" in the application-support directory.
  // A failed open keeps nothing, so a later call tries again.
  LocalDatabase& open();
  bool isOpen() const { return handle_ != nullptr; }

  // Closes and deletes the database file and forgets the handle. Tests only.
  void resetForTests();

 private:
  LocalDatabaseService() = default;
  std::unique_ptr<LocalDatabase> handle_;
};
