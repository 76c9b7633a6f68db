/*
 * Shares one web socket among all channels and keeps the wanted ones joined. A join request opens
 * the socket or, if it is open, sends the join; onConnected joins every wanted channel, and
 * onMessage pairs each reply with its join by ref. Two retry paths exist: scheduleRejoin repeats
 * one channel's join on a live socket, while onDisconnected arms reconnectTimer_ to reopen the
 * socket itself. In each channel wanted_ holds the intent, joinRef_ the join in flight or
 * accepted, and joined_ the server's consent.
 */
#include "services/backend/realtime_client.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>

#include "services/backend/backend_auth_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/realtime_channel.h"

namespace {

// Heartbeats travel on this channel; no device channel may use the name.
const QString kSystemChannel = QStringLiteral("system");

}  // namespace

RealtimeClient::RealtimeClient(const BackendConfig& config, BackendAuthClient& auth,
                               QObject* parent)
    : QObject(parent), config_(config), auth_(auth), socket_(std::make_unique<QWebSocket>()) {
  heartbeatTimer_.setInterval(config_.heartbeatInterval);
  reconnectTimer_.setSingleShot(true);
  connect(&heartbeatTimer_, &QTimer::timeout, this, &RealtimeClient::sendHeartbeat);
  connect(&reconnectTimer_, &QTimer::timeout, this, &RealtimeClient::ensureConnected);
  connect(socket_.get(), &QWebSocket::connected, this, &RealtimeClient::onConnected);
  connect(socket_.get(), &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
  connect(socket_.get(), &QWebSocket::textMessageReceived, this, &RealtimeClient::onMessage);
  connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          &RealtimeClient::onOpeningFailed);
  // Joined channels were given the old access token, so a refreshed one is passed on to them over
  // the open socket.
  connect(&auth_, &BackendAuthClient::authStateChanged, this, [this](BackendAuthEvent event) {
    if (event == BackendAuthEvent::TokenRefreshed) pushAccessToken();
  });
}

RealtimeClient::~RealtimeClient() { shutdown(); }

RealtimeChannel* RealtimeClient::channel(const QString& topic) {
  // Plain new, because the constructor is private and make_unique could not reach it. The client
  // keeps ownership; the returned pointer is valid until removeChannel or the client's end. Topics
  // should be unique and not "system", since incoming messages are routed by name.
  channels_.push_back(std::unique_ptr<RealtimeChannel>(new RealtimeChannel(*this, topic)));
  return channels_.back().get();
}

bool RealtimeClient::owns(const RealtimeChannel* channel) const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [channel](const auto& owned) { return owned.get() == channel; });
}

QCoro::Task<> RealtimeClient::removeChannel(RealtimeChannel* channel) {
  auto it = std::find_if(channels_.begin(), channels_.end(),
                         [channel](const auto& owned) { return owned.get() == channel; });
  // The pointer has only been compared so far, so removing an unknown or already removed channel
  // does nothing.
  if (it == channels_.end()) co_return;
  channel->wanted_ = false;
  // Leave also a join still in flight, so the server does not keep sending for it.
  if (!channel->joinRef_.isEmpty() && isConnected()) {
    send(channel->topic(), QStringLiteral("leave"), {}, nextRef());
  }
  channel->joined_ = false;
  // Deleted later: the caller may be one of this channel's own callbacks.
  it->release()->deleteLater();
  // The slot holds null after the release, so erasing it destroys no channel.
  channels_.erase(it);
  // With no channel left nothing is wanted, so the disconnect that follows the close arms no
  // retry.
  if (channels_.empty()) {
    heartbeatTimer_.stop();
    reconnectTimer_.stop();
    socket_->close();
  }
  co_return;
}

void RealtimeClient::setStaffSession(std::optional<QString> sessionToken,
                                     std::optional<QString> userId) {
  // Only stored here: channels already joined keep their credentials, and the next join uses these
  // in place of the user's access token.
  staffToken_ = std::move(sessionToken);
  staffUserId_ = std::move(userId);
}

bool RealtimeClient::isConnected() const {
  return socket_->state() == QAbstractSocket::ConnectedState;
}

