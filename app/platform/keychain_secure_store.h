#pragma once
// The secure store of the program: the system keychain (Secret Service on Linux, Keychain on
// macOS) through QtKeychain.

#include <QHash>

#include "platform/secure_store.h"

namespace QKeychain {
class Job;
}

class KeychainSecureStore : public SecureStore {
  Q_OBJECT

 public:
  static constexpr const char* kDefaultService = "quorvane";

  explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));

  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;
  bool isPersistent() const override { return !processOnly_; }

 private:
  // Runs the job and waits for it; returns its error code.
  static QCoro::Task<int> run(QKeychain::Job* job);
  // No keychain answered: from now on secrets stay in this process only. Never a plain file.
  void fallBackToProcessOnly(const QString& reason);

  QString service_;
  bool processOnly_ = false;
  QHash<QString, QString> processValues_;
};
