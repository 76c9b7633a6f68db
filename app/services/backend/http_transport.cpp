#include "services/backend/http_transport.h"

#include <qcoro/qcoronetworkreply.h>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include "services/backend/backend_config.h"
#include "services/backend/backend_errors.h"

namespace {

const QString kShutDownMessage = QStringLiteral("The backend client was shut down.");
constexpr const char* kTooLargeProperty = "quorvaneBodyTooLarge";

// The errors Qt derives from an HTTP status: the answer itself arrived whole, and its status
// says the rest. Every other error means the answer was cut off or never came.
bool isStatusError(QNetworkReply::NetworkError error) {
  const int code = int(error);
  return (code > 200 && code < 300) || error == QNetworkReply::ProtocolInvalidOperationError ||
         (code > 400 && code < 500);
}

}  // namespace

HttpTransport::HttpTransport(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), network_(std::make_unique<QNetworkAccessManager>()), timeout_(timeout) {
  network_->setAutoDeleteReplies(false);
}

HttpTransport::~HttpTransport() { shutdown(); }

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request) {
  if (shutDown_) throw BackendNetworkError(kShutDownMessage);
  // Passwords, tokens and the books never leave this computer unencrypted.
  if (const auto refusal = BackendConfig::addressRefusal(request.url))
    throw BackendAddressRefused(*refusal);
  QNetworkRequest netRequest(request.url);
  for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);
  // The transfer time-out aborts a request that stalls; the timer below bounds the whole call.
  netRequest.setTransferTimeout(static_cast<int>(timeout_.count()));
  netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                  : QNetworkRequest::ManualRedirectPolicy);

  QNetworkReply* reply = nullptr;
  if (request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE")) {
    reply = network_->sendCustomRequest(netRequest, request.method);
  } else {
    reply = network_->sendCustomRequest(netRequest, request.method, request.body);
  }
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  inFlight_.insert(reply);
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
    timedOut = true;
    reply->abort();
  });
  deadline.start(timeout_);
  const qint64 cap = request.maxBodyBytes;
  if (cap > 0) {
    // Stop reading as soon as the body passes the cap, whatever the server announced. The mark
    // lives on the reply, not in this coroutine's frame.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, cap](qint64 received, qint64 total) {
                       if (received > cap || total > cap) {
                         reply->setProperty(kTooLargeProperty, true);
                         reply->abort();
                       }
                     });
  }

  if (!reply->isFinished()) co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
  deadline.stop();
  inFlight_.remove(reply);
  QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
  if (cap > 0 && reply->property(kTooLargeProperty).toBool())
    throw BackendNetworkError(QStringLiteral("The answer was larger than allowed."));

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A status line followed by a cut-off body is no answer either: what the body would have said
  // is unknown, so the caller must not read the part that came as the whole.
  if (!status.isValid() ||
      (reply->error() != QNetworkReply::NoError && !isStatusError(reply->error()))) {
    if (shutDown_) throw BackendNetworkError(kShutDownMessage);
    if (timedOut || reply->error() == QNetworkReply::TimeoutError ||
        reply->error() == QNetworkReply::OperationCanceledError) {
      throw BackendNetworkError(QStringLiteral("The backend did not answer in time."));
    }
    // Qt's text may name the host and path but never a header, so no secret is in it.
    throw BackendNetworkError(QStringLiteral("Network error: ") + reply->errorString());
  }
  QByteArray body = reply->readAll();
  // Qt does not always report a connection closed before the announced length as an error;
  // an unencoded body shorter or longer than its Content-Length is a cut-off answer.
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  if (request.method != "HEAD" && announced.isValid() &&
      !reply->hasRawHeader(QByteArrayLiteral("Content-Encoding")) &&
      body.size() != announced.toLongLong()) {
    throw BackendNetworkError(QStringLiteral("Network error: the answer was cut off."));
  }
  co_return HttpResponse{status.toInt(), std::move(body),
                         reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                         reply->rawHeaderPairs()};
}

void HttpTransport::shutdown() {
  shutDown_ = true;
  const auto replies = inFlight_;
  for (QNetworkReply* reply : replies) reply->abort();
}
