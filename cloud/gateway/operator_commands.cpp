#include "operator_commands.h"

#include <QDateTime>
#include <QJsonObject>
#include <cstdio>

#include "jwt.h"
#include "pg_connection.h"

namespace cloud {
namespace {

int runAdmin(const GatewaySettings& settings, const char* sql, const std::vector<PgParam>& params) {
  PgConnection connection(settings.connInfo(true));
  if (!connection.ensureConnected()) {
    std::fprintf(stderr, "quorvane-cloud: cannot connect: %s\n",
                 qPrintable(connection.lastError()));
    return 1;
  }
  const PgResult r = connection.exec(sql, params);
  if (!r.ok) {
    std::fprintf(stderr, "quorvane-cloud: %s\n", qPrintable(r.message));
    return 1;
  }
  std::printf("%s\n", r.scalar().value_or(QByteArray()).constData());
  return 0;
}

}  // namespace

int addUser(const GatewaySettings& settings, const QString& email, const QString& password) {
  return runAdmin(settings, "SELECT auth.admin_add_user($1, $2)",
                  {email.toUtf8(), password.toUtf8()});
}

int disableUser(const GatewaySettings& settings, const QString& email) {
  return runAdmin(settings, "SELECT auth.admin_disable_user($1)", {email.toUtf8()});
}

// The key is public: it names this backend and grants only what the quorvane_anonymous role may
// do (the code-login claims and the staff procedures that check their own session token).
int printClientKey(const GatewaySettings& settings) {
  const QJsonObject claims{
      {"iss", "quorvane"}, {"role", "quorvane_anonymous"}, {"iat", 1700000000}};
  std::printf("%s\n", signJwt(claims, settings.jwtSecret).constData());
  return 0;
}

}  // namespace cloud