void RealtimeClient::shutdown() {
  // Set first, as ensureConnected, scheduleRejoin and onDisconnected all check it before starting
  // a retry. A second call, such as the destructor's, repeats harmless steps.
  shutDown_ = true;
  heartbeatTimer_.stop();
  reconnectTimer_.stop();
  // Quietly: listeners may already be gone when the client is torn down.
  disconnect(socket_.get(), nullptr, this, nullptr);
  socket_->abort();
  for (const auto& channel : channels_) {
    channel->joined_ = false;
    channel->wanted_ = false;
  }
}

std::chrono::milliseconds RealtimeClient::backOff(int attempt) const {
  // Doubles per attempt up to the maximum: with a minimum of 1 s and a maximum of 30 s, attempts 0
  // to 5 give 1, 2, 4, 8, 16 and 30 s. Capping the exponent at 10 limits the factor to 1024, so a
  // long outage cannot overflow the shift.
  auto delay = config_.reconnectMinDelay * (1LL << std::min(attempt, 10));
  return std::min<std::chrono::milliseconds>(delay, config_.reconnectMaxDelay);
}

void RealtimeClient::ensureConnected() {
  // A socket still connecting or closing is left alone too, so a second request cannot open it
  // twice.
  if (shutDown_ || socket_->state() != QAbstractSocket::UnconnectedState) return;
  const bool anyWanted = std::any_of(channels_.begin(), channels_.end(),
                                     [](const auto& channel) { return channel->wanted_; });
  if (!anyWanted) return;
  if (const auto refusal = BackendConfig::addressRefusal(config_.endpoint)) {
    qWarning().noquote() << "Realtime stays off:" << *refusal;
    // No retry is armed, since waiting would not change the address. The check runs again at the
    // next join request.
    return;
  }
  QUrl url = config_.endpoint;
  url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                       : QStringLiteral("ws"));
  QString base = url.path();
  // Avoids a double slash: a path of "/base/" becomes "/base/api/realtime", and an empty path
  // "/api/realtime".
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + QStringLiteral("/api/realtime"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("client_key"), config_.clientKey);
  url.setQuery(query);
  // The authorities trusted now, a backend's own included (the socket took a copy when made).
  socket_->setSslConfiguration(QSslConfiguration::defaultConfiguration());
  socket_->open(url);
}

void RealtimeClient::requestJoin(RealtimeChannel* channel) {
  // Must precede ensureConnected, which opens the socket only if some channel is wanted. If the
  // socket is still connecting, onConnected joins this channel later.
  channel->wanted_ = true;
  if (isConnected()) {
    join(channel);
  } else {
    ensureConnected();
  }
}

QCoro::Task<> RealtimeClient::join(RealtimeChannel* channel) {
  // Fetching the token can suspend this coroutine, and the channel may be deleted meanwhile; the
  // guard then turns null. The list of changes is taken before that wait, so listeners added
  // during it are not part of this join.
  QPointer<RealtimeChannel> guard(channel);
  QJsonObject body{{QStringLiteral("changes"), channel->joinChanges()}};
  if (staffToken_) {
    body.insert(QStringLiteral("session_token"), *staffToken_);
    body.insert(QStringLiteral("user_id"), staffUserId_.value_or(QString()));
  } else {
    std::optional<QString> token;
    try {
      token = co_await auth_.accessToken();
    } catch (const BackendError&) {
      // Join without a user token; the server answers for itself.
    }
    if (token) body.insert(QStringLiteral("access_token"), *token);
  }
  // Everything is checked again after the wait: the channel may be gone, removed but not yet
  // deleted, or no longer wanted, or the socket may have dropped. In the last case onConnected
  // joins again.
  if (!guard || !owns(guard) || !guard->wanted_ || !isConnected()) co_return;
  const QString ref = nextRef();
  // Replaces the ref of any earlier join, whose late reply and time-out are then ignored.
  guard->joinRef_ = ref;
  send(guard->topic(), QStringLiteral("join"), body, ref);
  // The channel is the timer's context, so deleting it cancels the time-out. A changed ref means
  // that this join was answered, replaced or lost with the connection.
  QTimer::singleShot(config_.requestTimeout, guard, [this, guard, ref] {
    if (!guard || guard->joined_ || guard->joinRef_ != ref) return;
    // Cleared before the retry is planned, because scheduleRejoin's timer joins only when no join
    // is in flight.
    guard->joinRef_.clear();
    guard->reportStatus(RealtimeSubscribeStatus::TimedOut);
    scheduleRejoin(guard);
  });
}

