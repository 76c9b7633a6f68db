// Staff credentials and code login end to end: the owner's device publishes, a staff device
// claims, and revocation ends the staff session.
#include <QRandomGenerator>

#include "access_control/cloud_fixture.h"

namespace {

class CredentialsCloudTest : public AccessCloudTest {
 protected:
  // Signs the device under test in as a new owner and scopes the credential service to it.
  AuthUser signInOwner() {
    const AuthUser user = runTask(auth().signInWithEmailAndPassword(newOwnerEmail(), kPassword));
    QRAuthService::instance().setOwnerUid(user.uid);
    return user;
  }
  QRAuthService& qr() { return QRAuthService::instance(); }
  GeneratedOtpCredential newCode() {
    return runTask(qr().generateOtp(std::nullopt, std::chrono::hours(1), QString("Ali"),
                                    std::nullopt, std::nullopt));
  }
  // The draws of one fixed code, as many times as asked, then the system's generator.
  void repeatCode(const QString& code, int times) {
    auto draws = std::make_shared<QList<quint32>>();
    const QString plain = QString(code).remove('-');
    for (int t = 0; t < times; ++t) {
      for (QChar c : plain) {
        draws->append(static_cast<quint32>(QRAuthService::kOtpAlphabet.indexOf(c)));
      }
    }
    qr().setRandomSourceForTests([draws](quint32 bound) {
      if (!draws->isEmpty()) return draws->takeFirst();
      return QRandomGenerator::system()->bounded(bound);
    });
  }
};

// Claims a code as a staff device would, through a client of its own.
QJsonObject claimAsOtherDevice(const QString& code, const QString& userId) {
  InMemorySecureStore store;
  BackendClient other(CloudBackend::get().config(), store);
  return runTask(other.rpc("claim_otp_code", QJsonObject{{"p_code", code}, {"p_user_id", userId}}))
      .toObject();
}

QJsonObject staffSlotClaim(const QString& owner, const QString& user, const QString& session) {
  InMemorySecureStore store;
  BackendClient other(CloudBackend::get().config(), store);
  return runTask(other.rpc("claim_device_slot", QJsonObject{{"p_user_id", user},
                                                            {"p_owner_uid", owner},
                                                            {"p_device_id", "staff-device"},
                                                            {"p_device_name", "Till"},
                                                            {"p_platform", "linux"},
                                                            {"p_qr_token", session}}))
      .toObject();
}

}  // namespace

TEST_F(CredentialsCloudTest, PublishedCredentialsComeBackWithoutTheirSecrets) {
  const AuthUser owner = signInOwner();
  const QRLoginToken token = runTask(qr().generateToken(
      QString("t@x"), std::chrono::hours(1), QString("Tariq"), std::nullopt, std::nullopt));
  EXPECT_TRUE(token.token.startsWith("QU-"));
  const GeneratedOtpCredential code = newCode();

  // The owner's device keeps neither the token nor the code in its rows.
  for (const QString& id : {token.tokenId, code.token.tokenId}) {
    const auto local = store().getQRLoginTokenById(id);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->token, QRLoginToken::redactedTokenFor(id));
  }
  // Read back from the cloud: no "token" and no "otp".
  const QList<QRLoginToken> pulled =
      runTask(CloudService::instance().pullQRTokens(DateTime::now().addDays(-1)));
  ASSERT_EQ(pulled.size(), 2);
  for (const QRLoginToken& t : pulled) {
    EXPECT_TRUE(t.hasRedactedToken());
    EXPECT_EQ(t.ownerUid, owner.uid);
  }
  EXPECT_EQ(runTask(qr().loadCachedGeneratedOtp())->code, code.code);
  EXPECT_EQ(runTask(qr().getActiveTokens()).size(), 2);
}

TEST_F(CredentialsCloudTest, ACodeCollisionIsRetriedOnceWithANewCode) {
  signInOwner();
  // Codes are unique across the whole backend, so each run draws its own.
  const QString code = qr().makeOtpCode();
  repeatCode(code, 1);
  const GeneratedOtpCredential first = newCode();
  ASSERT_EQ(first.code, code);

  repeatCode(code, 1);
  const GeneratedOtpCredential second = newCode();
  EXPECT_NE(second.code, first.code);
  EXPECT_NE(second.token.tokenId, first.token.tokenId);

  repeatCode(code, 2);
  try {
    newCode();
    ADD_FAILURE() << "a second collision must fail";
  } catch (const QRTokenGenerationException& e) {
    EXPECT_EQ(e.toString(),
              "Unable to publish one-time code to cloud. Check internet and try again.");
  }
}

