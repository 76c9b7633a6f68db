#pragma once
// The owner's business settings as the "user_settings" row carries them (every column but the
// owner), with the time they last changed.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/date_time.h"

struct OwnerSettingsValues {
  QString appName;
  bool taxEnabled = false;
  double taxPercentage = 0;
  QString taxRegistrationNumber;
  QString stampUrl;
  bool purchaseAddToInventory = false;
  bool independentSales = false;
  bool salesAgents = false;
  QString inventoryLedgerViewMode;
  qint64 defaultSaleTab = 0;
  bool saleRetailMultiRow = false;
  bool saleRetailQuickSell = false;
  QString englishFont;
  QString urduFont;
  bool appLockEnabled = false;
  QString appLockTimeout;
  QString appLockHash;
  QString appLockSalt;
  QString appLockKdf;
  qint64 appLockIterations = 0;
  // UTC ISO-8601 text of the last app-lock change, none when it never changed.
  std::optional<QString> appLockUpdatedAt;
  QString appLockRecoveryHash;
  QString appLockRecoverySalt;
  // When these values last changed on this device: the row's "updated_at", so that of two
  // devices' changes the later one stands whichever reaches the cloud last. None: the time of
  // the push.
  std::optional<DateTime> changedAt;

  // The whole row, "updated_at" last.
  QJsonObject toRow(const QString& ownerId, const DateTime& updatedAt) const;
};
