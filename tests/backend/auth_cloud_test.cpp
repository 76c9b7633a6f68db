// Password sign-in, the persisted session, refresh and sign-out against the real gateway.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "backend/support/cloud_backend.h"
#include "backend/support/log_capture.h"
#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"

namespace {

const QString kPassword = QString::fromLatin1(OwnerSession::kPassword);

struct AuthEvents {
  explicit AuthEvents(BackendAuthClient& auth) {
    QObject::connect(&auth, &BackendAuthClient::authStateChanged,
                     [this](BackendAuthEvent event) { events.append(event); });
  }
  QList<BackendAuthEvent> events;
};

std::optional<BackendSession> storedSession(const InMemorySecureStore& store) {
  const auto text = store.value(BackendConfig().sessionStoreKey);
  if (!text) return std::nullopt;
  return BackendSession::fromJson(QJsonDocument::fromJson(text->toUtf8()).object());
}

// The keys of the device tokens the store holds.
QStringList deviceTokenKeys(const InMemorySecureStore& store) {
  QStringList keys;
  for (const QString& key : store.keys()) {
    if (key.startsWith(BackendConfig().deviceTokenStoreKeyPrefix)) keys << key;
  }
  return keys;
}

// Presents a refresh token straight to the server, bypassing any client state.
int refreshStatus(const QString& refreshToken) {
  InMemorySecureStore store;
  BackendClient client(CloudBackend::get().config(), store);
  HttpTransport transport(std::chrono::seconds(15));
  HttpRequest request{
      "POST",
      client.endpointUrl(QStringLiteral("/api/auth/token")),
      {},
      QJsonDocument(QJsonObject{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}})
          .toJson()};
  request.addHeader(BackendConfig::kClientKeyHeader, CloudBackend::get().clientKey.toUtf8());
  request.addHeader("Content-Type", "application/json");
  return runTask(transport.send(request)).status;
}

// Devices reach the front over HTTPS, its certificate checked against the authority dev-up made;
// a plain address elsewhere than this computer is refused before anything is sent.
TEST(BackendAuthCloud, DevicesSpeakHttpsToTheFrontAndNeverPlainHttpElsewhere) {
  const CloudBackend& backend = CloudBackend::get();
  const QUrl front(backend.url);
  ASSERT_EQ(front.scheme(), "https");
  const QList<QSslCertificate> authority = QSslCertificate::fromPath(backend.caFile);
  ASSERT_EQ(authority.size(), 1);

  // The TLS port speaks TLS only, with a certificate the authority signed for this address.
  QSslSocket socket;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates({authority.first()});
  socket.setSslConfiguration(tls);
  socket.connectToHostEncrypted(front.host(), quint16(front.port()));
  ASSERT_TRUE(socket.waitForEncrypted(10000)) << socket.errorString().toStdString();
  EXPECT_TRUE(socket.sslHandshakeErrors().isEmpty());
  EXPECT_EQ(socket.peerCertificate().issuerDisplayName(), authority.first().subjectDisplayName());
  socket.disconnectFromHost();

  const QString email = backend.addOwner(kPassword);
  InMemorySecureStore store;
  BackendClient client(backend.config(), store);
  const BackendAuthResponse response = runTask(client.auth().signInWithPassword(email, kPassword));
  ASSERT_TRUE(response.user);
  EXPECT_EQ(response.user->email, email);

  BackendConfig plain = backend.config();
  plain.endpoint = QUrl(QStringLiteral("http://quorvane-cloud.test:%1").arg(front.port()));
  InMemorySecureStore otherStore;
  BackendClient refused(plain, otherStore);
  try {
    runTask(refused.auth().signInWithPassword(email, kPassword));
    ADD_FAILURE() << "a plain address elsewhere was used";
  } catch (const BackendAddressRefused& error) {
    EXPECT_EQ(error.message(), QString::fromLatin1(BackendConfig::kPlainAddressRefused));
  }
  EXPECT_FALSE(refused.auth().currentSession());
}

TEST(BackendAuthCloud, SignInAnswersTheUserPersistsTheSessionAndAnnouncesIt) {
  const QString email = CloudBackend::get().addOwner(kPassword);
  InMemorySecureStore store;
  BackendClient client(CloudBackend::get().config(), store);
  AuthEvents events(client.auth());

  const BackendAuthResponse response = runTask(client.auth().signInWithPassword(email, kPassword));

  ASSERT_TRUE(response.user);
  EXPECT_FALSE(response.user->id.isEmpty());
  EXPECT_EQ(response.user->email, email);
  ASSERT_TRUE(client.auth().currentSession());
  EXPECT_EQ(client.auth().currentUser()->id, response.user->id);
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::SignedIn});
  const auto stored = storedSession(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refreshToken, client.auth().currentSession()->refreshToken);
  EXPECT_EQ(stored->user->id, response.user->id);
  // Handing out the token leaves it in the session.
  const BackendSession held = *client.auth().currentSession();
  EXPECT_EQ(runTask(client.auth().accessToken()), std::optional<QString>(held.accessToken));
  EXPECT_EQ(runTask(client.auth().accessToken()), std::optional<QString>(held.accessToken));
  // The server agrees on who this is.
  EXPECT_EQ(runTask(client.auth().getUser()).id, response.user->id);
  EXPECT_EQ(client.auth().currentSession()->accessToken, held.accessToken);
}

