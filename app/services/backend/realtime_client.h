#pragma once
// The realtime socket at /api/realtime: joins channels with the caller's credentials, keeps the
// connection alive with heartbeats, and reconnects with back-off, re-joining every subscribed
// channel. Frames are JSON objects {"channel", "type", "ref", "body"}.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "services/backend/backend_config.h"

class BackendAuthClient;
class QWebSocket;
class RealtimeChannel;

class RealtimeClient : public QObject {
  Q_OBJECT

 public:
  RealtimeClient(const BackendConfig& config, BackendAuthClient& auth, QObject* parent = nullptr);
  ~RealtimeClient() override;

  RealtimeChannel* channel(const QString& topic);
  // Leaves the channel and forgets it; the socket closes with the last channel.
  QCoro::Task<> removeChannel(RealtimeChannel* channel);
  const std::vector<std::unique_ptr<RealtimeChannel>>& channels() const { return channels_; }

  void setStaffSession(std::optional<QString> sessionToken, std::optional<QString> userId);
  bool isConnected() const;
  void shutdown();

 Q_SIGNALS:
  void connected();
  void disconnected();

 private:
  friend class RealtimeChannel;

  void requestJoin(RealtimeChannel* channel);
  QCoro::Task<> join(RealtimeChannel* channel);
  void scheduleRejoin(RealtimeChannel* channel);
  void ensureConnected();
  void onConnected();
  void onOpeningFailed();
  void onDisconnected();
  void onMessage(const QString& text);
  void sendHeartbeat();
  void pushAccessToken();
  void send(const QString& channel, const QString& type, const QJsonObject& body,
            const QString& ref);
  QString nextRef();
  RealtimeChannel* channelByName(const QString& name) const;
  bool owns(const RealtimeChannel* channel) const;
  std::chrono::milliseconds backOff(int attempt) const;

  BackendConfig config_;
  BackendAuthClient& auth_;
  std::unique_ptr<QWebSocket> socket_;
  std::vector<std::unique_ptr<RealtimeChannel>> channels_;
  QTimer heartbeatTimer_;
  QTimer reconnectTimer_;
  std::optional<QString> pendingHeartbeat_;
  std::optional<QString> staffToken_;
  std::optional<QString> staffUserId_;
  qint64 ref_ = 0;
  int reconnectAttempts_ = 0;
  bool shutDown_ = false;
};
