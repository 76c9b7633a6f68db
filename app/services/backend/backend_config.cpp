#include "services/backend/backend_config.h"

BackendConfig BackendConfig::fromSettings(const QSettings& settings) {
  BackendConfig config;
  config.endpoint =
      QUrl(settings.value(QLatin1String(kEndpointSetting), QString::fromLatin1(kDefaultEndpoint))
               .toString());
  config.anonKey =
      settings.value(QLatin1String(kAnonKeySetting), QString::fromLatin1(kDefaultAnonKey))
          .toString();
  return config;
}