TEST(BackendAuthCloud, RefusedSignInsRaiseAuthApiErrorWithTheStatusText) {
  const QString email = CloudBackend::get().addOwner(kPassword);
  struct Case {
    QString email;
    QString password;
  };
  const QList<Case> cases = {{email, QStringLiteral("wrong password")},
                             {QStringLiteral("nobody@quorvane.test"), kPassword},
                             {email, QString()}};
  for (const Case& c : cases) {
    InMemorySecureStore store;
    BackendClient client(CloudBackend::get().config(), store);
    try {
      runTask(client.auth().signInWithPassword(c.email, c.password));
      ADD_FAILURE() << "sign-in was accepted for " << c.email.toStdString();
    } catch (const AuthApiError& error) {
      EXPECT_EQ(error.status(), QStringLiteral("400"));
      EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_FALSE(client.auth().currentSession());
    EXPECT_TRUE(store.keys().isEmpty());
  }
}

TEST(BackendAuthCloud, ARecreatedClientRestoresThePersistedSession) {
  OwnerSession owner;
  owner.client.reset();

  BackendClient again(CloudBackend::get().config(), owner.store);
  AuthEvents events(again.auth());
  EXPECT_FALSE(again.auth().currentSession());
  runTask(again.auth().restoreSession());

  ASSERT_TRUE(again.auth().currentUser());
  EXPECT_EQ(again.auth().currentUser()->id, owner.uid);
  EXPECT_EQ(again.auth().currentUser()->email, owner.email);
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::InitialSession});
  // The restored token is good for a user-only call.
  EXPECT_EQ(runTask(again.auth().getUser()).id, owner.uid);
}

TEST(BackendAuthCloud, RestoreWithNothingStoredStaysSignedOut) {
  InMemorySecureStore store;
  BackendClient client(CloudBackend::get().config(), store);
  AuthEvents events(client.auth());
  runTask(client.auth().restoreSession());
  EXPECT_FALSE(client.auth().currentSession());
  EXPECT_TRUE(events.events.isEmpty());
}

TEST(BackendAuthCloud, AnExpiredStoredSessionIsRefreshedOnRestore) {
  OwnerSession owner;
  BackendSession expired = *owner.client->auth().currentSession();
  owner.client.reset();
  expired.expiresAt = DateTime::now().addSeconds(-60);
  owner.store.setValue(BackendConfig().sessionStoreKey,
                       QString::fromUtf8(QJsonDocument(expired.toJson()).toJson()));

  BackendClient again(CloudBackend::get().config(), owner.store);
  AuthEvents events(again.auth());
  runTask(again.auth().restoreSession());

  ASSERT_TRUE(again.auth().currentSession());
  const BackendSession& fresh = *again.auth().currentSession();
  EXPECT_NE(fresh.refreshToken, expired.refreshToken);
  EXPECT_GT(fresh.expiresAt, DateTime::now());
  EXPECT_EQ(events.events, (QList<BackendAuthEvent>{BackendAuthEvent::TokenRefreshed,
                                                    BackendAuthEvent::InitialSession}));
  EXPECT_EQ(storedSession(owner.store)->refreshToken, fresh.refreshToken);
  // The spent refresh token is refused from now on.
  EXPECT_EQ(refreshStatus(expired.refreshToken), 400);
}

TEST(BackendAuthCloud, TheSessionIsRefreshedBeforeItExpiresWithoutBeingAsked) {
  const QString email = CloudBackend::get().addOwner(kPassword);
  InMemorySecureStore store;
  BackendConfig config = CloudBackend::get().config();
  // The gateway's tokens live 900 s; with this margin the refresh falls due after about 2 s.
  config.refreshMargin = std::chrono::seconds(898);
  BackendClient client(config, store);
  runTask(client.auth().signInWithPassword(email, kPassword));
  const BackendSession first = *client.auth().currentSession();
  AuthEvents events(client.auth());

  ASSERT_TRUE(waitUntil([&] { return !events.events.isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(events.events.first(), BackendAuthEvent::TokenRefreshed);
  EXPECT_NE(client.auth().currentSession()->refreshToken, first.refreshToken);
  EXPECT_EQ(storedSession(store)->refreshToken, client.auth().currentSession()->refreshToken);
}

TEST(BackendAuthCloud, ConcurrentRefreshesShareOneExchange) {
  OwnerSession owner;
  AuthEvents events(owner.client->auth());
  auto first = owner.client->auth().refreshSession();
  auto second = owner.client->auth().refreshSession();
  const BackendSession a = runTask(std::move(first));
  const BackendSession b = runTask(std::move(second));
  EXPECT_EQ(a.refreshToken, b.refreshToken);
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::TokenRefreshed});
  // Had the spent token been presented twice, the server would have ended the session.
  EXPECT_EQ(runTask(owner.client->auth().getUser()).id, owner.uid);
}

TEST(BackendAuthCloud, ARejectedAccessTokenIsRefreshedAndTheRequestRetried) {
  OwnerSession owner;
  BackendSession broken = *owner.client->auth().currentSession();
  owner.client.reset();
  broken.accessToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.bad-signature");
  broken.expiresAt = DateTime::now().addSeconds(3600);
  owner.store.setValue(BackendConfig().sessionStoreKey,
                       QString::fromUtf8(QJsonDocument(broken.toJson()).toJson()));

  BackendClient again(CloudBackend::get().config(), owner.store);
  runTask(again.auth().restoreSession());
  AuthEvents events(again.auth());
  const QJsonArray rows =
      runTask(again.from(QStringLiteral("roles")).eq("owner_uid", owner.uid).execute());
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::TokenRefreshed});
  EXPECT_NE(again.auth().currentSession()->accessToken, broken.accessToken);
}

