#pragma once
// Where the backend is and the publishable key the device presents to it.

#include <QSettings>
#include <QString>
#include <QUrl>
#include <chrono>

struct BackendConfig {
  // Built-in defaults, used when the settings hold nothing else.
  static constexpr const char* kDefaultEndpoint = "http://127.0.0.1:54321";
  // The anonymous key is publishable: it names the project and grants only what row-level
  // security allows an anonymous caller. Never a service key.
  static constexpr const char* kDefaultAnonKey = "";
  static constexpr const char* kEndpointSetting = "backend/endpoint";
  static constexpr const char* kAnonKeySetting = "backend/anon_key";

  QUrl endpoint;
  QString anonKey;
  // Every request gives up after this long without an answer.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // The access token is refreshed this long before it expires.
  std::chrono::seconds refreshMargin = std::chrono::seconds(60);
  // Realtime: heartbeat period and the bounds of the reconnect back-off.
  std::chrono::milliseconds heartbeatInterval = std::chrono::seconds(25);
  std::chrono::milliseconds reconnectMinDelay = std::chrono::seconds(1);
  std::chrono::milliseconds reconnectMaxDelay = std::chrono::seconds(30);
  // Key of the persisted session in the secure store.
  QString sessionStoreKey = QStringLiteral("backend_auth_session_v1");
  // Table exchange: rows per page of a pull and per request of a push.
  int pullPageSize = 1000;
  int pushChunkSize = 500;

  static BackendConfig fromSettings(const QSettings& settings);
};
