// Where the client finds its endpoint and key.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "services/backend/backend_config.h"

namespace {

TEST(BackendConfig, SettingsOverrideTheBuiltInDefaults) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("quorvane.ini"), QSettings::IniFormat);
  const BackendConfig defaults = BackendConfig::fromSettings(settings);
  EXPECT_EQ(defaults.endpoint, QUrl(BackendConfig::kDefaultEndpoint));
  EXPECT_EQ(defaults.anonKey, QString::fromLatin1(BackendConfig::kDefaultAnonKey));

  settings.setValue(BackendConfig::kEndpointSetting, "https://cloud.example.test/base");
  settings.setValue(BackendConfig::kAnonKeySetting, "publishable-key");
  const BackendConfig configured = BackendConfig::fromSettings(settings);
  EXPECT_EQ(configured.endpoint, QUrl("https://cloud.example.test/base"));
  EXPECT_EQ(configured.anonKey, "publishable-key");
}

}  // namespace
