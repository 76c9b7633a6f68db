#pragma once
// One place where the backend client's HTTP requests are sent: time-outs, cancellation on
// shutdown, and network failures turned into BackendNetworkError.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

struct HttpRequest {
  QByteArray method;
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Off for fetches whose target was checked up front: a redirect would leave that target.
  bool followRedirects = true;
  // Above zero: a body that grows past this many bytes is abandoned (BackendNetworkError).
  qint64 maxBodyBytes = 0;

  void addHeader(QByteArray name, QByteArray value) {
    headers.append(qMakePair(std::move(name), std::move(value)));
  }
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QByteArray contentType;
  QList<QPair<QByteArray, QByteArray>> headers;

  // The first header of that name, compared without regard to case; empty when there is none.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

class HttpTransport : public QObject {
  Q_OBJECT

 public:
  explicit HttpTransport(std::chrono::milliseconds timeout, QObject* parent = nullptr);
  ~HttpTransport() override;

  // Any whole HTTP answer, whatever its status, is returned; a request that got no answer or
  // only part of one (network failure, cut-off body, time-out, shutdown) throws
  // BackendNetworkError.
  QCoro::Task<HttpResponse> send(HttpRequest request);

  // Aborts every request in flight and refuses new ones.
  void shutdown();
  bool isShutDown() const { return shutDown_; }

 private:
  std::unique_ptr<QNetworkAccessManager> network_;
  std::chrono::milliseconds timeout_;
  QSet<QNetworkReply*> inFlight_;
  bool shutDown_ = false;
};
