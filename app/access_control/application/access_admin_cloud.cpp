/*
 * Forwards each administration call to the process-wide CloudService and hands its answer back
 * unchanged. Nothing is stored here and no error is caught, so a failure raised by the service
 * reaches whoever awaits the task. Being virtual, the calls can be answered by a subclass instead.
 */
#include "access_control/application/access_admin_cloud.h"

#include "services/cloud/cloud_service.h"

// An unset roleId or isActive is passed on as unset. AccessAdminService sets one of the two per
// change, so a role change carries no active flag.
QCoro::Task<bool> AccessAdminCloud::updateAppUserAccess(QString ownerUid, QString targetUserId,
                                                        std::optional<QString> roleId,
                                                        std::optional<bool> isActive) {
  co_return co_await CloudService::instance().updateAppUserAccessAtomic(ownerUid, targetUserId,
                                                                        roleId, isActive);
}

QCoro::Task<bool> AccessAdminCloud::replaceUserOverrides(QList<UserPermissionOverride> overrides,
                                                         QString ownerUid, QString targetUserId) {
  co_return co_await CloudService::instance().replaceUserPermissionOverridesAtomic(
      overrides, ownerUid, targetUserId);
}

QCoro::Task<QList<UserDeviceRow>> AccessAdminCloud::pullUserDevices(QString ownerUid) {
  co_return co_await CloudService::instance().pullUserDevicesForOwner(ownerUid);
}

QCoro::Task<bool> AccessAdminCloud::forceReleaseDevice(QString deviceId, QString userId) {
  co_return co_await CloudService::instance().forceReleaseDevice(deviceId, userId);
}

QCoro::Task<QList<StaffSignIn>> AccessAdminCloud::listSignIns(QString ownerUid) {
  co_return co_await CloudService::instance().listSignIns(ownerUid);
}
