#pragma once
// The cloud calls of user, override and device administration, behind one small interface so
// that screen tests can answer them. The default forwards to the process's cloud service.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "models/staff_sign_in.h"
#include "models/user_device_row.h"
#include "models/user_permission_override.h"

class AccessAdminCloud {
 public:
  virtual ~AccessAdminCloud() = default;

  // True only when the server accepted the change; never raises.
  virtual QCoro::Task<bool> updateAppUserAccess(QString ownerUid, QString targetUserId,
                                                std::optional<QString> roleId,
                                                std::optional<bool> isActive);
  virtual QCoro::Task<bool> replaceUserOverrides(QList<UserPermissionOverride> overrides,
                                                 QString ownerUid, QString targetUserId);
  // The business's device rows, most recently seen first; raises on failure.
  virtual QCoro::Task<QList<UserDeviceRow>> pullUserDevices(QString ownerUid);
  // True only when the slot was freed; never raises.
  virtual QCoro::Task<bool> forceReleaseDevice(QString deviceId, QString userId);
  // The business's staff sign-ins, newest first; raises on failure.
  virtual QCoro::Task<QList<StaffSignIn>> listSignIns(QString ownerUid);
};
