/*
 * Defines how a key-value setting maps to its stored columns, lists the setting names kept per
 * owner, and offers a key-prefix condition for queries. The schema and the name list are each
 * built on first use and then shared by reference for the rest of the run.
 */
#include "models/app_setting.h"

const db::Schema<AppSetting>& AppSetting::schema() {
  // The key is the `key` text rather than the local id, so a setting is identified by its name.
  static const auto schema = db::Schema<AppSetting>(QStringLiteral("AppSetting"))
                                 .localId(&AppSetting::id)
                                 .text(QStringLiteral("key"), &AppSetting::key)
                                 .text(QStringLiteral("value"), &AppSetting::value)
                                 .key(QStringLiteral("key"));
  return schema;
}

namespace AppSettingKeys {

// Nothing ties this list to the constants in the header, so a new per-owner name has to be added
// here by hand. App-wide keys such as "offline_mode" and prefixes such as "sync_last_at_" stay
// out. Being listed does not mean being synced: appLockRecoveryIterations is here although it is
// device-local.
const QStringList& perOwnerNames() {
  static const QStringList names = {purchaseAddToInventory,
                                    independentSales,
                                    salesAgents,
                                    saleRetailMultiRow,
                                    saleRetailQuickSell,
                                    defaultSaleTab,
                                    ledgerViewMode,
                                    inventoryLedgerViewMode,
                                    appName,
                                    englishFont,
                                    urduFont,
                                    taxEnabled,
                                    taxPercentage,
                                    taxRegistrationNumber,
                                    stampUrl,
                                    stampCloudUrl,
                                    appLockEnabled,
                                    appLockTimeout,
                                    appLockHash,
                                    appLockSalt,
                                    appLockKdf,
                                    appLockIterations,
                                    appLockUpdatedAt,
                                    appLockRecoveryHash,
                                    appLockRecoverySalt,
                                    appLockRecoveryIterations,
                                    appLockFailedAttempts,
                                    appLockCooldownUntil,
                                    customerItemPricesBackfilled,
                                    settingsLocalUpdatedAt};
  return names;
}

}  // namespace AppSettingKeys

namespace AppSettingQueryFilter {

// The column name must match the one declared in schema(). The condition goes onto the caller's
// own query, and the returned reference lets further calls be chained.
db::Query<AppSetting>& keyStartsWith(db::Query<AppSetting>& query, const QString& prefix) {
  return query.startsWith(QStringLiteral("key"), prefix);
}

}  // namespace AppSettingQueryFilter
