/*
 * Names this computer and its platform through one replaceable probe, which is created on first
 * use.
 */
#include "platform/device_info.h"

#include <QSysInfo>

namespace {
std::unique_ptr<DeviceInfo>& registered() {
  static std::unique_ptr<DeviceInfo> info;
  return info;
}
}  // namespace

// Lower-cases first, so "Darwin" gives "macos" and "FreeBSD" gives "freebsd".
QString DeviceInfo::platformForKernel(const QString& kernelType) {
  const QString kernel = kernelType.toLower();
  if (kernel == QLatin1String("darwin")) return QStringLiteral("macos");
  if (kernel == QLatin1String("winnt")) return QStringLiteral("windows");
  return kernel;
}

QString DeviceInfo::platform() const { return platformForKernel(kernelType()); }

DeviceInfo& DeviceInfo::instance() {
  auto& info = registered();
  if (!info) info = std::make_unique<SystemDeviceInfo>();
  return *info;
}

// Destroys the previous probe, so references taken earlier from instance() dangle. Passing null
// makes the next instance() call build the system probe again.
void DeviceInfo::setInstance(std::unique_ptr<DeviceInfo> info) { registered() = std::move(info); }

QString SystemDeviceInfo::machineName() const { return QSysInfo::machineHostName(); }

QString SystemDeviceInfo::kernelType() const { return QSysInfo::kernelType(); }
