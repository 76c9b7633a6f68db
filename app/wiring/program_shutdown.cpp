#include "wiring/program_shutdown.h"

#include <QCoreApplication>
#include <QEvent>

#include "access_control/application/access_admin_service.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/device_identity_service.h"
#include "access_control/application/device_slot_realtime_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/application/user_onboarding_service.h"
#include "core/app_log.h"
#include "platform/device_info.h"
#include "platform/platform_services.h"
#include "platform/secure_store.h"
#include "services/app_lock_controller.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "wiring/program_services.h"

namespace {
// Replies and sockets that were aborted, and objects closed on the way, ask to be deleted later;
// with the event loop over, that has to happen here.
void runDeferredDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

void ProgramShutdown::run() {
  // 1. Connections end first: requests in flight are aborted and the realtime socket closes, while
  //    every service is still there for the work that their ending resumes.
  if (BackendClient::isInitialized()) BackendClient::instance().shutdown();
  runDeferredDeletions();

  // 2. The listeners on the realtime channels and the app lock's timers.
  PermissionRealtimeService::release();
  DeviceSlotRealtimeService::release();
  AppLockController::release();

  // 3. The sync service and the mutation engine, which call into access control and the cloud.
  ProgramServices::release();

  // 4. Access control, its users before the session they read.
  AccessAdminService::release();
  UserOnboardingService::release();
  QRAuthService::release();
  DeviceSlotService::release();
  PermissionService::release();
  DeviceIdentityService::release();
  AuthService::release();

  // 5. The cloud service, then the backend client under it.
  CloudService::release();
  BackendClient::release();
  runDeferredDeletions();

  // 6. The platform services the host registered.
  PlatformServices::release();
  DeviceInfo::setInstance(nullptr);
  SecureStore::setInstance(nullptr);
  runDeferredDeletions();

  // 7. The log last: Qt's own handler takes any later message, and the file closes.
  AppLog::removeMessageHandler();
  AppLog::instance().close();
}