TEST(BackendAuthCloud, ASessionTheServerRefusesIsForgotten) {
  OwnerSession owner;
  BackendSession revoked = *owner.client->auth().currentSession();
  // Spend the refresh token elsewhere; presenting it again ends the whole session.
  ASSERT_EQ(refreshStatus(revoked.refreshToken), 200);
  owner.client.reset();
  revoked.expiresAt = DateTime::now().addSeconds(-1);
  owner.store.setValue(BackendConfig().sessionStoreKey,
                       QString::fromUtf8(QJsonDocument(revoked.toJson()).toJson()));

  BackendClient again(CloudBackend::get().config(), owner.store);
  AuthEvents events(again.auth());
  runTask(again.auth().restoreSession());
  EXPECT_FALSE(again.auth().currentSession());
  EXPECT_FALSE(owner.store.value(BackendConfig().sessionStoreKey));
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::SignedOut});
}

TEST(BackendAuthCloud, SignOutRevokesTheRefreshTokenAndForgetsTheSession) {
  OwnerSession owner;
  const BackendSession before = *owner.client->auth().currentSession();
  AuthEvents events(owner.client->auth());

  runTask(owner.client->auth().signOut());

  EXPECT_FALSE(owner.client->auth().currentSession());
  EXPECT_EQ(deviceTokenKeys(owner.store), owner.store.keys()) << "only the device token stays";
  EXPECT_EQ(events.events, QList<BackendAuthEvent>{BackendAuthEvent::SignedOut});
  EXPECT_EQ(refreshStatus(before.refreshToken), 400);
}

// The device keeps the token the cloud gave it at its first sign-in and presents it on the next:
// the cloud, which gives a new one to every sign-in without a token that counts, gives none, so
// the device holds the same token after signing out and in again.
TEST(BackendAuthCloud, TheDeviceTokenOfTheFirstSignInIsPresentedOnTheNext) {
  OwnerSession owner;
  const QStringList keys = deviceTokenKeys(owner.store);
  ASSERT_EQ(keys.size(), 1);
  const std::optional<QString> first = owner.store.value(keys.first());
  ASSERT_TRUE(first && !first->isEmpty());

  runTask(owner.client->auth().signOut());
  runTask(owner.client->auth().signInWithPassword(owner.email, kPassword));
  EXPECT_EQ(deviceTokenKeys(owner.store), keys);
  EXPECT_EQ(owner.store.value(keys.first()), first);

  InMemorySecureStore otherDevice;
  BackendClient other(CloudBackend::get().config(), otherDevice);
  runTask(other.auth().signInWithPassword(owner.email, kPassword));
  ASSERT_EQ(deviceTokenKeys(otherDevice), keys);
  EXPECT_NE(otherDevice.value(keys.first()), first) << "each device has a token of its own";
}

TEST(BackendAuthCloud, NoSecretReachesTheLog) {
  LogCapture log;
  QStringList secrets{kPassword, QStringLiteral("not-it-9")};
  {
    OwnerSession owner;
    secrets << owner.client->auth().currentSession()->accessToken
            << owner.client->auth().currentSession()->refreshToken;
    const BackendSession first = runTask(owner.client->auth().refreshSession());
    secrets << first.accessToken << first.refreshToken;
    // Failures log too: a refused sign-in, and a sign-out the server cannot confirm.
    try {
      runTask(owner.client->auth().signInWithPassword(owner.email, QStringLiteral("not-it-9")));
    } catch (const AuthApiError&) {
    }
    runTask(owner.client->auth().signOut());
    // A refused session is logged when the client drops it.
    owner.store.setValue(BackendConfig().sessionStoreKey,
                         QString::fromUtf8(QJsonDocument(first.toJson()).toJson()));
    BackendClient again(CloudBackend::get().config(), owner.store);
    runTask(again.auth().restoreSession());
    try {
      runTask(again.auth().refreshSession());
    } catch (const AuthApiError&) {
    }
  }
  const QStringList lines = log.captured();
  EXPECT_FALSE(lines.isEmpty()) << "the refused session should have been logged";
  for (const QString& line : lines) {
    for (const QString& secret : secrets) {
      EXPECT_FALSE(line.contains(secret)) << "a secret is in log line " << lines.indexOf(line);
    }
  }
}

}  // namespace
