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
  // `killed`: with SIGKILL, so nothing in flight is answered.
  void restartGateway(bool killed = false) const;
  void stopGateway(bool killed = false) const;
  // Starts the stopped gateway on the port it had.
  void startGateway() const;
  // Restarts PostgreSQL under the running gateway; `mode` is pg_ctl's: "fast" ends sessions
  // cleanly, "immediate" drops them as a crash would.
  void restartDatabase(const QString& mode) const;

  QString dir;
  // The front's HTTPS address, the one devices use, and the authority its certificate comes from.
  QString url;
  QString caFile;
  // The front's plain address on loopback, for tools that speak raw HTTP.
  QString plainUrl;
  QString clientKey;
  QString settingsPath;
  QString gatewayBin;
};
