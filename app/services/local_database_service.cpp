#include "services/local_database_service.h"

#include "db/format_upgrade.h"

namespace {
const QString kInstanceName = QStringLiteral("quorvane");
}

LocalDatabase::LocalDatabase(std::unique_ptr<db::Database> database)
    : database_(std::move(database)),
      appSettings_(*database_, AppSetting::schema()),
      items_(*database_, Item::schema()),
      itemEditHistorys_(*database_, ItemEditHistory::schema()),
      partys_(*database_, Party::schema()),
      customers_(*database_, Customer::schema()),
      purchases_(*database_, Purchase::schema()),
      payments_(*database_, Payment::schema()),
      sales_(*database_, Sale::schema()),
      factoryExpenses_(*database_, FactoryExpense::schema()),
      customerPaymentEntrys_(*database_, CustomerPaymentEntry::schema()),
      partyBalanceEntrys_(*database_, PartyBalanceEntry::schema()),
      employees_(*database_, Employee::schema()),
      attendanceRecords_(*database_, AttendanceRecord::schema()),
      employeeSalaryMonths_(*database_, EmployeeSalaryMonth::schema()),
      stockBatchs_(*database_, StockBatch::schema()),
      stockMovements_(*database_, StockMovement::schema()),
      customerItemPrices_(*database_, CustomerItemPrice::schema()),
      businessMutationOutboxs_(*database_, BusinessMutationOutbox::schema()),
      permissions_(*database_, Permission::schema()),
      roles_(*database_, Role::schema()),
      rolePermissions_(*database_, RolePermission::schema()),
      userPermissionOverrides_(*database_, UserPermissionOverride::schema()),
      appUsers_(*database_, AppUser::schema()),
      cachedPermissions_(*database_, CachedPermissions::schema()),
      qRLoginTokens_(*database_, QRLoginToken::schema()) {
  // A file written by an older version is brought to today's stored form before first use.
  db::upgradeFormat(*database_, {&appSettings_,        &items_,
                                 &itemEditHistorys_,   &partys_,
                                 &customers_,          &purchases_,
                                 &payments_,           &sales_,
                                 &factoryExpenses_,    &customerPaymentEntrys_,
                                 &partyBalanceEntrys_, &employees_,
                                 &attendanceRecords_,  &employeeSalaryMonths_,
                                 &stockBatchs_,        &stockMovements_,
                                 &customerItemPrices_, &businessMutationOutboxs_,
                                 &permissions_,        &roles_,
                                 &rolePermissions_,    &userPermissionOverrides_,
                                 &appUsers_,           &cachedPermissions_,
                                 &qRLoginTokens_});
}

QStringList LocalDatabase::collectionNames() {
  return {QStringLiteral("AppSetting"),        QStringLiteral("Item"),
          QStringLiteral("ItemEditHistory"),   QStringLiteral("Party"),
          QStringLiteral("Customer"),          QStringLiteral("Purchase"),
          QStringLiteral("Payment"),           QStringLiteral("Sale"),
          QStringLiteral("FactoryExpense"),    QStringLiteral("CustomerPaymentEntry"),
          QStringLiteral("PartyBalanceEntry"), QStringLiteral("Employee"),
          QStringLiteral("AttendanceRecord"),  QStringLiteral("EmployeeSalaryMonth"),
          QStringLiteral("StockBatch"),        QStringLiteral("StockMovement"),
          QStringLiteral("CustomerItemPrice"), QStringLiteral("BusinessMutationOutbox"),
          QStringLiteral("Permission"),        QStringLiteral("Role"),
          QStringLiteral("RolePermission"),    QStringLiteral("UserPermissionOverride"),
          QStringLiteral("AppUser"),           QStringLiteral("CachedPermissions"),
          QStringLiteral("QRLoginToken")};
}

LocalDatabaseService& LocalDatabaseService::instance() {
  static LocalDatabaseService service;
  return service;
}

LocalDatabase& LocalDatabaseService::open() {
  if (handle_) return *handle_;
  db::OpenOptions options;
  options.relaxedDurability = true;
  options.maxSizeBytes = kMaxSizeBytes;
  auto database = db::Database::open(db::Database::defaultDirectory(), kInstanceName, options);
  handle_ = std::make_unique<LocalDatabase>(std::move(database));
  return *handle_;
}

void LocalDatabaseService::resetForTests() {
  if (!handle_) return;
  handle_->closeAndDelete();
  handle_.reset();
}
