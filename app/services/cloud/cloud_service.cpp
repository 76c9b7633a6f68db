/*
 * Keeps the process-wide service in one slot and passes procedure calls to the backend client. The
 * slot must be filled before instance is called, and release empties it.
 */
#include "services/cloud/cloud_service.h"

#include <memory>

#include "core/errors.h"
#include "services/backend/backend_client.h"
#include "services/cloud/session_view.h"

namespace {

std::unique_ptr<CloudService>& processService() {
  static std::unique_ptr<CloudService> service;
  return service;
}

}  // namespace

// Both are held as plain pointers and not owned, so they must outlive the service.
CloudService::CloudService(BackendClient& backend, SessionView& session)
    : backend_(&backend), session_(&session) {}

CloudService::~CloudService() = default;

CloudService& CloudService::initialize(BackendClient& backend, SessionView& session) {
  auto& service = processService();
  // Any earlier service is destroyed here, so references taken from it must not be used
  // afterwards.
  service = std::make_unique<CloudService>(backend, session);
  return *service;
}

CloudService& CloudService::instance() {
  auto& service = processService();
  if (!service) throw StateError(QStringLiteral("The cloud service is not initialized."));
  return *service;
}

bool CloudService::isInitialized() { return processService() != nullptr; }

void CloudService::resetForTests() { release(); }

void CloudService::release() { processService().reset(); }

void CloudService::setInstanceForTests(std::unique_ptr<CloudService> service) {
  processService() = std::move(service);
}

QCoro::Task<QJsonValue> CloudService::callProcedure(QString name, QJsonObject arguments) {
  return backend_->rpc(std::move(name), std::move(arguments));
}

QCoro::Task<QJsonValue> CloudService::callAccessProcedure(QString name, QJsonObject arguments) {
  if (session_->isQRUser()) {
    // insert overwrites a value the caller gave under this name; a missing token goes out as an
    // empty string.
    arguments.insert(QStringLiteral("p_token"), session_->qrToken().value_or(QString()));
    arguments.insert(QStringLiteral("p_actor_user_id"),
                     session_->qrTokenUserId().value_or(QString()));
  }
  // callProcedure is virtual, so a test double receives the arguments with the session's values
  // already added.
  return callProcedure(std::move(name), std::move(arguments));
}
