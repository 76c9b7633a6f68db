/*
 * Builds the real services as one object graph, publishes it to AppState and the access-control
 * hooks, and takes it down again. wire constructs the graph, waits for the device identity,
 * connects ports and hooks, and only then moves the graph into the slot that isWired and instance
 * look at. release points hooks and ports away from the graph before freeing it, because they
 * refer into it.
 */
#include "wiring/program_services.h"

#include "access_control/application/access_sync.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_service.h"
#include "core/errors.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/outbox_status.h"
#include "services/sync/sync_exclusion.h"
#include "services/sync/sync_retry_timer.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "state/app_state_sync_hooks.h"
#include "state/app_state_wiring.h"
#include "wiring/access_views.h"

namespace {
// Handed out by reference so that wire can move a set in and release can empty it; null means not
// wired.
std::unique_ptr<ProgramServices>& slot() {
  static std::unique_ptr<ProgramServices> services;
  return services;
}

// The engine is made before the sync service (whose outbox count is the engine's), so it asks
// for runs through this forwarder.
struct ForwardingSyncTrigger : SyncTrigger {
  // Null until the Parts constructor body runs; a request before that is dropped.
  SyncTrigger* target = nullptr;
  void requestSync(const QString& ownerUid) override {
    if (target) target->requestSync(ownerUid);
  }
};
}  // namespace

// Members are constructed in the order they are declared, not as listed in the initializers. The
// engine needs the slot view, identity and trigger before it, and sync needs the engine's outbox
// status and the retry timer. Destruction runs backwards, so the ports go first and sync goes
// before the engine. Keep that order when adding a member.
struct ProgramServices::Parts {
  Parts(BackendClient& client, LocalStorageService& store)
      : cloud(CloudService::initialize(client, AuthService::instance())),
        slotView(DeviceSlotService::instance()),
        permissionHooks(PermissionService::instance()),
        accessSync(cloud, store),
        engine(store, AuthService::instance(), slotView, identity, trigger),
        sync(store, cloud,
             SyncServiceHooks{AuthService::instance(), slotView, permissionHooks, accessSync,
                              stateHooks, &engine.outboxStatus(), &retryTimer},
             SyncExclusion::instance()),
        permissionPort(PermissionService::instance()),
        enginePort(engine),
        syncPort(sync, SyncExclusion::instance()),
        cloudPort(cloud) {
    trigger.target = &sync;
  }

  CloudService& cloud;
  DeviceSlotServiceView slotView;
  PermissionServiceHooks permissionHooks;
  AccessControlSyncHooks accessSync;
  AppStateSyncHooks stateHooks;
  ResolvedDeviceIdentity identity;
  ForwardingSyncTrigger trigger;
  BusinessMutationEngine engine;
  QtSyncRetryTimer retryTimer;
  SyncService sync;
  PermissionServicePort permissionPort;
  MutationEnginePort enginePort;
  SyncServicePort syncPort;
  CloudServicePort cloudPort;
};

ProgramServices::ProgramServices() = default;
ProgramServices::~ProgramServices() = default;

QCoro::Task<> ProgramServices::wire(BackendClient& client, LocalStorageService& store) {
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<ProgramServices> services(new ProgramServices());
  services->parts_ = std::make_unique<Parts>(client, store);
  Parts& parts = *services->parts_;
  // If this throws, the local pointer frees the graph while AppState, the hooks and the slot are
  // still as they were. The identity has to be known before the engine is published, since its
  // synchronous resolve raises an error until then.
  co_await parts.identity.resolveNow(DeviceIdentityService::instance());

  AppStatePorts ports;
  ports.session = &AuthService::instance();
  ports.permissions = &parts.permissionPort;
  ports.engine = &parts.enginePort;
  ports.sync = &parts.syncPort;
  ports.cloud = &parts.cloudPort;
  AppState::instance().configure(ports);
  // A command stored, refused or sent can change which held sales the shop has recorded.
  QObject::connect(&parts.engine.outboxStatus(), &OutboxStatus::changed,
                   &parts.engine.outboxStatus(), [] { AppState::instance().noteOutboxChanged(); });
  AccessControlHooks::setInstance(std::make_unique<ProgramAccessControlHooks>(parts.sync));
  // Moving the set in frees an earlier one, so this comes after the ports and hooks have been
  // switched to the new set. The pointers handed out above stay valid, because the move does not
  // relocate the Parts on the heap.
  slot() = std::move(services);
}

bool ProgramServices::isWired() { return slot() != nullptr; }

ProgramServices& ProgramServices::instance() {
  if (!slot()) throw StateError(QStringLiteral("The program's services are not wired."));
  return *slot();
}

void ProgramServices::resetForTests() { release(); }

void ProgramServices::release() {
  // Makes a second call, or one without any wiring, do nothing.
  if (!slot()) return;
  AccessControlHooks::setInstance(nullptr);
  AppStatePorts unwired;
  // The session stays connected because AuthService is a separate singleton and is not freed with
  // the graph.
  unwired.session = &AuthService::instance();
  AppState::instance().configure(unwired);
  slot().reset();
}

SyncService& ProgramServices::syncService() { return parts_->sync; }
BusinessMutationEngine& ProgramServices::engine() { return parts_->engine; }
