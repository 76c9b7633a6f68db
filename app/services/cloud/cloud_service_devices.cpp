// The owner's device list and the forced release of a device's slot.
#include <QDebug>
#include <QJsonArray>

#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"

QCoro::Task<QList<UserDeviceRow>> CloudService::pullUserDevicesForOwner(QString ownerUid) {
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("user_devices"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .order(QStringLiteral("last_seen_at"), false, false)
                              .execute();
  QList<UserDeviceRow> devices;
  for (const QJsonValue& row : rows) devices.append(UserDeviceRow::fromMap(row.toObject()));
  co_return devices;
}

QCoro::Task<bool> CloudService::forceReleaseDevice(QString deviceId, QString userId) {
  try {
    const QJsonObject args{{"p_target_user_id", userId}, {"p_target_device_id", deviceId}};
    co_return isOkReply(co_await callProcedure(QStringLiteral("force_release_device"), args));
  } catch (const std::exception& e) {
    qWarning() << "force_release_device failed:" << e.what();
    co_return false;
  }
}
