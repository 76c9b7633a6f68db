/*
 * Holds the one process-wide hooks object and supplies its do-nothing defaults. It starts out
 * filled, so instance() can dereference it without a check.
 */
#include "access_control/application/access_control_hooks.h"

namespace {
std::unique_ptr<AccessControlHooks>& current() {
  static std::unique_ptr<AccessControlHooks> hooks = std::make_unique<AccessControlHooks>();
  return hooks;
}
}  // namespace

QCoro::Task<bool> AccessControlHooks::syncOwner(QString, bool) { co_return false; }

QCoro::Task<> AccessControlHooks::mergePendingGuestData() { co_return; }

QCoro::Task<> AccessControlHooks::refreshSettingsFromCloudIfStale(std::chrono::milliseconds) {
  co_return;
}

AccessControlHooks& AccessControlHooks::instance() { return *current(); }

void AccessControlHooks::setInstance(std::unique_ptr<AccessControlHooks> hooks) {
  // The former hooks are destroyed here, so references obtained earlier from instance() must not
  // be used afterwards.
  current() = hooks ? std::move(hooks) : std::make_unique<AccessControlHooks>();
}
