#pragma once
// The platform's secure credential store: small text secrets (session tokens) by key.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/errors.h"

// A secret that could not be changed in the store: the caller reports it and may try again.
class SecureStoreError : public AppError {
 public:
  using AppError::AppError;
};

// Keeps secrets out of plain files and the database. Every operation is a task because the
// system keychain answers asynchronously; the in-memory double completes at once.
class SecureStore : public QObject {
  Q_OBJECT

 public:
  ~SecureStore() override = default;

  // The stored text, or none when the key holds nothing.
  virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
  virtual QCoro::Task<> set(QString key, QString value) = 0;
  // Removing a key that holds nothing is not an error; a removal that fails raises a
  // SecureStoreError, since a secret left behind would come back at the next start.
  virtual QCoro::Task<> remove(QString key) = 0;

  // False when secrets live only as long as this process (no keychain answered), so a
  // sign-in will not be remembered across runs.
  virtual bool isPersistent() const = 0;

  // The process-wide store. The program registers the keychain store at start-up; when
  // nothing was registered, the keychain store is created on first use.
  static SecureStore& instance();
  static void setInstance(std::unique_ptr<SecureStore> store);

 Q_SIGNALS:
  // Emitted once when the store falls back to keeping secrets for this process only.
  void persistenceUnavailable();
};
