#pragma once
// The mutation engine wired into AppState as start-up wires it, over the open benchmark book
// (state_bench_book.h): the owner or a staff member bound, writes through the engine or directly.

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/device_identity_view.h"
#include "services/sync/device_slot_state.h"
#include "services/sync/device_slot_view.h"
#include "services/sync/sync_trigger.h"
#include "state/app_state_wiring.h"
#include "state_bench_book.h"

namespace state_bench {

inline const QString kStaff = benchId(QStringLiteral("staff-bench"));

struct BenchSession : SessionView {
  bool staff = false;
  bool isQRUser() const override { return staff; }
  std::optional<QString> syncOwnerUid() const override { return kOwner; }
  std::optional<QString> currentUserId() const override { return staff ? kStaff : kOwner; }
  std::optional<QString> qrOwnerUid() const override {
    return staff ? std::optional<QString>(kOwner) : std::nullopt;
  }
  std::optional<QString> qrToken() const override {
    return staff ? std::optional<QString>(QStringLiteral("token")) : std::nullopt;
  }
  std::optional<QString> qrTokenUserId() const override {
    return staff ? std::optional<QString>(kStaff) : std::nullopt;
  }
};

struct ActiveSlot : DeviceSlotView {
  DeviceSlotState state() const override { return DeviceSlotState::active(); }
  void heartbeat() override {}
};

struct BenchIdentity : DeviceIdentityView {
  DeviceIdentity resolve() override {
    return {benchId(QStringLiteral("device")), QStringLiteral("Bench desk"), QStringLiteral("x")};
  }
};

struct NoSync : SyncTrigger {
  void requestSync(const QString&) override {}
};

// The engine and the ports AppState is configured with; `throughEngine` false leaves the engine
// out, so every write runs directly.
class Road {
 public:
  Road() {
    QObject::connect(&engine.outboxStatus(), &OutboxStatus::changed, &engine.outboxStatus(),
                     [] { AppState::instance().noteOutboxChanged(); });
  }

  // Binds the owner or a staff member (a reload of the book when the user changes).
  void bind(bool staff) {
    AppState& state = AppState::instance();
    const QString user = staff ? kStaff : kOwner;
    // A new book configured AppState without the road.
    use(true);
    if (session.staff == staff && state.userId() == user) return;
    session.staff = staff;
    state.bindUser(user, false);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  void use(bool throughEngine) {
    AppState::instance().configure({.session = &session,
                                    .permissions = &permissions,
                                    .engine = throughEngine ? &port : nullptr});
  }

  BenchSession session;
  state_bench::AllowAllPermissions permissions;
  ActiveSlot slot;
  BenchIdentity identity;
  NoSync trigger;
  BusinessMutationEngine engine{LocalStorageService::instance(), session, slot, identity, trigger};
  MutationEnginePort port{engine};
};

inline std::unique_ptr<Road>& openRoad() {
  static std::unique_ptr<Road> road;
  return road;
}

// The book of `sales` sales with `staff` bound, and the road into it.
inline Road& road(int sales, bool staff) {
  const bool fresh = !state_bench::openBook() || state_bench::openBook()->sales != sales;
  Book& b = state_bench::book(sales);
  (void)b;
  if (fresh || !openRoad()) openRoad() = std::make_unique<Road>();
  openRoad()->bind(staff);
  return *openRoad();
}

}  // namespace state_bench
