/*
 * Translates Qt's network information into a list holding one kind. The same translation answers
 * currentKinds and fills the changed signal, so both name a given system state alike.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>

namespace {
QStringList kindsFromSystem() {
  auto* info = QNetworkInformation::instance();
  if (!info) return {QStringLiteral("other")};
  // Checked before the medium, so a disconnected system gives "none" whatever transport is still
  // reported.
  if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
    return {QStringLiteral("none")};
  }
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
      return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
      return {QStringLiteral("mobile")};
    default:
      return {QStringLiteral("other")};
  }
}
}  // namespace

SystemConnectivity::SystemConnectivity() {
  // Without a backend there is nothing to connect to, and kindsFromSystem answers "other" while
  // instance() is null.
  if (!QNetworkInformation::loadDefaultBackend()) return;
  auto* info = QNetworkInformation::instance();
  const auto announce = [this] { Q_EMIT changed(kindsFromSystem()); };
  connect(info, &QNetworkInformation::reachabilityChanged, this, announce);
  connect(info, &QNetworkInformation::transportMediumChanged, this, announce);
}

QStringList SystemConnectivity::currentKinds() const { return kindsFromSystem(); }
