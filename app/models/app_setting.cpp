#include "models/app_setting.h"

const db::Schema<AppSetting>& AppSetting::schema() {
  static const auto schema = db::Schema<AppSetting>(QStringLiteral("AppSetting"))
                                 .localId(&AppSetting::id)
                                 .text(QStringLiteral("key"), &AppSetting::key)
                                 .text(QStringLiteral("value"), &AppSetting::value)
                                 .key(QStringLiteral("key"));
  return schema;
}

namespace AppSettingKeys {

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

namespace AppSettingByIndex {

std::optional<AppSetting> getByKey(db::Collection<AppSetting>& settings, const QString& key) {
  return settings.getByKey(key);
}

qint64 putByKey(db::Collection<AppSetting>& settings, AppSetting& setting) {
  return settings.putByKey(setting);
}

QList<qint64> putAllByKey(db::Collection<AppSetting>& settings, QList<AppSetting>& list) {
  return settings.putAllByKey(list);
}

bool deleteByKey(db::Collection<AppSetting>& settings, const QString& key) {
  return settings.filter().equalTo(QStringLiteral("key"), key).deleteAll() > 0;
}

}  // namespace AppSettingByIndex

namespace AppSettingQueryFilter {

db::Query<AppSetting>& keyStartsWith(db::Query<AppSetting>& query, const QString& prefix) {
  return query.startsWith(QStringLiteral("key"), prefix);
}

}  // namespace AppSettingQueryFilter
