#include "services/backend/backend_config.h"

BackendConfig BackendConfig::fromSettings(const QSettings& settings) {
  BackendConfig config;
  config.endpoint =
      QUrl(settings.value(QLatin1String(kEndpointSetting), QString::fromLatin1(kDefaultEndpoint))
               .toString());
  config.clientKey =
      settings.value(QLatin1String(kClientKeySetting), QString::fromLatin1(kDefaultClientKey))
          .toString();
  return config;
}
