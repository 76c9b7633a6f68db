#pragma once
// One key-value setting of the local store. App-wide keys are used as given; per-owner keys
// carry the owner uid (see LocalStorageService::saveUserSetting).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct AppSetting {
  qint64 id = db::kAutoIncrement;
  QString key;
  QString value;

  static const db::Schema<AppSetting>& schema();
  friend bool operator==(const AppSetting&, const AppSetting&) = default;
};

// The keys of the system's settings. App-wide keys are used as they are; the keys that carry
// an owner are built from a prefix; per-owner names go through the per-owner key form.
namespace AppSettingKeys {
inline const QString offlineMode = QStringLiteral("offline_mode");
inline const QString offlineOwnerUid = QStringLiteral("offline_owner_uid");
inline const QString offlineUserId = QStringLiteral("offline_user_id");
inline const QString localUid = QStringLiteral("local_uid");
inline const QString qrSession = QStringLiteral("qr_session_v1");  // secure store
inline const QString businessMutationDeviceId = QStringLiteral("business_mutation_device_id");
inline const QString businessMutationDeviceName = QStringLiteral("business_mutation_device_name");
// Secure store: "otp_plaintext_latest_" + owner, and "otp_plaintext_" + owner + "_" + token id.
inline const QString otpPlaintextPrefix = QStringLiteral("otp_plaintext_");
inline const QString otpPlaintextLatestPrefix = QStringLiteral("otp_plaintext_latest_");
inline const QString syncLastAtPrefix = QStringLiteral("sync_last_at_");
inline const QString syncBaselineDonePrefix = QStringLiteral("sync_baseline_done_");
inline const QString pendingCloudResetAtPrefix = QStringLiteral("pending_cloud_reset_at_");

// Names stored per owner (or bare while no owner is bound).
inline const QString purchaseAddToInventory = QStringLiteral("purchase_add_to_inventory");
inline const QString independentSales = QStringLiteral("independent_sales");
inline const QString salesAgents = QStringLiteral("sales_agents");
inline const QString saleRetailMultiRow = QStringLiteral("sale_retail_multi_row");
inline const QString saleRetailQuickSell = QStringLiteral("sale_retail_quick_sell");
inline const QString defaultSaleTab = QStringLiteral("default_sale_tab");
inline const QString ledgerViewMode = QStringLiteral("ledger_view_mode");
inline const QString inventoryLedgerViewMode = QStringLiteral("inventory_ledger_view_mode");
inline const QString appName = QStringLiteral("app_name");
inline const QString englishFont = QStringLiteral("english_font");
inline const QString urduFont = QStringLiteral("urdu_font");
inline const QString taxEnabled = QStringLiteral("tax_enabled");
inline const QString taxPercentage = QStringLiteral("tax_percentage");
inline const QString taxRegistrationNumber = QStringLiteral("tax_registration_number");
inline const QString stampUrl = QStringLiteral("stamp_url");
inline const QString stampCloudUrl = QStringLiteral("stamp_cloud_url");
inline const QString appLockEnabled = QStringLiteral("app_lock_enabled");
inline const QString appLockTimeout = QStringLiteral("app_lock_timeout");
inline const QString appLockHash = QStringLiteral("app_lock_hash");
inline const QString appLockSalt = QStringLiteral("app_lock_salt");
inline const QString appLockKdf = QStringLiteral("app_lock_kdf");
inline const QString appLockIterations = QStringLiteral("app_lock_iterations");
inline const QString appLockUpdatedAt = QStringLiteral("app_lock_updated_at");
inline const QString appLockRecoveryHash = QStringLiteral("app_lock_recovery_hash");
inline const QString appLockRecoverySalt = QStringLiteral("app_lock_recovery_salt");
// Device-local: never pushed to or pulled from the cloud row.
inline const QString appLockRecoveryIterations = QStringLiteral("app_lock_recovery_iterations");
inline const QString appLockFailedAttempts = QStringLiteral("app_lock_failed_attempts");
inline const QString appLockCooldownUntil = QStringLiteral("app_lock_cooldown_until");
inline const QString customerItemPricesBackfilled =
    QStringLiteral("customer_item_prices_backfilled");
inline const QString settingsLocalUpdatedAt = QStringLiteral("settings_local_updated_at");

// Every name that is stored in the per-owner form.
const QStringList& perOwnerNames();
// Booleans are stored as "true" and "false"; only the exact text "true" reads as true.
inline QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline bool isTrueText(const std::optional<QString>& value) {
  return value && *value == QStringLiteral("true");
}
}  // namespace AppSettingKeys

namespace AppSettingQueryFilter {
// Exact, case-sensitive prefix of the key ("_" and "%" are plain characters here).
db::Query<AppSetting>& keyStartsWith(db::Query<AppSetting>& query, const QString& prefix);
}  // namespace AppSettingQueryFilter
