/*
 * Reads the backend's address, client key and authority file from the settings, and decides
 * whether an address may be used.
 */
#include "services/backend/backend_config.h"

#include <QHostAddress>

BackendConfig BackendConfig::fromSettings(const QSettings& settings) {
  BackendConfig config;
  config.endpoint =
      QUrl(settings.value(QLatin1String(kEndpointSetting), QString::fromLatin1(kDefaultEndpoint))
               .toString());
  config.clientKey =
      settings.value(QLatin1String(kClientKeySetting), QString::fromLatin1(kDefaultClientKey))
          .toString();
  config.caFile = settings.value(QLatin1String(kCaFileSetting)).toString();
  return config;
}

std::optional<QString> BackendConfig::addressRefusal(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return std::nullopt;
  const QString host = url.host();
  const bool thisComputer = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                            QHostAddress(host).isLoopback();
  if (scheme == QLatin1String("http") && thisComputer) return std::nullopt;
  return QString::fromLatin1(kPlainAddressRefused);
}
