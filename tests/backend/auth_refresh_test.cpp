// The auth client's token refresh against a scripted server: a refresh that ends after the
// session was signed out or replaced changes nothing, and the refresh timer keeps retrying
// after server errors.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "backend/support/run_task.h"
#include "backend/support/scripted_auth_server.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"

namespace {

using Answer = ScriptedAuthServer::Answer;
using Request = ScriptedAuthServer::Request;

bool isGrant(const Request& request, const char* grant) {
  return request.path == "/api/auth/token" &&
         request.body.value("grant_type").toString() == QLatin1String(grant);
}

class AuthRefresh : public ::testing::Test {
 protected:
  BackendConfig config() const {
    BackendConfig c;
    c.endpoint = server.endpoint();
    c.clientKey = "client-key";
    c.requestTimeout = std::chrono::seconds(5);
    c.refreshRetryMinDelay = std::chrono::milliseconds(50);
    c.refreshRetryMaxDelay = std::chrono::milliseconds(200);
    return c;
  }

  void persist(const DateTime& expiresAt) {
    const BackendSession session{.accessToken = "access-1",
                                 .refreshToken = "refresh-1",
                                 .expiresAt = expiresAt,
                                 .user = BackendUser{.id = "owner-1", .email = "o@x.test"}};
    store.setValue(BackendConfig().sessionStoreKey,
                   QString::fromUtf8(QJsonDocument(session.toJson()).toJson()));
  }

  std::optional<QString> storedAccessToken() const {
    const auto stored = store.value(BackendConfig().sessionStoreKey);
    if (!stored) return std::nullopt;
    return QJsonDocument::fromJson(stored->toUtf8()).object().value("access_token").toString();
  }

  // Refresh grants are held until the test answers them; the rest is answered at once.
  ScriptedAuthServer server{[](const Request& request) -> std::optional<Answer> {
    if (isGrant(request, "refresh_token")) return std::nullopt;
    if (isGrant(request, "password")) {
      return Answer{200, ScriptedAuthServer::session("access-signed-in", "refresh-signed-in")};
    }
    return Answer{204, {}};
  }};
  InMemorySecureStore store;
};

// The refresh started for one session may end only after that session is gone; its answer
// must then be dropped, whatever took the session's place.
TEST_F(AuthRefresh, ARefreshEndingAfterTheSessionWasSignedOutOrReplacedIsDropped) {
  struct Case {
    const char* name;
    std::function<void(BackendClient&)> meanwhile;
    std::optional<QString> expectedToken;
  };
  const QList<Case> cases = {
      {"signed out", [](BackendClient& c) { runTask(c.auth().signOut()); }, std::nullopt},
      {"signed in again",
       [](BackendClient& c) { runTask(c.auth().signInWithPassword("o@x.test", "pw")); },
       QString("access-signed-in")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    persist(DateTime::now().addSeconds(3600));
    BackendClient client(config(), store);
    runTask(client.auth().restoreSession());
    QList<BackendAuthEvent> events;
    QObject::connect(&client.auth(), &BackendAuthClient::authStateChanged,
                     [&](BackendAuthEvent e) { events << e; });

    QCoro::Task<BackendSession> refresh = client.auth().refreshSession();
    ASSERT_TRUE(waitUntil([&] { return server.held().size() == 1; }));
    c.meanwhile(client);
    server.answer(server.held().first(),
                  Answer{200, ScriptedAuthServer::session("access-late", "refresh-late")});
    EXPECT_THROW(runTask(std::move(refresh)), AuthApiError);

    const auto& session = client.auth().currentSession();
    EXPECT_EQ(session ? std::optional<QString>(session->accessToken) : std::nullopt,
              c.expectedToken);
    EXPECT_EQ(storedAccessToken(), c.expectedToken);
    EXPECT_FALSE(events.contains(BackendAuthEvent::TokenRefreshed));
  }
}

TEST_F(AuthRefresh, TheRefreshTimerRetriesAfterServerErrors) {
  int tokenRequests = 0;
  ScriptedAuthServer failing([&](const Request& request) -> std::optional<Answer> {
    if (!isGrant(request, "refresh_token")) return Answer{204, {}};
    // The first refreshes meet a server in trouble; the third gets through.
    if (++tokenRequests <= 2) return Answer{503, {{"code", "QV130"}, {"message", "unavailable"}}};
    return Answer{200, ScriptedAuthServer::session("access-2", "refresh-2")};
  });
  BackendConfig c = config();
  c.endpoint = failing.endpoint();
  // Due at once: the start refreshes, the timer takes over when that fails.
  persist(DateTime::now().addSeconds(10));
  BackendClient client(c, store);
  runTask(client.auth().restoreSession());

  EXPECT_TRUE(waitUntil(
      [&] {
        const auto& session = client.auth().currentSession();
        return session && session->accessToken == "access-2";
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(tokenRequests, 3);
  EXPECT_EQ(storedAccessToken(), QString("access-2"));
}

}  // namespace
