/*
 * Joins the HTTP transport, the auth client and the realtime client into one object and holds one
 * such object for the whole process. A procedure call is built as a request, sent through
 * sendAuthorized, which adds the key and token headers, and checked for a non-2xx status before
 * its body is parsed. The auth client borrows the transport and the realtime client borrows the
 * auth client, so their order of construction matters. The process-wide instance can be used only
 * between initialize() and release().
 */
#include "services/backend/backend_client.h"

#include "core/errors.h"
#include "services/backend/backend_authority.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"
#include "services/backend/realtime_channel.h"
#include "services/backend/realtime_client.h"

namespace {

std::unique_ptr<BackendClient>& processClient() {
  static std::unique_ptr<BackendClient> client;
  return client;
}

}  // namespace

// Members are built in the order the class declares them, and each one here refers to earlier
// ones, so that order must stay. They take config_, since the parameter has already been moved
// from.
BackendClient::BackendClient(BackendConfig config, SecureStore& store, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      transport_(std::make_unique<HttpTransport>(config_.requestTimeout)),
      auth_(std::make_unique<BackendAuthClient>(config_, *transport_, store)),
      realtime_(std::make_unique<RealtimeClient>(config_, *auth_)) {
  if (!config_.caFile.isEmpty()) trustBackendAuthority(config_.caFile);
}

BackendClient::~BackendClient() { shutdown(); }

BackendClient& BackendClient::initialize(BackendConfig config, SecureStore& store) {
  auto& client = processClient();
  // The old client is shut down before its successor is built; the assignment below destroys it
  // only afterwards.
  if (client) client->shutdown();
  client = std::make_unique<BackendClient>(std::move(config), store);
  return *client;
}

BackendClient& BackendClient::instance() {
  auto& client = processClient();
  if (!client) throw StateError(QStringLiteral("The backend client is not initialized."));
  return *client;
}

bool BackendClient::isInitialized() { return processClient() != nullptr; }

void BackendClient::release() {
  auto& client = processClient();
  if (client) client->shutdown();
  client.reset();
}

void BackendClient::resetForTests() { release(); }

QUrl BackendClient::endpointUrl(const QString& path) const {
  QUrl url = config_.endpoint;
  QString base = url.path();
  // The path is expected to begin with a slash: a base of "/v1/" and "/api/rpc/x" give
  // "/v1/api/rpc/x", not a doubled slash.
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + path);
  return url;
}

QCoro::Task<HttpResponse> BackendClient::sendAuthorized(HttpRequest request) {
  const std::optional<QString> token = co_await auth_->accessToken();
  if (seenResetAt_) request.addHeader(BackendConfig::kSeenResetHeader, seenResetAt_->toUtf8());
  // Key and token go on a copy, so the retry below starts from a request without the old
  // Authorization header. The reset header is set before the copy and so travels with both
  // attempts.
  HttpRequest first = request;
  first.addHeader(BackendConfig::kClientKeyHeader, config_.clientKey.toUtf8());
  first.addHeader("Authorization", "Bearer " + token.value_or(config_.clientKey).toUtf8());
  HttpResponse response = co_await transport_->send(first);
  if (response.status != 401 || !token) co_return response;

  // The token may have been revoked or expired early: one refresh, one retry.
  std::optional<QString> fresh;
  // When the refresh fails with a BackendError, the caller gets the original 401. The second send
  // stays outside the try, so its own failure reaches the caller.
  try {
    fresh = (co_await auth_->refreshSession()).accessToken;
  } catch (const BackendError&) {
    co_return response;
  }
  request.addHeader(BackendConfig::kClientKeyHeader, config_.clientKey.toUtf8());
  request.addHeader("Authorization", "Bearer " + fresh->toUtf8());
  co_return co_await transport_->send(request);
}

void BackendClient::throwIfDatabaseError(const HttpResponse& response) {
  if (response.status >= 200 && response.status < 300) return;
  const QJsonObject body = BackendJson::parseObject(response.body);
  const QJsonValue code = body.value(QLatin1String("code"));
  // A text code such as "23505" is kept, a numeric 404 becomes "404", and a body without either
  // falls back to the HTTP status.
  QString codeText = code.isString()   ? code.toString()
                     : code.isDouble() ? QString::number(code.toInt())
                                       : QString::number(response.status);
  throw DatabaseError(codeText, BackendJson::errorMessage(body, response.status),
                      body.value(QLatin1String("details")).toString(),
                      body.value(QLatin1String("hint")).toString(), response.status);
}

QCoro::Task<QJsonValue> BackendClient::rpc(QString name, QJsonObject arguments) {
  HttpRequest request{
      "POST", endpointUrl(QStringLiteral("/api/rpc/") + name), {}, BackendJson::compact(arguments)};
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", "application/json");
  const HttpResponse response = co_await sendAuthorized(request);
  throwIfDatabaseError(response);
  co_return BackendJson::parse(response.body);
}

RealtimeChannel* BackendClient::channel(const QString& topic) { return realtime_->channel(topic); }

QCoro::Task<> BackendClient::removeChannel(RealtimeChannel* channel) {
  return realtime_->removeChannel(channel);
}

void BackendClient::setStaffSession(std::optional<QString> sessionToken,
                                    std::optional<QString> userId) {
  realtime_->setStaffSession(std::move(sessionToken), std::move(userId));
}

// Can run more than once on the same client, as release() calls it and the destructor calls it
// again.
void BackendClient::shutdown() {
  if (realtime_) realtime_->shutdown();
  if (transport_) transport_->shutdown();
}
