/*
 * The task bodies work on a hash in memory and await nothing, so nothing is left pending when a
 * call returns.
 */
#include "platform/in_memory_secure_store.h"

QCoro::Task<std::optional<QString>> InMemorySecureStore::get(QString key) { co_return value(key); }

QCoro::Task<> InMemorySecureStore::set(QString key, QString value) {
  values_.insert(key, value);
  co_return;
}

QCoro::Task<> InMemorySecureStore::remove(QString key) {
  values_.remove(key);
  co_return;
}

std::optional<QString> InMemorySecureStore::value(const QString& key) const {
  auto it = values_.constFind(key);
  // Only a missing key gives none; a stored empty string is still a value.
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}