void RealtimeClient::scheduleRejoin(RealtimeChannel* channel) {
  if (shutDown_ || !channel->wanted_) return;
  // The count grows with each failed join and returns to zero when a join is accepted or the
  // connection is lost.
  const auto delay = backOff(channel->joinAttempts_++);
  QPointer<RealtimeChannel> guard(channel);
  QTimer::singleShot(delay, channel, [this, guard] {
    // State may have changed during the delay. If the socket is down, this retry lapses and
    // onConnected takes over the joining; if another join is under way, a second would supersede
    // it.
    if (guard && guard->wanted_ && !guard->joined_ && guard->joinRef_.isEmpty() && isConnected()) {
      join(guard);
    }
  });
}

void RealtimeClient::onConnected() {
  // A channel asked for meanwhile may have opened the socket before the retry was due.
  reconnectTimer_.stop();
  reconnectAttempts_ = 0;
  // A ref left from an earlier connection would make the first heartbeat tick take this one for
  // dead.
  pendingHeartbeat_.reset();
  heartbeatTimer_.start();
  for (const auto& channel : channels_) {
    if (channel->wanted_) join(channel.get());
  }
  Q_EMIT connected();
}

void RealtimeClient::onOpeningFailed() {
  // An open connection's errors end in `disconnected` by themselves.
  if (shutDown_ || isConnected()) return;
  // A refused opening (the front's error page while the gateway is down) may leave the socket
  // waiting on a connection nobody will upgrade: drop it, so it counts as a failure and the next
  // attempt follows on the back-off.
  qInfo().noquote() << "Realtime: opening failed:" << socket_->errorString();
  socket_->abort();
  // The abort may already have run onDisconnected and armed the retry; otherwise the failure is
  // handled here.
  if (!reconnectTimer_.isActive()) onDisconnected();
}

void RealtimeClient::onDisconnected() {
  // A failed opening may be told twice (its error, then the socket's end): one retry is due.
  if (reconnectTimer_.isActive()) return;
  heartbeatTimer_.stop();
  pendingHeartbeat_.reset();
  bool anyWanted = false;
  for (const auto& channel : channels_) {
    // A join in flight counts as well, so its caller hears of the loss. Channels with no join sent
    // get no report.
    const bool wasJoined = channel->joined_ || !channel->joinRef_.isEmpty();
    channel->joined_ = false;
    channel->joinRef_.clear();
    // The socket's own back-off governs from here, so each channel starts afresh on the next
    // connection.
    channel->joinAttempts_ = 0;
    anyWanted = anyWanted || channel->wanted_;
    if (wasJoined && channel->wanted_) {
      channel->reportStatus(RealtimeSubscribeStatus::ChannelError,
                            QStringLiteral("connection lost"));
    }
  }
  Q_EMIT disconnected();
  if (shutDown_ || !anyWanted) return;
  // The first loss waits for attempt 0, the minimum delay; repeated failures lengthen it until
  // onConnected resets the count.
  const auto delay = backOff(reconnectAttempts_++);
  qInfo().noquote() << "Realtime: not connected, retrying in" << delay.count() << "ms";
  reconnectTimer_.start(delay);
}

