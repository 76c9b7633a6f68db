#pragma once
// One key-value setting of the local store. App-wide keys are used as given; per-owner keys
// carry the owner uid (see LocalStorageService::saveUserSetting).

#include <QList>
#include <QString>
#include <optional>

#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct AppSetting {
  qint64 id = db::kAutoIncrement;
  QString key;
  QString value;

  static const db::Schema<AppSetting>& schema();
};

namespace AppSettingByIndex {
std::optional<AppSetting> getByKey(db::Collection<AppSetting>& settings, const QString& key);
qint64 putByKey(db::Collection<AppSetting>& settings, AppSetting& setting);
QList<qint64> putAllByKey(db::Collection<AppSetting>& settings, QList<AppSetting>& list);
// True when a row held the key.
bool deleteByKey(db::Collection<AppSetting>& settings, const QString& key);
}  // namespace AppSettingByIndex

namespace AppSettingQueryFilter {
// Exact, case-sensitive prefix of the key ("_" and "%" are plain characters here).
db::Query<AppSetting>& keyStartsWith(db::Query<AppSetting>& query, const QString& prefix);
}  // namespace AppSettingQueryFilter
