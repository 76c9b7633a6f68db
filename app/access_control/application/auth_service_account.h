#pragma once
// The app lock's view of the signed-in account, answered by AuthService.

#include "services/app_lock_controller.h"

class AuthServiceAccount : public AppLockAccount {
 public:
  std::optional<QString> currentEmail() const override;
  bool isCodeLogin() const override;
  QCoro::Task<> signIn(QString email, QString password) override;
};