void RealtimeClient::onMessage(const QString& text) {
  // Text that is not a JSON object gives an empty object and so empty names, which match no named
  // channel.
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  const QString name = message.value(QLatin1String("channel")).toString();
  const QString type = message.value(QLatin1String("type")).toString();
  const QString ref = message.value(QLatin1String("ref")).toString();
  const QJsonObject body = message.value(QLatin1String("body")).toObject();

  if (name == kSystemChannel) {
    // Only the reply to the latest heartbeat clears the mark. When none is pending, the empty
    // optional equals no ref.
    if (type == QLatin1String("reply") && pendingHeartbeat_ == ref) pendingHeartbeat_.reset();
    return;
  }
  RealtimeChannel* channel = channelByName(name);
  if (!channel) return;

  if (type == QLatin1String("reply")) {
    // Passes only the reply to the current join. Replies to leave and token messages carry other
    // refs, and a repeated reply finds the channel already joined.
    if (ref.isEmpty() || ref != channel->joinRef_ || channel->joined_) return;
    const QString status = body.value(QLatin1String("status")).toString();
    if (status == QLatin1String("ok")) {
      channel->joined_ = true;
      channel->joinAttempts_ = 0;
      const QJsonArray accepted = body.value(QLatin1String("changes")).toArray();
      for (qsizetype i = 0; i < channel->listeners_.size(); ++i) {
        // An entry missing from a short reply reads as undefined and clears the id, so no id from
        // an earlier join survives; deliver then matches that listener by table name.
        const QJsonValue id = accepted.at(i).toObject().value(QLatin1String("id"));
        channel->listeners_[i].serverId =
            id.isDouble() ? std::optional<qint64>(static_cast<qint64>(id.toDouble()))
                          : std::nullopt;
      }
      // Reported after the state and ids are set, so the callback already sees a joined channel.
      channel->reportStatus(RealtimeSubscribeStatus::Subscribed);
    } else {
      // Also disarms this join's time-out, which compares the ref, so the failure is reported
      // once.
      channel->joinRef_.clear();
      channel->reportStatus(RealtimeSubscribeStatus::ChannelError,
                            body.value(QLatin1String("reason")).toString(status));
      scheduleRejoin(channel);
    }
  } else if (type == QLatin1String("change")) {
    // Changes that arrive before the join is accepted are dropped, as the listeners' ids are not
    // known yet.
    if (channel->joined_) channel->deliver(body);
  } else if (type == QLatin1String("closed") || type == QLatin1String("error")) {
    // The gateway ended the channel: report it and join again, with fresh credentials.
    if (!channel->joined_) return;
    channel->joined_ = false;
    channel->joinRef_.clear();
    channel->reportStatus(type == QLatin1String("closed") ? RealtimeSubscribeStatus::Closed
                                                          : RealtimeSubscribeStatus::ChannelError,
                          body.value(QLatin1String("reason")).toString());
    // The status callback may have removed the channel. It is still alive here because its
    // deletion is deferred, and its cleared wanted_ makes this call do nothing.
    scheduleRejoin(channel);
  }
}

void RealtimeClient::sendHeartbeat() {
  if (!isConnected()) return;
  // Silence is noticed at the next tick: with a 20 s interval, a heartbeat sent at 20 s and still
  // unanswered at 40 s ends the connection. Other incoming messages do not count as an answer.
  if (pendingHeartbeat_) {
    // The last heartbeat went unanswered: the connection is dead even if the socket has not
    // noticed. Dropping it starts the reconnect.
    qInfo() << "Realtime: heartbeat unanswered, reconnecting";
    socket_->abort();
    return;
  }
  pendingHeartbeat_ = nextRef();
  send(kSystemChannel, QStringLiteral("heartbeat"), {}, *pendingHeartbeat_);
}

void RealtimeClient::pushAccessToken() {
  // Staff joins carry no access token, so there is nothing to renew for them.
  if (staffToken_ || !isConnected()) return;
  const auto& session = auth_.currentSession();
  if (!session) return;
  for (const auto& channel : channels_) {
    // A channel not joined yet needs no push: its join asks for the token itself.
    if (!channel->joined_) continue;
    send(channel->topic(), QStringLiteral("token"),
         QJsonObject{{QStringLiteral("access_token"), session->accessToken}}, nextRef());
  }
}

void RealtimeClient::send(const QString& channel, const QString& type, const QJsonObject& body,
                          const QString& ref) {
  const QJsonObject message{{QStringLiteral("channel"), channel},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("ref"), ref},
                            {QStringLiteral("body"), body}};
  socket_->sendTextMessage(
      QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// The counter is not reset on reconnect, so a ref from an earlier connection cannot match a newer
// join or heartbeat.
QString RealtimeClient::nextRef() { return QString::number(++ref_); }

RealtimeChannel* RealtimeClient::channelByName(const QString& name) const {
  // The gateway keeps one channel per name and socket, so the name identifies it.
  for (const auto& channel : channels_) {
    if (channel->topic() == name) return channel.get();
  }
  return nullptr;
}
