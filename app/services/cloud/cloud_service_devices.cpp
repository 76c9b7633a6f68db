// The owner's device list, the forced release of a device's slot, and the staff sign-ins.
#include <QDebug>
#include <QJsonArray>

#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"

QCoro::Task<QJsonArray> CloudService::accessListRows(QString procedure, QString ownerUid) {
  QJsonObject args;
  args.insert(QStringLiteral("p_owner_uid"), ownerUid);
  const QJsonValue reply = co_await callAccessProcedure(procedure, args);
  if (!isOkReply(reply)) {
    throw CloudRefusal::rejected(procedure, reply.toObject().value(QStringLiteral("reason")),
                                 QStringLiteral("unknown"));
  }
  co_return reply.toObject().value(QStringLiteral("rows")).toArray();
}

// Through a procedure rather than the table, so that a staff admin (who reads no table) gets
// the same list as the owner.
QCoro::Task<QList<UserDeviceRow>> CloudService::pullUserDevicesForOwner(QString ownerUid) {
  const QJsonArray rows = co_await accessListRows(QStringLiteral("list_user_devices"), ownerUid);
  QList<UserDeviceRow> devices;
  for (const QJsonValue& row : rows) {
    devices.append(UserDeviceRow::fromMap(row.toObject()));
  }
  co_return devices;
}

QCoro::Task<bool> CloudService::forceReleaseDevice(QString deviceId, QString userId) {
  try {
    const QJsonObject args{{"p_target_user_id", userId}, {"p_target_device_id", deviceId}};
    co_return isOkReply(co_await callAccessProcedure(QStringLiteral("force_release_device"), args));
  } catch (const std::exception& e) {
    qWarning() << "force_release_device failed:" << e.what();
    co_return false;
  }
}

QCoro::Task<QList<StaffSignIn>> CloudService::listSignIns(QString ownerUid) {
  const QJsonArray rows = co_await accessListRows(QStringLiteral("list_sign_ins"), ownerUid);
  QList<StaffSignIn> signIns;
  for (const QJsonValue& row : rows) {
    signIns.append(StaffSignIn::fromMap(row.toObject()));
  }
  co_return signIns;
}
