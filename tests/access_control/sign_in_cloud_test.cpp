// Password sign-in, restore and sign-out against the private backend.
#include "access_control/cloud_fixture.h"

namespace {

// Fails the removal of one key once, then behaves; everything else is kept in memory.
class FailingRemovalStore : public InMemorySecureStore {
 public:
  QString failKey;
  QCoro::Task<> remove(QString key) override {
    if (key == failKey) {
      // Cleared before the throw, so the sign-out that follows the failure can remove the same
      // key.
      failKey.clear();
      throw AppError("secure store unavailable");
    }
    co_await InMemorySecureStore::remove(key);
  }
};

using SignInCloudTest = AccessCloudTest;

}  // namespace

TEST_F(SignInCloudTest, SignInOpensTheOwnersSession) {
  const QString email = newOwnerEmail();
  // Plants a leftover code-login session, so the check below can show that a password sign-in
  // removes it.
  runTask(store().saveSecureSetting("qr_session_v1", "{}"));
  QList<std::optional<AuthUser>> heard;
  // Connected before the sign-in, so the list catches each state published during it; exactly one
  // is expected.
  QObject::connect(&auth(), &AuthService::authStateChanges,
                   [&](std::optional<AuthUser> user) { heard.append(user); });

  // Blanks around the email are dropped, as the comparison with the bare address shows.
  const AuthUser user = runTask(auth().signInWithEmailAndPassword("  " + email + " ", kPassword));
  EXPECT_EQ(user.email, email);
  EXPECT_EQ(auth().currentUser(), user);
  EXPECT_EQ(heard, QList<std::optional<AuthUser>>{user});
  EXPECT_FALSE(auth().isQRUser());
  EXPECT_EQ(auth().syncOwnerUid(), user.uid);
  EXPECT_FALSE(secure_->value("qr_session_v1"));
  EXPECT_EQ(PermissionService::instance().state().permissions.size(), 50);
  // The store reads the records of the scoped owner, so the scope must be set before looking for
  // what onboarding wrote.
  scope(user.uid);
  EXPECT_EQ(store().loadRoles().size(), 3);
  EXPECT_EQ(store().getAppUserById(user.uid)->name, QString("Admin"));
  // The device slot may become active after the sign-in task has finished, so the test waits for
  // it instead of checking once.
  EXPECT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));
}

TEST_F(SignInCloudTest, PasswordsAreSentAsTypedAndRefusalsAreMapped) {
  const QString email = newOwnerEmail(" edge blanks ");
  // Runs one sign-in and turns its outcome into text, so a refusal's code and message can be
  // compared in one go.
  const auto codeOf = [&](const QString& password) -> QString {
    try {
      runTask(auth().signInWithEmailAndPassword(email, password));
      return "signed in";
    } catch (const AuthException& e) {
      EXPECT_FALSE(e.toString().contains(password)) << "no password in an error text";
      return e.code() + ": " + e.message();
    }
  };
  // The account's password has blanks at both ends. Leaving them out must be refused, which shows
  // that the password, unlike the email, is not trimmed.
  EXPECT_EQ(codeOf("edge blanks"), "invalid-credentials: Invalid email or password.");
  EXPECT_FALSE(auth().currentUser());
  EXPECT_EQ(codeOf(" edge blanks "), "signed in");
}

TEST_F(SignInCloudTest, AFailureAfterPublishingSignsOutAgain) {
  auto failing = std::make_unique<FailingRemovalStore>();
  // Removing this key is a step that comes after the new user has been published, so the failure
  // hits a sign-in that listeners have already heard of.
  failing->failKey = "qr_session_v1";
  SecureStore::setInstance(std::move(failing));
  // The services are set up again because the backend client is handed the store at
  // initialisation, and the cloud service is then built on that client.
  BackendClient::initialize(CloudBackend::get().config(), SecureStore::instance());
  CloudService::initialize(BackendClient::instance(), AuthService::instance());
  const QString email = newOwnerEmail();
  QList<std::optional<AuthUser>> heard;
  QObject::connect(&auth(), &AuthService::authStateChanges,
                   [&](std::optional<AuthUser> user) { heard.append(user); });

  try {
    runTask(auth().signInWithEmailAndPassword(email, kPassword));
    ADD_FAILURE() << "the sign-in must fail";
  } catch (const AuthException& e) {
    // An error from outside the sign-in is wrapped under a general code, with its own message
    // kept.
    EXPECT_EQ(e.code(), "sign-in-error");
    EXPECT_EQ(e.message(), "secure store unavailable");
  }
  EXPECT_FALSE(auth().currentUser());
  // Listeners hear the user first and then an empty state, so nobody is left holding a user whose
  // sign-in failed.
  ASSERT_EQ(heard.size(), 2);
  EXPECT_FALSE(heard.last());
  EXPECT_FALSE(BackendClient::instance().auth().currentSession());
  EXPECT_EQ(PermissionService::instance().state(), PermissionState::signedOut());
}

TEST_F(SignInCloudTest, RestoreAndSignOut) {
  const QString email = newOwnerEmail();
  const AuthUser user = runTask(auth().signInWithEmailAndPassword(email, kPassword));
  // Stands for a restart of the app: the user in memory is gone, and only what was persisted can
  // bring the session back.
  restartServices();
  EXPECT_FALSE(auth().currentUser());
  runTask(auth().restoreSession());
  EXPECT_EQ(auth().currentUser(), user);
  EXPECT_TRUE(PermissionService::instance().hasPermission("admin.manage_users"));
  EXPECT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));

  QList<std::optional<AuthUser>> heard;
  // Connected after the restore, so the one event expected below comes from the sign-out alone.
  QObject::connect(&auth(), &AuthService::authStateChanges,
                   [&](std::optional<AuthUser> u) { heard.append(u); });
  runTask(auth().signOut());
  EXPECT_FALSE(auth().currentUser());
  EXPECT_FALSE(auth().isQRUser());
  EXPECT_FALSE(auth().qrToken());
  EXPECT_EQ(heard, QList<std::optional<AuthUser>>{std::nullopt});
  EXPECT_EQ(slot().currentState(), DeviceSlotState::idle());
  // The backend session must go too, or the restore that follows could sign the user in again.
  EXPECT_FALSE(BackendClient::instance().auth().currentSession());

  // Nothing persisted: restore leaves everything as it is.
  runTask(auth().restoreSession());
  EXPECT_FALSE(auth().currentUser());
}
