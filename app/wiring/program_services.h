#pragma once
// The program's one set of real services behind the hooks and ports the subsystems define:
// the cloud service, the mutation engine, the sync service with its hooks into access control
// and the business state, and AppState's ports. Start-up wires them once; a test wires the same
// set to check them end to end.

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

class BackendClient;
class BusinessMutationEngine;
class LocalStorageService;
class SyncService;

class ProgramServices {
 public:
  // Builds the services over the client and the store (which must be open) and hands them to
  // CloudService, AccessControlHooks and AppState::configure. Resolves this device's identity
  // first, so the engine never waits for it. Replaces an earlier wiring.
  static QCoro::Task<> wire(BackendClient& client, LocalStorageService& store);
  static bool isWired();
  // Raises a StateError before wire.
  static ProgramServices& instance();
  // Puts the default hooks and empty ports back and frees the services: the program's end, and
  // tests. No run may be in progress.
  static void release();
  static void resetForTests();

  SyncService& syncService();
  BusinessMutationEngine& engine();

  ~ProgramServices();
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

 private:
  struct Parts;
  ProgramServices();

  std::unique_ptr<Parts> parts_;
};
