// Key-value settings: app-wide keys as given, per-owner keys carrying the owner uid.
#include "services/local_storage_service.h"

// Owner "u1" and name "theme" give "settings_u1_theme". Rows are found by this exact text, so a
// change to the format would cut off every setting already saved under the old one.
QString LocalStorageService::userSettingKey(const QString& ownerUid, const QString& name) {
  return QStringLiteral("settings_") + ownerUid + QLatin1Char('_') + name;
}

void LocalStorageService::saveAppSetting(const QString& key, const QString& value) {
  LocalDatabase& db = _getDb();
  AppSetting setting{.key = key, .value = value};
  db.write([&] { db.appSettings().putByKey(setting); });
}

// A missing key gives nullopt, while a stored empty value comes back as an empty string, so
// callers can tell the two apart.
std::optional<QString> LocalStorageService::loadAppSetting(const QString& key) {
  LocalDatabase& db = _getDb();
  const auto setting = db.appSettings().getByKey(key);
  if (!setting) return std::nullopt;
  return setting->value;
}

void LocalStorageService::removeAppSetting(const QString& key) {
  LocalDatabase& db = _getDb();
  db.write([&] { db.appSettings().deleteByKey(key); });
}

// Per-owner settings share the table of the app-wide ones; only the built key keeps them apart, so
// app keys must not start with "settings_".
void LocalStorageService::saveUserSetting(const QString& ownerUid, const QString& name,
                                          const QString& value) {
  saveAppSetting(userSettingKey(ownerUid, name), value);
}

std::optional<QString> LocalStorageService::loadUserSetting(const QString& ownerUid,
                                                            const QString& name) {
  return loadAppSetting(userSettingKey(ownerUid, name));
}
