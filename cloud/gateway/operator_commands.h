// Operator commands of quorvane-cloud: owner accounts (the app has no sign-up) and the
// public client key that devices are built with.
#pragma once

#include <QString>

#include "gateway_settings.h"

namespace cloud {

// Each returns the process exit code and prints its result or error.
int addUser(const GatewaySettings& settings, const QString& email, const QString& password);
int disableUser(const GatewaySettings& settings, const QString& email);
int printClientKey(const GatewaySettings& settings);

}  // namespace cloud
