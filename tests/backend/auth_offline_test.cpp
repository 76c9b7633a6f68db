// The auth client without a reachable server: an offline start keeps the persisted session,
// and sign-out still forgets it.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpServer>

#include "backend/support/log_capture.h"
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "support/failing_removal_secure_store.h"

namespace {

class OfflineAuth : public ::testing::Test {
 protected:
  static BackendConfig unreachable() {
    quint16 port = 0;
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost);
      port = probe.serverPort();
    }
    BackendConfig config;
    config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    config.clientKey = "client-key";
    config.requestTimeout = std::chrono::seconds(5);
    return config;
  }

  void persist(const DateTime& expiresAt) {
    session = BackendSession{.accessToken = "access-secret-1",
                             .refreshToken = "refresh-secret-1",
                             .expiresAt = expiresAt,
                             .user = BackendUser{.id = "owner-1", .email = "o@x.test"}};
    store.setValue(BackendConfig().sessionStoreKey,
                   QString::fromUtf8(QJsonDocument(session.toJson()).toJson()));
  }

  FailingRemovalSecureStore store;
  BackendSession session;
};

TEST_F(OfflineAuth, AnExpiredSessionSurvivesAStartWithoutNetwork) {
  persist(DateTime::now().addSeconds(-30));
  BackendClient client(unreachable(), store);
  QList<BackendAuthEvent> events;
  QObject::connect(&client.auth(), &BackendAuthClient::authStateChanged,
                   [&](BackendAuthEvent e) { events << e; });

  runTask(client.auth().restoreSession());

  ASSERT_TRUE(client.auth().currentUser());
  EXPECT_EQ(client.auth().currentUser()->id, "owner-1");
  EXPECT_EQ(events, QList<BackendAuthEvent>{BackendAuthEvent::InitialSession});
  EXPECT_TRUE(store.value(BackendConfig().sessionStoreKey));
}

TEST_F(OfflineAuth, SignOutWithoutNetworkStillForgetsTheSessionAndLogsNoSecret) {
  persist(DateTime::now().addSeconds(3600));
  BackendClient client(unreachable(), store);
  runTask(client.auth().restoreSession());
  ASSERT_TRUE(client.auth().currentSession());
  QList<BackendAuthEvent> events;
  QObject::connect(&client.auth(), &BackendAuthClient::authStateChanged,
                   [&](BackendAuthEvent e) { events << e; });

  LogCapture log;
  runTask(client.auth().signOut());

  EXPECT_FALSE(client.auth().currentSession());
  EXPECT_TRUE(store.keys().isEmpty());
  EXPECT_EQ(events, QList<BackendAuthEvent>{BackendAuthEvent::SignedOut});
  const QStringList lines = log.captured();
  ASSERT_FALSE(lines.isEmpty()) << "the unconfirmed revocation should be logged";
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("secret-1")) << line.toStdString();
  }
}

TEST_F(OfflineAuth, ASignOutTheKeychainRefusesIsReportedAndCanBeRetried) {
  persist(DateTime::now().addSeconds(3600));
  BackendClient client(unreachable(), store);
  runTask(client.auth().restoreSession());
  QList<BackendAuthEvent> events;
  QObject::connect(&client.auth(), &BackendAuthClient::authStateChanged,
                   [&](BackendAuthEvent e) { events << e; });

  store.failRemovals = true;
  EXPECT_THROW(runTask(client.auth().signOut()), SecureStoreError);
  // Signed out in this run; the stored session is still there to remove.
  EXPECT_FALSE(client.auth().currentSession());
  EXPECT_EQ(events, QList<BackendAuthEvent>{BackendAuthEvent::SignedOut});
  EXPECT_TRUE(store.value(BackendConfig().sessionStoreKey));

  store.failRemovals = false;
  runTask(client.auth().signOut());
  EXPECT_TRUE(store.keys().isEmpty());
  EXPECT_EQ(events, QList<BackendAuthEvent>{BackendAuthEvent::SignedOut});
}

}  // namespace
