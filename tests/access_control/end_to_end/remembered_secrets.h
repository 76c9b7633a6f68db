#pragma once
// A secure store for a test program that stands in for a desktop keychain that answers: secrets
// live in a file of the test's data folder, so a sign-in outlasts the program's restart.

#include <QHash>
#include <QString>

#include "platform/secure_store.h"

class RememberedSecrets : public SecureStore {
  Q_OBJECT

 public:
  explicit RememberedSecrets(QString file);

  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  bool isPersistent() const override { return true; }

 private:
  void save() const;

  QString file_;
  QHash<QString, QString> values_;
};
