#pragma once
// One realtime channel: a named channel with row-change listeners, joined over the shared socket
// and re-joined by the client after every reconnect.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// One row change as the listeners receive it.
struct RealtimeChange {
  QString table;
  // "INSERT", "UPDATE" or "DELETE".
  QString eventType;
  // Empty for a delete.
  QJsonObject newRow;
  // Empty for an insert.
  QJsonObject oldRow;
  QString commitTimestamp;
};

enum class RealtimeSubscribeStatus { Subscribed, ChannelError, TimedOut, Closed };

QString toString(RealtimeSubscribeStatus status);

class RealtimeClient;

class RealtimeChannel : public QObject {
  Q_OBJECT

 public:
  using ChangeCallback = std::function<void(const RealtimeChange&)>;
  using StatusCallback = std::function<void(RealtimeSubscribeStatus, const QString& error)>;

  const QString& topic() const { return topic_; }

  // Changes of one table. event is "*", "INSERT", "UPDATE" or "DELETE"; filter is
  // "column=eq.value" or empty. Register every listener before subscribe.
  RealtimeChannel& onRowChanges(const QString& event, const QString& table, const QString& filter,
                                ChangeCallback callback);
  // Joins now and after every reconnect; the callback hears each join's outcome.
  void subscribe(StatusCallback statusCallback = {});

  bool isJoined() const { return joined_; }
  bool wantsJoin() const { return wanted_; }

 Q_SIGNALS:
  void statusChanged(RealtimeSubscribeStatus status, const QString& error);

 private:
  friend class RealtimeClient;

  struct Listener {
    QString event;
    QString table;
    QString filter;
    ChangeCallback callback;
    // Id the server gave this listener when the channel was joined.
    std::optional<qint64> serverId;
  };

  RealtimeChannel(RealtimeClient& client, QString topic);

  QJsonArray joinChanges() const;
  void reportStatus(RealtimeSubscribeStatus status, const QString& error = {});
  void deliver(const QJsonObject& body);

  RealtimeClient& client_;
  QString topic_;
  QList<Listener> listeners_;
  StatusCallback statusCallback_;
  bool wanted_ = false;
  bool joined_ = false;
  // Ref of the join in flight or of the accepted join, if any.
  QString joinRef_;
  int joinAttempts_ = 0;
};
