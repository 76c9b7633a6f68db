#pragma once
// Where the backend is and the public client key the device presents to it.

#include <QSettings>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

struct BackendConfig {
  // Built-in defaults, used when the settings hold nothing else.
  static constexpr const char* kDefaultEndpoint = "http://127.0.0.1:54321";
  // The public client key is no secret: it names the backend and grants only what the gateway
  // allows a caller that is not signed in (code-login claims and staff procedures).
  static constexpr const char* kDefaultClientKey = "";
  static constexpr const char* kEndpointSetting = "backend/endpoint";
  static constexpr const char* kClientKeySetting = "backend/client_key";
  static constexpr const char* kCaFileSetting = "backend/ca_file";
  // What the program says of a backend address it will not use.
  static constexpr const char* kPlainAddressRefused =
      "The cloud address must begin with https:// unless the cloud runs on this computer: "
      "passwords and business records must not cross the network unencrypted.";
  // The request header that carries the client key.
  static constexpr const char* kClientKeyHeader = "X-Quorvane-Client-Key";
  // The latest reset of the owner's cloud data that this device has cleared for.
  static constexpr const char* kSeenResetHeader = "X-Quorvane-Seen-Reset";

  QUrl endpoint;
  QString clientKey;
  // A file of certificates (PEM) of authorities trusted for the backend's HTTPS besides the
  // system's, for a backend with a private authority; empty: the system's only.
  QString caFile;
  // Every request gives up after this long without an answer.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // The access token is refreshed this long before it expires.
  std::chrono::seconds refreshMargin = std::chrono::seconds(60);
  // A refresh that failed for want of a network or on a server error is retried after the
  // first delay, doubling up to the second.
  std::chrono::milliseconds refreshRetryMinDelay = std::chrono::seconds(5);
  std::chrono::milliseconds refreshRetryMaxDelay = std::chrono::minutes(5);
  // Realtime: heartbeat period and the bounds of the reconnect back-off.
  std::chrono::milliseconds heartbeatInterval = std::chrono::seconds(25);
  std::chrono::milliseconds reconnectMinDelay = std::chrono::seconds(1);
  std::chrono::milliseconds reconnectMaxDelay = std::chrono::seconds(30);
  // Key of the persisted session in the secure store.
  QString sessionStoreKey = QStringLiteral("backend_auth_session_v1");
  // Prefix of the keys of the device tokens in the secure store, one per account signed in to.
  QString deviceTokenStoreKeyPrefix = QStringLiteral("backend_device_token_v1.");
  // Table exchange: rows per page of a pull and per request of a push.
  int pullPageSize = 1000;
  int pushChunkSize = 500;

  static BackendConfig fromSettings(const QSettings& settings);
  // Why requests may not go to this address: anything but https://, except plain http:// to this
  // computer itself (a local backend); none when they may.
  static std::optional<QString> addressRefusal(const QUrl& url);
};
