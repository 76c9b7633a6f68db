#pragma once
// Opens the one local database of the process with all of its collections and keeps it open
// for the life of the process.

#include <QString>
#include <QStringList>
#include <memory>
#include <tuple>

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

// Every stored kind, in opening order. This is the one list of the store's collections: opening,
// the format upgrade, the wipe and moving an owner's rows all go through it.
template <class... Kind>
struct StoredKinds {
  using Collections = std::tuple<std::unique_ptr<db::Collection<Kind>>...>;
  // The elements of a braced list are made in order, so the tables are created in list order.
  static Collections open(db::Database& database) {
    return Collections{std::make_unique<db::Collection<Kind>>(database)...};
  }
  static QStringList names() { return {Kind::schema().name()...}; }
};
using LocalKinds =
    StoredKinds<AppSetting, Item, ItemEditHistory, Party, Customer, Purchase, Payment, Sale,
                FactoryExpense, CustomerPaymentEntry, PartyBalanceEntry, Employee, AttendanceRecord,
                EmployeeSalaryMonth, StockBatch, StockMovement, CustomerItemPrice,
                BusinessMutationOutbox, Permission, Role, RolePermission, UserPermissionOverride,
                AppUser, CachedPermissions, QRLoginToken>;

// The open database and its collections, opened in the order of LocalKinds.
class LocalDatabase {
 public:
  using Collections = LocalKinds::Collections;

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
  static QStringList collectionNames() { return LocalKinds::names(); }

  // Calls `visit` with every collection, in opening order.
  template <class Visit>
  void forEachCollection(Visit&& visit) {
    std::apply([&](auto&... collection) { (visit(*collection), ...); }, collections_);
  }

  db::Collection<AppSetting>& appSettings() {
    return *std::get<std::unique_ptr<db::Collection<AppSetting>>>(collections_);
  }
  db::Collection<Item>& items() {
    return *std::get<std::unique_ptr<db::Collection<Item>>>(collections_);
  }
  db::Collection<ItemEditHistory>& itemEditHistorys() {
    return *std::get<std::unique_ptr<db::Collection<ItemEditHistory>>>(collections_);
  }
  db::Collection<Party>& partys() {
    return *std::get<std::unique_ptr<db::Collection<Party>>>(collections_);
  }
  db::Collection<Customer>& customers() {
    return *std::get<std::unique_ptr<db::Collection<Customer>>>(collections_);
  }
  db::Collection<Purchase>& purchases() {
    return *std::get<std::unique_ptr<db::Collection<Purchase>>>(collections_);
  }
  db::Collection<Payment>& payments() {
    return *std::get<std::unique_ptr<db::Collection<Payment>>>(collections_);
  }
  db::Collection<Sale>& sales() {
    return *std::get<std::unique_ptr<db::Collection<Sale>>>(collections_);
  }
  db::Collection<FactoryExpense>& factoryExpenses() {
    return *std::get<std::unique_ptr<db::Collection<FactoryExpense>>>(collections_);
  }
  db::Collection<CustomerPaymentEntry>& customerPaymentEntrys() {
    return *std::get<std::unique_ptr<db::Collection<CustomerPaymentEntry>>>(collections_);
  }
  db::Collection<PartyBalanceEntry>& partyBalanceEntrys() {
    return *std::get<std::unique_ptr<db::Collection<PartyBalanceEntry>>>(collections_);
  }
  db::Collection<Employee>& employees() {
    return *std::get<std::unique_ptr<db::Collection<Employee>>>(collections_);
  }
  db::Collection<AttendanceRecord>& attendanceRecords() {
    return *std::get<std::unique_ptr<db::Collection<AttendanceRecord>>>(collections_);
  }
  db::Collection<EmployeeSalaryMonth>& employeeSalaryMonths() {
    return *std::get<std::unique_ptr<db::Collection<EmployeeSalaryMonth>>>(collections_);
  }
  db::Collection<StockBatch>& stockBatchs() {
    return *std::get<std::unique_ptr<db::Collection<StockBatch>>>(collections_);
  }
  db::Collection<StockMovement>& stockMovements() {
    return *std::get<std::unique_ptr<db::Collection<StockMovement>>>(collections_);
  }
  db::Collection<CustomerItemPrice>& customerItemPrices() {
    return *std::get<std::unique_ptr<db::Collection<CustomerItemPrice>>>(collections_);
  }
  db::Collection<BusinessMutationOutbox>& businessMutationOutboxs() {
    return *std::get<std::unique_ptr<db::Collection<BusinessMutationOutbox>>>(collections_);
  }
  db::Collection<Permission>& permissions() {
    return *std::get<std::unique_ptr<db::Collection<Permission>>>(collections_);
  }
  db::Collection<Role>& roles() {
    return *std::get<std::unique_ptr<db::Collection<Role>>>(collections_);
  }
  db::Collection<RolePermission>& rolePermissions() {
    return *std::get<std::unique_ptr<db::Collection<RolePermission>>>(collections_);
  }
  db::Collection<UserPermissionOverride>& userPermissionOverrides() {
    return *std::get<std::unique_ptr<db::Collection<UserPermissionOverride>>>(collections_);
  }
  db::Collection<AppUser>& appUsers() {
    return *std::get<std::unique_ptr<db::Collection<AppUser>>>(collections_);
  }
  db::Collection<CachedPermissions>& cachedPermissions() {
    return *std::get<std::unique_ptr<db::Collection<CachedPermissions>>>(collections_);
  }
  db::Collection<QRLoginToken>& qRLoginTokens() {
    return *std::get<std::unique_ptr<db::Collection<QRLoginToken>>>(collections_);
  }

  // Closes the file and deletes it; for tests that need a fresh store.
  void closeAndDelete() { database_->closeAndDelete(); }

 private:
  std::unique_ptr<db::Database> database_;
  Collections collections_;
};

class LocalDatabaseService {
 public:
  static constexpr qint64 kMaxSizeBytes = qint64(1024) * 1024 * 1024;

  static LocalDatabaseService& instance();

  // The kept handle; on the first call opens "quorvane" in the application-support directory.
  // A failed open keeps nothing, so a later call tries again.
  LocalDatabase& open();
  bool isOpen() const { return handle_ != nullptr; }
  // A database of its own, "quorvane" in `folder` (created when missing), opened as the kept
  // one is; the caller owns it. For stores that live beside the program's one.
  static std::unique_ptr<LocalDatabase> openIn(const QString& folder);

  // Closes and deletes the database file and forgets the handle. Tests only.
  void resetForTests();
  // The size ceiling of every store opened after the call, in place of kMaxSizeBytes.
  // Benchmarks only, for books larger than the program allows; the program never calls it.
  static void setMaxSizeBytesForBenchmarks(qint64 bytes);

 private:
  LocalDatabaseService() = default;
  std::unique_ptr<LocalDatabase> handle_;
};
