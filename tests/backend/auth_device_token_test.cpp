// The device token on the auth client's password sign-ins, against a scripted server: the token
// the server gives is kept in the secure store, under a key that names no e-mail, and presented
// on the next sign-in to that account only; signing out or a refused sign-in keeps it.
#include <gtest/gtest.h>

#include "backend/support/run_task.h"
#include "backend/support/scripted_auth_server.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"

namespace {

using Answer = ScriptedAuthServer::Answer;
using Request = ScriptedAuthServer::Request;

constexpr char kPassword[] = "right";

class AuthDeviceToken : public ::testing::Test {
 protected:
  BackendConfig config() const {
    BackendConfig c;
    c.endpoint = server.endpoint();
    c.clientKey = "client-key";
    c.requestTimeout = std::chrono::seconds(5);
    return c;
  }

  // The device token each password grant presented ("" for none), in order.
  QStringList presented() const {
    QStringList tokens;
    for (const Request& r : server.requests()) {
      if (r.body.value("grant_type").toString() == QLatin1String("password"))
        tokens << r.body.value("device_token").toString();
    }
    return tokens;
  }

  // A grant with the right password signs in; one without a token is given a new one.
  ScriptedAuthServer server{[this](const Request& request) -> std::optional<Answer> {
    if (request.body.value("grant_type").toString() != QLatin1String("password")) {
      return Answer{204, {}};
    }
    if (request.body.value("password").toString() != QLatin1String(kPassword)) {
      return Answer{400, {{"code", "QV112"}, {"message", "Wrong e-mail or password"}}};
    }
    QJsonObject body = ScriptedAuthServer::session("access", "refresh");
    if (!request.body.contains("device_token")) {
      body.insert("device_token", QString("token-%1").arg(++issued));
    }
    return Answer{200, body};
  }};
  int issued = 0;
  InMemorySecureStore store;
};

TEST_F(AuthDeviceToken, TheTokenOfAnAccountIsKeptAndPresentedOnItsNextSignIns) {
  BackendClient client(config(), store);
  runTask(client.auth().signInWithPassword("Owner@Shop.test", kPassword));
  runTask(client.auth().signOut());
  EXPECT_THROW(runTask(client.auth().signInWithPassword(" owner@shop.test ", "wrong")),
               AuthApiError);
  runTask(client.auth().signInWithPassword("owner@shop.test", kPassword));
  runTask(client.auth().signInWithPassword("other@shop.test", kPassword));
  runTask(client.auth().signInWithPassword("OWNER@shop.test", kPassword));

  EXPECT_EQ(presented(), (QStringList{"", "token-1", "token-1", "", "token-1"}));
  QStringList tokenKeys;
  for (const QString& key : store.keys()) {
    if (key.startsWith(BackendConfig().deviceTokenStoreKeyPrefix)) tokenKeys << key;
  }
  ASSERT_EQ(tokenKeys.size(), 2);
  QStringList kept;
  for (const QString& key : tokenKeys) {
    EXPECT_FALSE(key.contains("shop", Qt::CaseInsensitive)) << key.toStdString();
    kept << store.value(key).value_or("");
  }
  kept.sort();
  EXPECT_EQ(kept, (QStringList{"token-1", "token-2"}));
}

}  // namespace
