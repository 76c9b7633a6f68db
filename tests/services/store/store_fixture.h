#pragma once
// A fresh local database and an unscoped store for every test.

#include <gtest/gtest.h>

#include "core/errors.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { resetStore(); }
  void TearDown() override { resetStore(); }

  static void resetStore() {
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }

  LocalStorageService& store() { return LocalStorageService::instance(); }
  LocalDatabase& db() { return LocalDatabaseService::instance().open(); }
  void scope(const QString& owner) { store().setScope(owner); }
};

// Expects `call` to fail with the store's missing-scope error.
template <class Call>
void expectNoUserBound(Call&& call) {
  try {
    call();
    ADD_FAILURE() << "expected the missing-scope error";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("LocalStorageService: no user bound"));
  }
}
