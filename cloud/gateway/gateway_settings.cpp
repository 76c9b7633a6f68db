/*
 * Fills a GatewaySettings in layers and turns its database fields into a libpq connection string.
 * Loading starts from the values the caller's struct already holds, lets the ini file replace
 * them, then lets the environment replace the three secrets. Only then is the JWT secret's length
 * checked and the numeric limits raised to their minimums, so both steps see the final values. An
 * empty return means success; after an error text the struct may be untouched or only partly
 * prepared, so connInfo() belongs after a successful load.
 */
#include "gateway_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace cloud {
namespace {

// Wraps a value in single quotes for libpq, which takes a backslash as the escape inside them:
// it's becomes 'it\'s'. Working on UTF-8 bytes is sound because no byte of a multi-byte character
// equals a quote or a backslash. An empty value becomes '', which keeps the keyword=value pair
// well formed.
QByteArray quoted(const QString& value) {
  QByteArray out = "'";
  for (const char c : value.toUtf8()) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// A variable set to the empty string counts as unset, so the environment cannot blank a secret
// that the file supplied.
QString envOr(const char* name, const QString& fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : QString::fromUtf8(v);
}

}  // namespace

QByteArray GatewaySettings::connInfo(bool admin) const {
  // The port is an int and needs no quoting. The options value contains a space, so its quotes are
  // required; it makes the session run in UTC, whatever time zone the server is configured for.
  return "host=" + quoted(dbHost) + " port=" + QByteArray::number(dbPort) +
         " dbname=" + quoted(dbName) + " user=" + quoted(admin ? adminUser : dbUser) +
         " password=" + quoted(admin ? adminPassword : dbPassword) +
         " connect_timeout=10 application_name='quorvane-cloud' options='-c TimeZone=UTC'";
}

QString loadGatewaySettings(const QString& path, GatewaySettings& out) {
  if (!path.isEmpty()) {
    // A path that was given but does not exist is an error rather than a fall back to defaults,
    // and out is still unchanged at this point.
    if (!QFileInfo::exists(path)) return QStringLiteral("settings file not found: ") + path;
    QSettings s(path, QSettings::IniFormat);
    // Passing the current field as the default means a key absent from the file keeps the value
    // already in out.
    out.dbHost = s.value("database/host", out.dbHost).toString();
    out.dbPort = s.value("database/port", out.dbPort).toInt();
    out.dbName = s.value("database/name", out.dbName).toString();
    out.dbUser = s.value("database/user", out.dbUser).toString();
    // Read without a default, unlike the user name: a missing key clears whatever out held. The
    // admin password, the JWT secret, the URL file, the front addresses and the storage directory
    // behave the same way.
    out.dbPassword = s.value("database/password").toString();
    out.adminUser = s.value("database/admin_user", out.adminUser).toString();
    out.adminPassword = s.value("database/admin_password").toString();
    out.jwtSecret = s.value("auth/jwt_secret").toString().toUtf8();
    out.accessTokenSeconds = s.value("auth/access_token_seconds", out.accessTokenSeconds).toInt();
    out.httpHost = s.value("http/host", out.httpHost).toString();
    out.httpPort = s.value("http/port", out.httpPort).toInt();
    out.urlFile = s.value("http/url_file").toString();
    out.poolSize = s.value("http/pool_size", out.poolSize).toInt();
    out.headerTimeoutSeconds =
        s.value("http/header_timeout_seconds", out.headerTimeoutSeconds).toInt();
    out.idleTimeoutSeconds = s.value("http/idle_timeout_seconds", out.idleTimeoutSeconds).toInt();
    out.connectionsPerAddress =
        s.value("http/connections_per_address", out.connectionsPerAddress).toInt();
    out.maxBodyBytes = s.value("http/max_body_bytes", out.maxBodyBytes).toLongLong();
    out.bodyBudgetBytes = s.value("http/body_budget_bytes", out.bodyBudgetBytes).toLongLong();
    out.bodyBudgetPerAddressBytes =
        s.value("http/body_budget_per_address_bytes", out.bodyBudgetPerAddressBytes).toLongLong();
    out.bodyTimeoutSeconds = s.value("http/body_timeout_seconds", out.bodyTimeoutSeconds).toInt();
    out.bodyMinBytesPerSecond =
        s.value("http/body_min_bytes_per_second", out.bodyMinBytesPerSecond).toLongLong();
    out.bodyGraceSeconds = s.value("http/body_grace_seconds", out.bodyGraceSeconds).toInt();
    // QSettings splits an unquoted comma-separated ini value into a list; a single address gives a
    // list of one and a missing key an empty list.
    out.trustedFrontAddresses = s.value("http/trusted_front").toStringList();
    out.realtimeJoinTimeoutSeconds =
        s.value("http/realtime_join_timeout_seconds", out.realtimeJoinTimeoutSeconds).toInt();
    out.realtimeUnjoinedSockets =
        s.value("http/realtime_unjoined_sockets", out.realtimeUnjoinedSockets).toInt();
    out.realtimeMaxMessageBytes =
        s.value("http/realtime_max_message_bytes", out.realtimeMaxMessageBytes).toLongLong();
    out.realtimeUnjoinedSocketsPerAddress =
        s.value("http/realtime_unjoined_sockets_per_address", out.realtimeUnjoinedSocketsPerAddress)
            .toInt();
    out.realtimeSocketsPerSession =
        s.value("http/realtime_sockets_per_session", out.realtimeSocketsPerSession).toInt();
    out.realtimeChannelsPerSession =
        s.value("http/realtime_channels_per_session", out.realtimeChannelsPerSession).toInt();
    out.realtimeSocketsPerOwner =
        s.value("http/realtime_sockets_per_owner", out.realtimeSocketsPerOwner).toInt();
    out.realtimeChannelsPerOwner =
        s.value("http/realtime_channels_per_owner", out.realtimeChannelsPerOwner).toInt();
    out.realtimeMaxUnsentBytes =
        s.value("http/realtime_max_unsent_bytes", out.realtimeMaxUnsentBytes).toLongLong();
    out.signInsWaiting = s.value("http/sign_ins_waiting", out.signInsWaiting).toInt();
    out.signInsWaitingPerAddress =
        s.value("http/sign_ins_waiting_per_address", out.signInsWaitingPerAddress).toInt();
    out.storageDir = s.value("storage/data_dir").toString();
  }
  // Runs after the file is read so that the environment wins, and outside the block above so that
  // it also works with an empty path.
  out.dbPassword = envOr("QUORVANE_CLOUD_DB_PASSWORD", out.dbPassword);
  out.adminPassword = envOr("QUORVANE_CLOUD_ADMIN_PASSWORD", out.adminPassword);
  out.jwtSecret = envOr("QUORVANE_CLOUD_JWT_SECRET", QString::fromUtf8(out.jwtSecret)).toUtf8();
  // Counts bytes of UTF-8, not characters: 16 two-byte characters are enough, 31 ASCII letters are
  // not. A secret set nowhere has size 0 and ends here too.
  if (out.jwtSecret.size() < 32)
    return QStringLiteral("auth/jwt_secret must have at least 32 bytes");
  // From here on values that are too small are raised silently instead of being reported. Text
  // that is not a number was read as 0, so header_timeout_seconds=abc ends up as 1, not as the
  // default 10.
  if (out.poolSize < 1) out.poolSize = 1;
  if (out.accessTokenSeconds < 30) out.accessTokenSeconds = 30;
  out.headerTimeoutSeconds = qMax(1, out.headerTimeoutSeconds);
  out.idleTimeoutSeconds = qMax(1, out.idleTimeoutSeconds);
  out.connectionsPerAddress = qMax(1, out.connectionsPerAddress);
  out.maxBodyBytes = qMax<qint64>(1024, out.maxBodyBytes);
  out.bodyBudgetBytes = qMax<qint64>(1024, out.bodyBudgetBytes);
  out.bodyBudgetPerAddressBytes = qMax<qint64>(1024, out.bodyBudgetPerAddressBytes);
  out.bodyTimeoutSeconds = qMax(1, out.bodyTimeoutSeconds);
  // The one limit here whose minimum is zero: a negative rate becomes 0, and a configured 0 stays.
  out.bodyMinBytesPerSecond = qMax<qint64>(0, out.bodyMinBytesPerSecond);
  out.bodyGraceSeconds = qMax(1, out.bodyGraceSeconds);
  out.realtimeJoinTimeoutSeconds = qMax(1, out.realtimeJoinTimeoutSeconds);
  out.realtimeUnjoinedSockets = qMax(1, out.realtimeUnjoinedSockets);
  out.realtimeMaxMessageBytes = qMax<qint64>(4096, out.realtimeMaxMessageBytes);
  out.realtimeUnjoinedSocketsPerAddress = qMax(1, out.realtimeUnjoinedSocketsPerAddress);
  out.realtimeSocketsPerSession = qMax(1, out.realtimeSocketsPerSession);
  out.realtimeChannelsPerSession = qMax(1, out.realtimeChannelsPerSession);
  out.realtimeSocketsPerOwner = qMax(1, out.realtimeSocketsPerOwner);
  out.realtimeChannelsPerOwner = qMax(1, out.realtimeChannelsPerOwner);
  out.realtimeMaxUnsentBytes = qMax<qint64>(64 * 1024, out.realtimeMaxUnsentBytes);
  out.signInsWaiting = qMax(1, out.signInsWaiting);
  out.signInsWaitingPerAddress = qMax(1, out.signInsWaitingPerAddress);
  return {};
}

}  // namespace cloud
