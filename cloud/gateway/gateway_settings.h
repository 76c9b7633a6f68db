// Settings of the quorvane-cloud gateway: read from an ini file, secrets overridable from the
// environment. Nothing secret has a built-in value.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cloud {

struct GatewaySettings {
  QString dbHost = QStringLiteral("127.0.0.1");
  int dbPort = 5432;
  QString dbName = QStringLiteral("quorvane");
  QString dbUser = QStringLiteral("quorvane_gateway");
  QString dbPassword;
  QString adminUser = QStringLiteral("postgres");
  QString adminPassword;
  QByteArray jwtSecret;
  int accessTokenSeconds = 900;
  QString httpHost = QStringLiteral("127.0.0.1");
  int httpPort = 0;
  QString urlFile;
  QString storageDir;
  int poolSize = 8;
  // Connection limits: a request head must arrive within headerTimeoutSeconds, a connection with
  // nothing in progress is closed after idleTimeoutSeconds, one address holds at most
  // connectionsPerAddress connections, and no request body may exceed maxBodyBytes.
  int headerTimeoutSeconds = 10;
  int idleTimeoutSeconds = 60;
  int connectionsPerAddress = 64;
  qint64 maxBodyBytes = 32 * 1024 * 1024;
  // Request bodies held in memory at once, by all connections and by one address; a body that
  // does not fit is refused with 503 before any of it is read. A body must arrive in full within
  // bodyTimeoutSeconds, however steadily it trickles.
  qint64 bodyBudgetBytes = 256 * 1024 * 1024;
  qint64 bodyBudgetPerAddressBytes = 64 * 1024 * 1024;
  int bodyTimeoutSeconds = 120;
  // A body that falls below this average rate once bodyGraceSeconds have passed is cut off, so a
  // trickle cannot hold a connection and its memory for the whole body time.
  qint64 bodyMinBytesPerSecond = 4096;
  int bodyGraceSeconds = 10;
  // The front (reverse proxy) addresses whose client-address header is believed; requests from
  // any other peer are taken to come from the peer itself. The front caps connections per client
  // address itself, so its own connections are not capped per address here.
  QStringList trustedFrontAddresses;
  // Realtime sockets: one that has not joined a channel within realtimeJoinTimeoutSeconds is
  // closed, as is one silent for idleTimeoutSeconds; at most realtimeUnjoinedSockets sockets may
  // wait without a joined channel, realtimeUnjoinedSocketsPerAddress of them from one address (a
  // new one beyond either cap takes the place of the oldest); no incoming message may exceed
  // realtimeMaxMessageBytes.
  int realtimeJoinTimeoutSeconds = 30;
  int realtimeUnjoinedSockets = 256;
  int realtimeUnjoinedSocketsPerAddress = 16;
  qint64 realtimeMaxMessageBytes = 256 * 1024;
  // Joined sockets and channels one session (a staff session, or an owner's sign-in) and one
  // owner's business may hold; joins beyond them are refused. A socket whose unsent output would
  // exceed realtimeMaxUnsentBytes is closed.
  int realtimeSocketsPerSession = 8;
  int realtimeChannelsPerSession = 32;
  int realtimeSocketsPerOwner = 128;
  int realtimeChannelsPerOwner = 512;
  qint64 realtimeMaxUnsentBytes = 8 * 1024 * 1024;
  // Password sign-ins waiting or under way at once, and of them from one client address; one
  // beyond either is refused at once (429) rather than queued.
  int signInsWaiting = 32;
  int signInsWaitingPerAddress = 4;

  // libpq connection string; every value quoted so that no setting can inject another keyword.
  QByteArray connInfo(bool admin) const;
};

// Reads the ini file (may be empty for environment-only use) and applies the environment
// overrides QUORVANE_CLOUD_DB_PASSWORD, QUORVANE_CLOUD_ADMIN_PASSWORD, QUORVANE_CLOUD_JWT_SECRET.
// Returns an error text when a required secret is missing.
QString loadGatewaySettings(const QString& path, GatewaySettings& out);

}  // namespace cloud
