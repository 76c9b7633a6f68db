#pragma once
// The one layer through which the device reaches the cloud gateway: password auth with a
// persisted session, table access, procedures, realtime channels and object storage.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "services/backend/backend_auth_client.h"
#include "services/backend/backend_config.h"
#include "services/backend/http_transport.h"
#include "services/backend/storage_bucket.h"
#include "services/backend/table_query.h"

class RealtimeClient;
class RealtimeChannel;
class SecureStore;

class BackendClient : public QObject {
  Q_OBJECT

 public:
  BackendClient(BackendConfig config, SecureStore& store, QObject* parent = nullptr);
  ~BackendClient() override;

  // The process-wide client, created once at start-up with the endpoint and public client key
  // (BackendConfig::fromSettings); start-up then awaits auth().restoreSession() so that the
  // persisted session is back before anyone asks for it. Initialising again replaces it.
  static BackendClient& initialize(BackendConfig config, SecureStore& store);
  // Throws StateError until initialize has run.
  static BackendClient& instance();
  static bool isInitialized();
  // Shuts the process-wide client down and frees it; the program's end and tests.
  static void release();
  static void resetForTests();

  const BackendConfig& config() const { return config_; }
  BackendAuthClient& auth() { return *auth_; }

  TableQuery from(const QString& table) { return TableQuery(*this, table); }
  // A procedure at /api/rpc/<name> taking one object of named arguments.
  QCoro::Task<QJsonValue> rpc(QString name, QJsonObject arguments = {});
  StorageBucket storage(const QString& bucket) { return StorageBucket(*this, bucket); }

  // Realtime: one WebSocket shared by every channel.
  RealtimeClient& realtime() { return *realtime_; }
  // A new channel for the topic; register listeners on it, then subscribe.
  RealtimeChannel* channel(const QString& topic);
  QCoro::Task<> removeChannel(RealtimeChannel* channel);

  // A code-login (staff) device has no password session: its realtime joins carry its session
  // token and user id instead. None for an owner's device.
  void setStaffSession(std::optional<QString> sessionToken, std::optional<QString> userId);

  // The latest reset of the owner's cloud data that this device has cleared for, sent with every
  // request so the cloud refuses table writes and deltas from a device that has not caught up
  // with a newer reset. The text "none": no reset seen; no value: the header is left out.
  void setSeenResetAt(std::optional<QString> seenResetAt) { seenResetAt_ = std::move(seenResetAt); }

  // Aborts requests in flight, closes the realtime socket and refuses further calls.
  void shutdown();

  // For the request builders of this layer.
  QUrl endpointUrl(const QString& path) const;
  // Sends with the public client key and the user's access token (or the key alone when nobody
  // is signed in); a 401 on a user token refreshes the session and retries once.
  QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request);
  // A non-2xx answer of the table and procedure endpoints as DatabaseError.
  static void throwIfDatabaseError(const HttpResponse& response);

 private:
  BackendConfig config_;
  std::unique_ptr<HttpTransport> transport_;
  std::unique_ptr<BackendAuthClient> auth_;
  std::unique_ptr<RealtimeClient> realtime_;
  std::optional<QString> seenResetAt_;
};
