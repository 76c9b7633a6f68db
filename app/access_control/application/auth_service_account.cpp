/*
 * Answers the app lock's questions about the signed-in account by forwarding each one to the
 * AuthService singleton, so the class keeps no state of its own.
 */
#include "access_control/application/auth_service_account.h"

#include "access_control/application/auth_service.h"

std::optional<QString> AuthServiceAccount::currentEmail() const {
  const auto& user = AuthService::instance().currentUser();
  if (!user) return std::nullopt;
  return user->email;
}

bool AuthServiceAccount::isCodeLogin() const { return AuthService::instance().isQRUser(); }

QCoro::Task<> AuthServiceAccount::signIn(QString email, QString password) {
  co_await AuthService::instance().signInWithEmailAndPassword(email, password);
}
