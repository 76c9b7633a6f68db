#include "access_control/application/device_identity_service.h"

#include <memory>

#include "core/id.h"
#include "platform/device_info.h"
#include "services/local_storage_service.h"

namespace {
std::unique_ptr<DeviceIdentityService>& slot() {
  static std::unique_ptr<DeviceIdentityService> service;
  return service;
}

std::optional<QString> storedText(const QString& key) {
  const std::optional<QString> value = LocalStorageService::instance().loadAppSetting(key);
  if (!value || value->trimmed().isEmpty()) return std::nullopt;
  return value;
}
}  // namespace

DeviceIdentityService& DeviceIdentityService::instance() {
  if (!slot()) slot().reset(new DeviceIdentityService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void DeviceIdentityService::resetForTests() { static_cast<void>(slot().release()); }

void DeviceIdentityService::release() { slot().reset(); }

QCoro::Task<DeviceIdentity> DeviceIdentityService::resolve() {
  if (!identity_) {
    const QString id = _resolveId();
    const QString name = _resolveName();
    identity_ = DeviceIdentity{id, name, DeviceInfo::instance().platform()};
  }
  // Copied into a local first: g++ 12 returns an empty value for `co_return *identity_`.
  const DeviceIdentity identity = *identity_;
  co_return identity;
}

QString DeviceIdentityService::_resolveId() {
  if (auto stored = storedText(kDeviceIdKey)) return *stored;
  const QString id = QStringLiteral("device_") + newId();
  LocalStorageService::instance().saveAppSetting(kDeviceIdKey, id);
  return id;
}

QString DeviceIdentityService::_resolveName() {
  if (auto stored = storedText(kDeviceNameKey)) return *stored;
  const QString probed = DeviceInfo::instance().machineName().trimmed();
  // A failed probe is used for this run only, so the next start asks the system again.
  if (probed.isEmpty() || probed.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return kUnknownDeviceName;
  }
  LocalStorageService::instance().saveAppSetting(kDeviceNameKey, probed);
  return probed;
}
