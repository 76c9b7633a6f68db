// The secure store double and the keychain store's process-only fallback.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QUuid>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "platform/keychain_secure_store.h"

namespace {

// Every store must behave the same through the interface.
void exerciseStore(SecureStore& store, const QString& key) {
  EXPECT_EQ(runTask(store.get(key)), std::nullopt);
  runTask(store.set(key, QStringLiteral("first")));
  EXPECT_EQ(runTask(store.get(key)), std::optional<QString>(QStringLiteral("first")));
  runTask(store.set(key, QStringLiteral("second")));
  EXPECT_EQ(runTask(store.get(key)), std::optional<QString>(QStringLiteral("second")));
  runTask(store.remove(key));
  EXPECT_EQ(runTask(store.get(key)), std::nullopt);
  // Removing what is not there is not an error.
  runTask(store.remove(key));
}

TEST(SecureStore, InMemoryStoreSetsReadsAndRemoves) {
  InMemorySecureStore store;
  exerciseStore(store, QStringLiteral("session"));
  EXPECT_TRUE(store.isPersistent());
  store.setValue(QStringLiteral("a"), QStringLiteral("1"));
  EXPECT_EQ(runTask(store.get(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("1")));
  EXPECT_EQ(runTask(store.get(QStringLiteral("b"))), std::nullopt);
}

TEST(SecureStore, KeychainStoreWorksWithOrWithoutASecretService) {
  // A service name of its own, so a developer's real keychain is never touched.
  KeychainSecureStore store(QStringLiteral("quorvane-test-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces));
  int fallbacks = 0;
  QObject::connect(&store, &SecureStore::persistenceUnavailable, [&fallbacks] { ++fallbacks; });
  exerciseStore(store, QStringLiteral("session"));
  // Without a keychain the store says so exactly once and keeps working in memory.
  EXPECT_EQ(fallbacks, store.isPersistent() ? 0 : 1);
#ifdef Q_OS_LINUX
  // With no session bus there is no Secret Service to answer.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    EXPECT_FALSE(store.isPersistent());
  }
#endif
}

TEST(SecureStore, AFailedKeychainDeleteRaisesAndTheNextTryAsksTheKeychainAgain) {
#ifdef Q_OS_LINUX
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs a system without a Secret Service, so that the delete fails";
  }
  KeychainSecureStore store(QStringLiteral("quorvane-test-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces));
  EXPECT_THROW(runTask(store.remove(QStringLiteral("session"))), SecureStoreError);
  // Not quietly switched to process-only storage, which would make the retry "succeed".
  EXPECT_TRUE(store.isPersistent());
  EXPECT_THROW(runTask(store.remove(QStringLiteral("session"))), SecureStoreError);
#else
  GTEST_SKIP() << "the failing keychain is set up on Linux only";
#endif
}

TEST(SecureStore, InstanceCanBeReplacedByADouble) {
  auto store = std::make_unique<InMemorySecureStore>();
  auto* raw = store.get();
  SecureStore::setInstance(std::move(store));
  EXPECT_EQ(&SecureStore::instance(), raw);
  SecureStore::setInstance(nullptr);
}

}  // namespace
