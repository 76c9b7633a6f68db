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

// Requests go out over HTTPS, or in plain HTTP only to this computer itself.
TEST(BackendConfig, APlainAddressIsRefusedUnlessItIsThisComputer) {
  const QList<QPair<QString, bool>> cases = {
      {"https://cloud.example.test", true},
      {"https://203.0.113.7:8443/base", true},
      {"http://127.0.0.1:41235", true},
      {"http://127.8.9.10:80", true},
      {"http://localhost:41235", true},
      {"http://[::1]:41235", true},
      {"http://cloud.example.test", false},
      {"http://203.0.113.7:41235", false},
      {"http://127.0.0.1.example.test", false},
      {"ws://cloud.example.test", false},
      {"ftp://127.0.0.1", false},
      {"cloud.example.test", false},
  };
  for (const auto& [address, allowed] : cases) {
    const auto refusal = BackendConfig::addressRefusal(QUrl(address));
    EXPECT_EQ(!refusal.has_value(), allowed) << address.toStdString();
    if (refusal) {
      EXPECT_EQ(*refusal, QString::fromLatin1(BackendConfig::kPlainAddressRefused));
    }
  }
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
