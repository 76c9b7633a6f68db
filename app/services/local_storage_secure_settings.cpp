// The secure credential entries, kept in the platform's secure store. The store cannot list
// its keys, so the keys written here are also recorded in an app-wide setting for the wipe.
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/secure_store.h"
#include "services/local_storage_service.h"

namespace {

const QString kSecureKeysIndex = QStringLiteral("secure_store_keys");

QStringList readIndex(const std::optional<QString>& text) {
  QStringList keys;
  if (!text) return keys;
  for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array()) {
    if (v.isString()) keys << v.toString();
  }
  return keys;
}

QString writeIndex(const QStringList& keys) {
  return QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
}

}  // namespace

QStringList LocalStorageService::_secureKeys() {
  return readIndex(loadAppSetting(kSecureKeysIndex));
}

QCoro::Task<> LocalStorageService::saveSecureSetting(QString key, QString value) {
  co_await _secureStore().set(key, value);
  QStringList keys = _secureKeys();
  if (!keys.contains(key)) {
    keys << key;
    saveAppSetting(kSecureKeysIndex, writeIndex(keys));
  }
}

QCoro::Task<std::optional<QString>> LocalStorageService::loadSecureSetting(QString key) {
  co_return co_await _secureStore().get(key);
}

QCoro::Task<> LocalStorageService::removeSecureSetting(QString key) {
  co_await _secureStore().remove(key);
  QStringList keys = _secureKeys();
  if (keys.removeAll(key) > 0) saveAppSetting(kSecureKeysIndex, writeIndex(keys));
}
