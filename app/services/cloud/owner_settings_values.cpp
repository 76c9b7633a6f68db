/*
 * Builds the complete settings row of one owner from the values held in the struct, with the owner
 * id and the change time supplied by the caller.
 */
#include "services/cloud/owner_settings_values.h"

// The changedAt field is not read here, so the caller has to pick the time and pass it as
// updatedAt. It is converted to UTC before it becomes text, so that times from devices in
// different zones can be compared.
QJsonObject OwnerSettingsValues::toRow(const QString& ownerId, const DateTime& updatedAt) const {
  // Without an app-lock change the column is sent as an explicit null, so its key stays in the
  // row.
  return QJsonObject{
      {QStringLiteral("owner_uid"), ownerId},
      {QStringLiteral("app_name"), appName},
      {QStringLiteral("tax_enabled"), taxEnabled},
      {QStringLiteral("tax_percentage"), taxPercentage},
      {QStringLiteral("tax_registration_number"), taxRegistrationNumber},
      {QStringLiteral("stamp_url"), stampUrl},
      {QStringLiteral("purchase_add_to_inventory"), purchaseAddToInventory},
      {QStringLiteral("independent_sales"), independentSales},
      {QStringLiteral("sales_agents"), salesAgents},
      {QStringLiteral("inventory_ledger_view_mode"), inventoryLedgerViewMode},
      {QStringLiteral("default_sale_tab"), defaultSaleTab},
      {QStringLiteral("sale_retail_multi_row"), saleRetailMultiRow},
      {QStringLiteral("sale_retail_quick_sell"), saleRetailQuickSell},
      {QStringLiteral("english_font"), englishFont},
      {QStringLiteral("urdu_font"), urduFont},
      {QStringLiteral("app_lock_enabled"), appLockEnabled},
      {QStringLiteral("app_lock_timeout"), appLockTimeout},
      {QStringLiteral("app_lock_hash"), appLockHash},
      {QStringLiteral("app_lock_salt"), appLockSalt},
      {QStringLiteral("app_lock_kdf"), appLockKdf},
      {QStringLiteral("app_lock_iterations"), appLockIterations},
      {QStringLiteral("app_lock_updated_at"),
       appLockUpdatedAt ? QJsonValue(*appLockUpdatedAt) : QJsonValue()},
      {QStringLiteral("app_lock_recovery_hash"), appLockRecoveryHash},
      {QStringLiteral("app_lock_recovery_salt"), appLockRecoverySalt},
      {QStringLiteral("updated_at"), updatedAt.toUtc().toCloudText()},
  };
}