TEST_F(CredentialsCloudTest, RevokingEndsTheStaffSessionAndAFailedRevokeKeepsTheRow) {
  const AuthUser owner = signInOwner();
  const GeneratedOtpCredential code = newCode();
  // The default role made on this device reaches the cloud with the next sync; push it here.
  runTask(CloudService::instance().pushRoles(store().loadRoles()));
  const QString staffUser = "qr_" + newId();
  const QJsonObject claim =
      claimAsOtherDevice(QRAuthService::normalizeOtpCode(code.code), staffUser);
  ASSERT_TRUE(claim.value("ok").toBool());
  const QString session = claim.value("session_token").toString();
  ASSERT_TRUE(staffSlotClaim(owner.uid, staffUser, session).value("ok").toBool());

  // With the backend unreachable the revoke fails, and the credential stays listed.
  BackendConfig dead = CloudBackend::get().config();
  dead.endpoint = QUrl("http://127.0.0.1:9");
  dead.requestTimeout = std::chrono::seconds(3);
  InMemorySecureStore deadStore;
  BackendClient deadClient(dead, deadStore);
  CloudService::initialize(deadClient, AuthService::instance());
  EXPECT_THROW(runTask(qr().revokeToken(code.token.tokenId)), QRTokenRevocationException);
  EXPECT_EQ(runTask(qr().getActiveTokens()).size(), 1);

  CloudService::initialize(BackendClient::instance(), AuthService::instance());
  runTask(qr().revokeToken(code.token.tokenId));
  EXPECT_TRUE(runTask(qr().getActiveTokens()).isEmpty());
  EXPECT_EQ(staffSlotClaim(owner.uid, staffUser, session).value("reason").toString(), "forbidden");
  // The device the session held no longer holds the user's slot: the Devices page reads it as
  // released, never as an active device with a Release button.
  bool listed = false;
  for (const UserDeviceRow& device :
       runTask(CloudService::instance().pullUserDevicesForOwner(owner.uid))) {
    if (device.userId != staffUser) continue;
    listed = true;
    EXPECT_FALSE(device.isPrimary);
    EXPECT_TRUE(device.releasedAt.has_value());
  }
  EXPECT_TRUE(listed);
}

TEST_F(CredentialsCloudTest, CodeLoginEndToEnd) {
  // The owner publishes from another device.
  OwnerSession ownerDevice;
  const QString code = QRAuthService::instance().makeOtpCode();
  publishCode(ownerDevice, code);

  // This device is the staff device: lower case, with blanks.
  const QRLoginResult result =
      runTask(QRAuthService::instance().claimOtpDetailed(" " + code.toLower() + " "));
  ASSERT_TRUE(result.isSuccess()) << result.error.value_or("").toStdString();
  const AppUser staff = *result.appUser;
  EXPECT_TRUE(staff.userId.startsWith("qr_"));
  EXPECT_EQ(staff.ownerUid, ownerDevice.uid);
  scope(ownerDevice.uid);
  const QList<QRLoginToken> rows = store().loadQRLoginTokens();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows.first().hasRedactedToken());
  EXPECT_EQ(rows.first().usedBy, staff.userId);

  auth().setUserForQRLogin(AuthUser{staff.userId, staff.email}, ownerDevice.uid, *result.token,
                           staff.userId);
  EXPECT_TRUE(auth().isQRUser());
  EXPECT_EQ(auth().syncOwnerUid(), ownerDevice.uid);
  EXPECT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));
  EXPECT_TRUE(waitUntil([&] { return secure_->value("qr_session_v1").has_value(); }));
  const QJsonObject record =
      QJsonDocument::fromJson(secure_->value("qr_session_v1")->toUtf8()).object();
  EXPECT_EQ(record.value("token").toString(), *result.token);
  EXPECT_EQ(record.value("owner_uid").toString(), ownerDevice.uid);

  // Next start: the session comes back from the record.
  restartServices();
  EXPECT_TRUE(runTask(auth().restoreQrSession()));
  EXPECT_EQ(auth().currentUser()->uid, staff.userId);
  EXPECT_EQ(auth().qrToken(), result.token);
  EXPECT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));

  // The code is spent.
  const QRLoginResult again = runTask(QRAuthService::instance().claimOtpDetailed(code));
  EXPECT_FALSE(again.isSuccess());
  EXPECT_EQ(again.error,
            QString("This access code was already used. Generate a new one for this employee."));
}
