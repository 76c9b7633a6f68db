#pragma once
// A secure store whose removals fail while `failRemovals` is set, as a locked or unreachable
// keychain does.

#include "platform/in_memory_secure_store.h"

class FailingRemovalSecureStore : public InMemorySecureStore {
 public:
  bool failRemovals = false;

  QCoro::Task<> remove(QString key) override {
    if (failRemovals) throw SecureStoreError(QStringLiteral("the keychain is locked"));
    co_await InMemorySecureStore::remove(key);
  }
};
