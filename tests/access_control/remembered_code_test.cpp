// The last generated one-time code of an owner, kept in the secure store.
#include "access_control/access_fixture.h"
#include "backend/support/run_task.h"

namespace {

const QString kOwner = "owner-1";

class RememberedCodeTest : public AccessStoreTest {
 protected:
  // Stores a code's row with a redacted token, so the readable code is found only in the secure
  // store. The expiry decides whether the code still counts; storing the same id again updates the
  // row.
  QRLoginToken storeCodeRow(const QString& tokenId, const DateTime& expiresAt) {
    scope(kOwner);
    QRLoginToken row{.tokenId = tokenId};
    row.token = QRLoginToken::redactedTokenFor(tokenId);
    row.credentialType = "otp";
    row.expiresAt = expiresAt;
    row.maxUses = 1;
    store().upsertQRLoginToken(row);
    return row;
  }
  // Remembering takes two entries: the latest one holds just the token id, and that id leads to a
  // second entry with the code itself.
  void remember(const QString& tokenId, const QString& entry) {
    runTask(store().saveSecureSetting("otp_plaintext_latest_" + kOwner, tokenId));
    runTask(store().saveSecureSetting("otp_plaintext_" + kOwner + "_" + tokenId, entry));
  }
  // Sets the owner on each access, because the secure store keys are built from the owner's id.
  QRAuthService& qr() {
    QRAuthService::instance().setOwnerUid(kOwner);
    return QRAuthService::instance();
  }
};

}  // namespace

TEST_F(RememberedCodeTest, AValidCodeIsShownAgainAndARevokedOneForgotten) {
  storeCodeRow("t1", DateTime::now().addSeconds(600));
  // The code has blanks around it, which must be trimmed, and an empty expiry, so the stored row
  // is what supplies the real one.
  remember("t1", R"({"token_id":"t1","code":" AB3D-7K9M ","expires_at":""})");
  const auto shown = runTask(qr().loadCachedGeneratedOtp());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->code, "AB3D-7K9M");
  EXPECT_EQ(shown->token.tokenId, "t1");

  // The row came back revoked from the cloud: expired now.
  storeCodeRow("t1", DateTime::now().addSeconds(-1));
  EXPECT_FALSE(runTask(qr().loadCachedGeneratedOtp()));
  // Both entries have to go. Were only the code removed, the latest entry would still point to it.
  EXPECT_FALSE(secure_->value("otp_plaintext_latest_" + kOwner));
  EXPECT_FALSE(secure_->value("otp_plaintext_" + kOwner + "_t1"));
  EXPECT_FALSE(runTask(qr().loadCachedGeneratedOtp()));
}

TEST_F(RememberedCodeTest, AnUndecodableEntryIsForgotten) {
  // The row is valid for ten minutes, so only the broken entry can be the reason for forgetting
  // the code.
  storeCodeRow("t2", DateTime::now().addSeconds(600));
  remember("t2", "{not json");
  EXPECT_FALSE(runTask(qr().loadCachedGeneratedOtp()));
  EXPECT_FALSE(secure_->value("otp_plaintext_latest_" + kOwner));
}

TEST_F(RememberedCodeTest, ActiveTokensAndTheDefaultRole) {
  storeCodeRow("live", DateTime::now().addSeconds(600));
  storeCodeRow("gone", DateTime::now().addSeconds(-1));
  // Has no expiry, so it stays in the list, while the row that expired a second ago is left out.
  QRLoginToken forever{.tokenId = "forever"};
  forever.token = QRLoginToken::redactedTokenFor("forever");
  forever.useCount = 1;  // claimed, still listed until it expires
  store().upsertQRLoginToken(forever);
  QStringList active;
  for (const QRLoginToken& t : runTask(qr().getActiveTokens())) active << t.tokenId;
  EXPECT_EQ(active, (QStringList{"live", "forever"}));

  const QString roleId = runTask(qr()._getDefaultRoleId());
  EXPECT_EQ(roleId, UserOnboardingService::deterministicRoleId(kOwner, "viewer"));
  // The first call creates the viewer role under its deterministic id; the second finds it again,
  // so one role is stored and not two.
  EXPECT_EQ(runTask(qr()._getDefaultRoleId()), roleId);
  EXPECT_EQ(store().loadRoles().size(), 1);
}
