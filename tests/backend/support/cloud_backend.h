#pragma once
// The private backend that the CTest fixture started for the cloud-labelled tests.

#include <QString>

#include "services/backend/backend_config.h"

class CloudBackend {
 public:
  // The running backend; fails the test program when the fixture did not start one.
  static const CloudBackend& get();

  BackendConfig config() const;
  // A new owner account with a unique e-mail; returns the e-mail.
  QString addOwner(const QString& password) const;
  // Stops the gateway process and starts it again on the same port (the database stays).
  void restartGateway() const;

  QString dir;
  QString url;
  QString clientKey;
  QString settingsPath;
  QString gatewayBin;
};
