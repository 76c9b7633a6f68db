// Follows where each request of one connection begins and ends while its bytes stream in, so the
// gateway can enforce its limits before the HTTP server has buffered a whole request.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

namespace cloud {

// Why a connection's next request is refused; the status is the HTTP answer.
struct FramingRefusal {
  int status = 400;
  const char* message = "";
};

// What the framer learned from a request head, before any of its body is read.
struct RequestHead {
  QByteArray target;         // path and query
  qint64 bodyBytes = 0;      // the declared length, 0 without a body
  QByteArray clientAddress;  // the front's client-address header, empty when absent
};

class RequestFramer {
 public:
  enum class Phase {
    Between,    // no byte of the next request has arrived
    Head,       // the request line and headers are arriving
    Body,       // the declared body is arriving
    Upgrading,  // a WebSocket handshake came; no byte may follow until it is answered
  };

  static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

  // The largest body a request to the target (path and query) may have.
  using BodyLimit = std::function<qint64(QByteArrayView target)>;

  explicit RequestFramer(BodyLimit maxBodyBytes) : maxBodyBytes_(std::move(maxBodyBytes)) {}

  // Asked for every request head (a WebSocket handshake excepted) before any of its body is
  // read; a refusal ends the connection.
  using HeadCheck = std::function<std::optional<FramingRefusal>(const RequestHead& head)>;
  void setHeadCheck(HeadCheck check) { headCheck_ = std::move(check); }
  // Told of every piece of a body as it arrives; a refusal ends the connection.
  using BodyCheck = std::function<std::optional<FramingRefusal>(qint64 bytes)>;
  void setBodyCheck(BodyCheck check) { bodyCheck_ = std::move(check); }

  // Takes bytes as they arrive; a refusal when they break a limit or cannot be framed. After a
  // refusal the framer is stuck and the connection must close.
  std::optional<FramingRefusal> feed(QByteArrayView bytes);

  Phase phase() const { return phase_; }
  // Requests whose last byte has arrived.
  qint64 completedRequests() const { return completed_; }
  // Requests whose head has arrived (a WebSocket handshake excepted).
  qint64 startedRequests() const { return started_; }
  // Bytes of the current body that have arrived.
  qint64 bodyReceived() const { return bodyReceived_; }

 private:
  std::optional<FramingRefusal> finishHead();
  void finishRequest();

  BodyLimit maxBodyBytes_;
  HeadCheck headCheck_;
  BodyCheck bodyCheck_;
  Phase phase_ = Phase::Between;
  QByteArray head_;
  qint64 bodyLeft_ = 0;
  qint64 bodyReceived_ = 0;
  qint64 completed_ = 0;
  qint64 started_ = 0;
  bool refused_ = false;
};

}  // namespace cloud
