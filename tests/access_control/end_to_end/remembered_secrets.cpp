/*
 * Answers reads from a map in memory that is filled once from a JSON file. Each change rewrites
 * the whole file, so a later store opened on the same path starts with the same secrets.
 */
#include "access_control/end_to_end/remembered_secrets.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

RememberedSecrets::RememberedSecrets(QString file) : file_(std::move(file)) {
  QFile stored(file_);
  // No file yet, as on a first start, means an empty store.
  if (!stored.open(QIODevice::ReadOnly)) return;
  const QJsonObject values = QJsonDocument::fromJson(stored.readAll()).object();
  for (auto it = values.begin(); it != values.end(); ++it) {
    values_.insert(it.key(), it.value().toString());
  }
}

QCoro::Task<std::optional<QString>> RememberedSecrets::get(QString key) {
  const auto found = values_.constFind(key);
  // An absent key gives nullopt, distinct from a stored empty string.
  if (found == values_.cend()) co_return std::nullopt;
  co_return *found;
}

QCoro::Task<> RememberedSecrets::set(QString key, QString value) {
  values_.insert(key, value);
  save();
  co_return;
}

QCoro::Task<> RememberedSecrets::remove(QString key) {
  values_.remove(key);
  save();
  co_return;
}

void RememberedSecrets::save() const {
  QJsonObject values;
  for (auto it = values_.cbegin(); it != values_.cend(); ++it) values.insert(it.key(), *it);
  QFile stored(file_);
  // Truncated first, so a shorter set of secrets leaves no tail of the old JSON.
  if (stored.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    stored.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
  }
}
