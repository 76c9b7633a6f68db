#include "request_framer.h"

#include <QByteArrayList>

#include "client_address.h"

namespace cloud {
namespace {

// The end of the head: an empty line, with CR LF or bare LF line ends.
qsizetype headEnd(const QByteArray& head) {
  for (qsizetype i = 1; i < head.size(); ++i) {
    if (head[i] != '\n') continue;
    if (head[i - 1] == '\n') return i + 1;
    if (i >= 2 && head[i - 1] == '\r' && head[i - 2] == '\n') return i + 1;
  }
  return -1;
}

bool hasToken(const QByteArray& list, const char* token) {
  for (const QByteArray& item : list.split(',')) {
    if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<FramingRefusal> RequestFramer::feed(QByteArrayView bytes) {
  if (refused_) return FramingRefusal{400, "The connection is closing"};
  while (!bytes.isEmpty()) {
    switch (phase_) {
      case Phase::Upgrading:
        // A client waits for the handshake's answer before it sends frames; anything else here
        // would be served as HTTP behind the guard's back.
        refused_ = true;
        return FramingRefusal{400, "Nothing may follow a WebSocket handshake before its answer"};
      case Phase::Between:
        // Empty lines before a request line are allowed and ignored.
        while (!bytes.isEmpty() && (bytes.front() == '\r' || bytes.front() == '\n'))
          bytes = bytes.sliced(1);
        if (!bytes.isEmpty()) phase_ = Phase::Head;
        break;
      case Phase::Head: {
        // Only the part that can hold the end of the head is looked at again.
        const qsizetype before = head_.size();
        head_.append(bytes.first(qMin(bytes.size(), kMaxHeadBytes + 1 - before)));
        const qsizetype end = headEnd(head_);
        if (end < 0) {
          if (head_.size() > kMaxHeadBytes) {
            refused_ = true;
            return FramingRefusal{431, "Request headers are too large"};
          }
          return std::nullopt;
        }
        bytes = bytes.sliced(end - before);
        head_.truncate(end);
        if (auto refusal = finishHead()) {
          refused_ = true;
          return refusal;
        }
        break;
      }
      case Phase::Body: {
        const qint64 take = qMin<qint64>(bodyLeft_, bytes.size());
        if (bodyCheck_) {
          if (auto refusal = bodyCheck_(take)) {
            refused_ = true;
            return refusal;
          }
        }
        bodyLeft_ -= take;
        bodyReceived_ += take;
        bytes = bytes.sliced(take);
        if (bodyLeft_ == 0) finishRequest();
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<FramingRefusal> RequestFramer::finishHead() {
  qint64 length = 0;
  bool sawLength = false;
  bool offersUpgrade = false;
  QByteArray upgrade;
  QByteArray connection;
  QByteArray clientAddress;
  bool hasKey = false;
  bool hasVersion = false;
  const QByteArrayList lines = head_.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "transfer-encoding") {
      // Bodies must declare their length, so the limit holds before any of it is read.
      return FramingRefusal{411, "A request body needs a Content-Length"};
    }
    if (name == "content-length") {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      if (!ok || n < 0 || (sawLength && n != length)) {
        return FramingRefusal{400, "Invalid Content-Length"};
      }
      length = n;
      sawLength = true;
    } else if (name == "upgrade") {
      offersUpgrade = true;
      upgrade += value;
    } else if (name == "connection") {
      connection += (connection.isEmpty() ? "" : ",") + value;
    } else if (name == "sec-websocket-key") {
      hasKey = !value.isEmpty();
    } else if (name == "sec-websocket-version") {
      hasVersion = !value.isEmpty();
    } else if (name == kClientAddressHeader) {
      clientAddress = value;
    }
  }
  const QByteArrayList requestLine = lines[0].trimmed().split(' ');
  const QByteArray target = requestLine.value(1);
  if (offersUpgrade) {
    // Only a complete WebSocket handshake leaves HTTP; any other head offering an upgrade is
    // refused, since the HTTP server would serve it as a plain request.
    const bool handshake = requestLine.value(0) == "GET" &&
                           upgrade.compare("websocket", Qt::CaseInsensitive) == 0 &&
                           hasToken(connection, "upgrade") && hasKey && hasVersion && length == 0;
    if (!handshake) return FramingRefusal{400, "Upgrade is offered only as a WebSocket handshake"};
    head_.clear();
    phase_ = Phase::Upgrading;
    return std::nullopt;
  }
  if (length > maxBodyBytes_(target)) {
    return FramingRefusal{413, "The request body is too large"};
  }
  head_.clear();
  if (headCheck_) {
    if (auto refusal = headCheck_(RequestHead{target, length, clientAddress})) return refusal;
  }
  ++started_;
  bodyLeft_ = length;
  bodyReceived_ = 0;
  phase_ = Phase::Body;
  if (bodyLeft_ == 0) finishRequest();
  return std::nullopt;
}

void RequestFramer::finishRequest() {
  ++completed_;
  phase_ = Phase::Between;
}

}  // namespace cloud
