// Where the client finds its endpoint and key.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/errors.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_config.h"

namespace {

TEST(BackendConfig, SettingsOverrideTheBuiltInDefaults) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("quorvane.ini"), QSettings::IniFormat);
  const BackendConfig defaults = BackendConfig::fromSettings(settings);
  EXPECT_EQ(defaults.endpoint, QUrl(BackendConfig::kDefaultEndpoint));
  EXPECT_EQ(defaults.clientKey, QString::fromLatin1(BackendConfig::kDefaultClientKey));

  settings.setValue(BackendConfig::kEndpointSetting, "https://cloud.example.test/base");
  settings.setValue(BackendConfig::kClientKeySetting, "publishable-key");
  const BackendConfig configured = BackendConfig::fromSettings(settings);
  EXPECT_EQ(configured.endpoint, QUrl("https://cloud.example.test/base"));
  EXPECT_EQ(configured.clientKey, "publishable-key");
}

}  // namespace

namespace {

TEST(BackendClientInstance, MissingUntilInitialisedAndReplacedOnReinitialise) {
  BackendClient::resetForTests();
  EXPECT_FALSE(BackendClient::isInitialized());
  EXPECT_THROW(BackendClient::instance(), StateError);

  InMemorySecureStore store;
  BackendConfig config;
  config.endpoint = QUrl("http://127.0.0.1:9");
  BackendClient& first = BackendClient::initialize(config, store);
  EXPECT_EQ(&BackendClient::instance(), &first);
  config.clientKey = "second";
  BackendClient& second = BackendClient::initialize(config, store);
  EXPECT_EQ(BackendClient::instance().config().clientKey, "second");
  EXPECT_EQ(&BackendClient::instance(), &second);
  BackendClient::resetForTests();
  EXPECT_FALSE(BackendClient::isInitialized());
}

}  // namespace
