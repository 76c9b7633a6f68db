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

class RequestFramer {
 public:
  enum class Phase {
    Between,   // no byte of the next request has arrived
    Head,      // the request line and headers are arriving
    Body,      // the declared body is arriving
    Upgraded,  // the connection left HTTP (WebSocket); nothing more is followed
  };

  static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

  // The largest body a request to the target (path and query) may have.
  using BodyLimit = std::function<qint64(QByteArrayView target)>;

  explicit RequestFramer(BodyLimit maxBodyBytes) : maxBodyBytes_(std::move(maxBodyBytes)) {}

  // Asked for every request head with the length its body declares (0 without a body) before
  // any of the body is read; a refusal ends the connection.
  using HeadCheck = std::function<std::optional<FramingRefusal>(qint64 bodyBytes)>;
  void setHeadCheck(HeadCheck check) { headCheck_ = std::move(check); }

  // Takes bytes as they arrive; a refusal when they break a limit or cannot be framed. After a
  // refusal the framer is stuck and the connection must close.
  std::optional<FramingRefusal> feed(QByteArrayView bytes);

  Phase phase() const { return phase_; }
  // Requests whose last byte has arrived.
  qint64 completedRequests() const { return completed_; }

 private:
  std::optional<FramingRefusal> finishHead();
  void finishRequest();

  BodyLimit maxBodyBytes_;
  HeadCheck headCheck_;
  Phase phase_ = Phase::Between;
  QByteArray head_;
  qint64 bodyLeft_ = 0;
  qint64 completed_ = 0;
  bool refused_ = false;
};

}  // namespace cloud
