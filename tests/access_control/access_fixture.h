/*
 * Keeps the access-control singletons of one test from leaking into the next. SetUp prepares the
 * base store, swaps in the secure store and then resets the services, so that none made earlier
 * stays in use. TearDown resets them again before the base store is taken down. OfflineHooks can
 * be set as the hooks where a test needs a device in offline mode.
 */
#pragma once
// A fresh store, an in-memory secure store and freshly made access-control services per test.

#include <gtest/gtest.h>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/device_identity_service.h"
#include "access_control/application/device_slot_realtime_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/application/user_onboarding_service.h"
#include "platform/in_memory_secure_store.h"
#include "services/local_storage_service.h"
#include "services/store/store_fixture.h"

inline void resetAccessServices() {
  PermissionRealtimeService::resetForTests();
  DeviceSlotRealtimeService::resetForTests();
  DeviceSlotService::resetForTests();
  PermissionService::resetForTests();
  QRAuthService::resetForTests();
  UserOnboardingService::resetForTests();
  DeviceIdentityService::resetForTests();
  AuthService::resetForTests();
  AccessControlHooks::setInstance(nullptr);
}

// Hooks of a device that works offline: no cloud calls are made.
class OfflineHooks : public AccessControlHooks {
 public:
  bool isOfflineMode() const override { return true; }
};

class AccessStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto secure = std::make_unique<InMemorySecureStore>();
    // The pointer is taken before the move, which leaves secure empty. SecureStore owns the
    // object; secure_ only looks at it and must not delete it.
    secure_ = secure.get();
    SecureStore::setInstance(std::move(secure));
    resetAccessServices();
  }
  void TearDown() override {
    resetAccessServices();
    StoreTest::TearDown();
  }

  InMemorySecureStore* secure_ = nullptr;
};
