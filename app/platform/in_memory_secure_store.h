#pragma once
// Test double of the secure store: a map that lives as long as the object.

#include <QHash>

#include "platform/secure_store.h"

class InMemorySecureStore : public SecureStore {
  Q_OBJECT

 public:
  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  bool isPersistent() const override { return true; }

  // Direct access for tests that look at or seed what was stored.
  std::optional<QString> value(const QString& key) const;
  void setValue(const QString& key, const QString& value) { values_.insert(key, value); }
  QList<QString> keys() const { return values_.keys(); }

 private:
  QHash<QString, QString> values_;
};
