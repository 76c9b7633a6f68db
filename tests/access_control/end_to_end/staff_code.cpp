/*
 * Writes a new role, its permission rows and a one-time login token to the cloud, one after the
 * other through the given client, and hands back the token's code. The fresh role id ties the
 * three writes together, and the token goes last, so the role it points to is written before the
 * code is used.
 */
#include "access_control/end_to_end/staff_code.h"

#include <QJsonArray>
#include <QJsonObject>

#include "access_control/application/qr_auth_service.h"
#include "backend/support/run_task.h"
#include "core/date_time.h"
#include "core/id.h"
#include "services/backend/backend_client.h"

QString publishStaffCode(BackendClient& client, const QString& ownerUid, const QString& roleName,
                         const QStringList& rights) {
  const QString at = DateTime::now().toCloudText();
  // A new id on each call, so a roleName used before gets a second role instead of overwriting the
  // first.
  const QString roleId = QStringLiteral("role-") + newId();
  runTask(
      client.from(QStringLiteral("roles"))
          .upsert(
              QJsonArray{QJsonObject{
                  {"id", roleId}, {"owner_uid", ownerUid}, {"name", roleName}, {"updated_at", at}}},
              QStringLiteral("id")));
  QJsonArray grants;
  for (const QString& right : rights) {
    grants.append(QJsonObject{{"id", newId()},
                              {"owner_uid", ownerUid},
                              {"role_id", roleId},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", at},
                              {"deleted", false}});
  }
  // With empty rights, as for a plain "Manager" code, the role is left without permission rows.
  if (!grants.isEmpty()) {
    runTask(client.from(QStringLiteral("role_permissions"))
                .upsert(grants, QStringLiteral("owner_uid,role_id,permission_id")));
  }
  const QString code = QRAuthService::instance().makeOtpCode();
  // The code goes in "otp" while "token" is an explicit null. It expires 900 seconds (15 minutes)
  // from now and allows one use, so a second sign-in needs another call.
  runTask(client.from(QStringLiteral("qr_login_tokens"))
              .upsert(QJsonArray{QJsonObject{
                          {"token_id", newId()},
                          {"owner_uid", ownerUid},
                          {"token", QJsonValue()},
                          {"name", QStringLiteral("Bilal Staff")},
                          {"role_id", roleId},
                          {"expires_at", DateTime::now().addSeconds(900).toCloudText()},
                          {"max_uses", 1},
                          {"use_count", 0},
                          {"credential_type", "otp"},
                          {"created_at", at},
                          {"updated_at", at},
                          {"otp", code}}},
                      QStringLiteral("token_id")));
  return code;
}
