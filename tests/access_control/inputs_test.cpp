// Pure rules of the access-control services: typed input, claim and slot replies, realtime
// events, credential formats and error texts.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "access_control/application/device_slot_realtime_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/application/user_onboarding_service.h"
#include "models/auth_user.h"
#include "platform/device_info.h"

// Each check gets the raw input, because the recognisers must cope with case, spaces and dashes
// themselves.
TEST(CodeInput, NormalisesAndRecognisesCodesAndTokens) {
  struct Case {
    QString input;
    QString normalized;
    bool isCode;
    bool isToken;
  };
  // A code is eight characters of the alphabet once spaces and dashes are gone, so "AB3D-7K9" with
  // seven fails. A token is recognised without its full length: " QU-FFFF" is enough. No input
  // here counts as both, since U is not in the code alphabet.
  const Case cases[] = {
      {"  ab3d-7k9m ", "AB3D7K9M", true, false}, {"AB3D 7K9M", "AB3D7K9M", true, false},
      {"AB3D-7K9I", "AB3D7K9I", false, false},  // I is not in the alphabet
      {"AB3D-7K9", "AB3D7K9", false, false},     {"qu-0a1b-2c3d", "QU0A1B2C3D", false, true},
      {" QU-FFFF", "QUFFFF", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QRAuthService::normalizeOtpCode(c.input), c.normalized) << c.input.toStdString();
    EXPECT_EQ(QRAuthService::isOtpCodeInput(c.input), c.isCode) << c.input.toStdString();
    EXPECT_EQ(QRAuthService::isQrTokenInput(c.input), c.isToken) << c.input.toStdString();
  }
}

// A reason without a message of its own is quoted inside the general text, as "weird" shows.
// "rejected", the default reason of a refused claim, takes that same form.
TEST(CodeInput, ReasonsMapToTheirMessages) {
  const QPair<QString, QString> cases[] = {
      {"already_used", "This access code was already used. Generate a new one for this employee."},
      {"expired", "This access code has expired. Generate a new one."},
      {"invalid_code", "That code is invalid. Ask your admin for a new one."},
      {"rate_limited", "Too many attempts. Wait a few minutes and try again."},
      {"user_id_conflict",
       "Could not create a secure login session. Ask your admin for a new code."},
      {"rejected", "Invalid access code (rejected). Generate a new one and try again."},
      {"weird", "Invalid access code (weird). Generate a new one and try again."},
  };
  for (const auto& [reason, message] : cases) {
    EXPECT_EQ(QRAuthService::claimFailureMessage(reason), message) << reason.toStdString();
  }
}

TEST(ClaimReply, DefaultsReasonsAndUnreadableReplies) {
  // A blank user_id counts as missing, so the id that was sent is used and the email is built from
  // it. An absent use_count reads as 1, and the last argument, false, goes with the credential
  // type "qr".
  const QrClaimResult bare = QRAuthService::readClaimReply(
      QJsonObject{{"ok", true}, {"user_id", " "}, {"email", ""}}, "qr_sent", false);
  ASSERT_TRUE(bare.claimed);
  EXPECT_EQ(bare.claimed->userId, "qr_sent");
  EXPECT_EQ(bare.claimed->email, "qr_sent@staff.quorvane.invalid");
  EXPECT_EQ(bare.claimed->name, "Staff Member");
  EXPECT_EQ(bare.claimed->useCount, 1);
  EXPECT_EQ(bare.claimed->credentialType, "qr");
  EXPECT_FALSE(bare.claimed->maxUses);
  EXPECT_FALSE(bare.sessionToken);

  // An id in the reply wins over the one sent, the session token is trimmed, and a fractional
  // use_count is cut rather than rounded: 2.7 gives 2.
  const QrClaimResult code = QRAuthService::readClaimReply(
      QJsonObject{{"ok", true}, {"user_id", "qr_x"}, {"session_token", " S1 "}, {"use_count", 2.7}},
      "qr_sent", true);
  EXPECT_EQ(code.claimed->userId, "qr_x");
  EXPECT_EQ(code.sessionToken, QString("S1"));
  EXPECT_EQ(code.claimed->useCount, 2);

  struct Case {
    QJsonValue reply;
    QString reason;
  };
  // Only a boolean true in "ok" is a success, so the string "true" is refused as "rejected". A
  // reply that is no object gives "bad_response", and an accepted one with a field of the wrong
  // type, here a number as the name, gives "server_error".
  const Case refusals[] = {
      {QJsonObject{{"ok", false}}, "rejected"},
      {QJsonObject{{"ok", false}, {"reason", "expired"}}, "expired"},
      {QJsonObject{{"ok", "true"}}, "rejected"},
      {QJsonArray{}, "bad_response"},
      {QJsonObject{{"ok", true}, {"name", 5}}, "server_error"},
  };
  for (const Case& c : refusals) {
    const QrClaimResult result = QRAuthService::readClaimReply(c.reply, "qr_sent", true);
    EXPECT_FALSE(result.claimed);
    EXPECT_EQ(result.reason, c.reason);
  }
}

TEST(DeviceSlotReplies, MapToStates) {
  struct Case {
    QJsonValue reply;
    DeviceSlotClaimResult expected;
  };
  // A readable refusal costs the device its slot: "slot_taken" names the holder, with "another
  // device" as the fallback, and other or absent reasons give displaced. An unreadable reply, an
  // array or a numeric reason, leaves the state active and sets the second member to true, so a
  // garbled answer does not lock the device out.
  const Case cases[] = {
      {QJsonObject{{"ok", true}}, {DeviceSlotState::active(), false}},
      {QJsonObject{{"ok", false}, {"reason", "slot_taken"}, {"current_device_name", "Desk"}},
       {DeviceSlotState::taken("Desk"), false}},
      {QJsonObject{{"ok", false}, {"reason", "slot_taken"}},
       {DeviceSlotState::taken("another device"), false}},
      {QJsonObject{{"ok", false}}, {DeviceSlotState::displaced(), false}},
      {QJsonObject{{"ok", false}, {"reason", "forbidden"}}, {DeviceSlotState::displaced(), false}},
      {QJsonArray{}, {DeviceSlotState::active(), true}},
      {QJsonObject{{"ok", false}, {"reason", 3}}, {DeviceSlotState::active(), true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceSlotService::claimResultFromReply(c.reply), c.expected)
        << QJsonDocument(QJsonObject{{"r", c.reply}}).toJson().toStdString();
  }
  // Only the reason "slot_revoked" counts here; "forbidden" does not, although the claim reading
  // above turns it into displaced.
  EXPECT_TRUE(DeviceSlotService::isSlotRevokedReply(
      QJsonObject{{"ok", false}, {"reason", "slot_revoked"}}));
  EXPECT_FALSE(
      DeviceSlotService::isSlotRevokedReply(QJsonObject{{"ok", false}, {"reason", "forbidden"}}));
  EXPECT_FALSE(DeviceSlotService::isSlotRevokedReply(QJsonArray{}));
}

TEST(DeviceSlotReplies, MarksAndTheRefusalText) {
  // The service is one shared instance, so it is reset first to start from idle and again below so
  // that the displaced state does not reach later tests.
  DeviceSlotService::resetForTests();
  DeviceSlotService& slot = DeviceSlotService::instance();
  slot.markDisplacedFromRealtime();  // only an active device can be displaced by an event
  EXPECT_EQ(slot.currentState(), DeviceSlotState::idle());
  // Unlike the realtime event, a rejected push displaces the device even from idle.
  slot.markDisplacedFromPushRejection();
  EXPECT_EQ(slot.currentState(), DeviceSlotState::displaced());
  DeviceSlotService::resetForTests();

  // The text names the kind of state but not the holder, so "Desk" does not appear in it.
  EXPECT_EQ(DeviceSlotRevokedException(DeviceSlotState::taken("Desk")).toString(),
            QString::fromUtf8("DeviceSlotRevokedException(DeviceSlotTaken): write rejected "
                              "\u2014 active slot is held by another device."));
  EXPECT_EQ(AuthException("sign-in-failed", "Sign in failed. Try again.").toString(),
            "AuthException(sign-in-failed): Sign in failed. Try again.");
}

// An update displaces this device only when its row goes from primary to not primary. A delete
// does so on the device id alone, as its old row here has no is_primary.
TEST(DeviceSlotEvents, OnlyThisDeviceLosingTheSlotDisplaces) {
  const QString me = "device_me";
  struct Case {
    const char* what;
    RealtimeChange change;
    bool displaces;
  };
  const QJsonObject primary{{"device_id", me}, {"is_primary", true}};
  const QJsonObject released{{"device_id", me}, {"is_primary", false}};
  // In each change the new row comes before the old one, so "released, primary" means that the
  // slot was just lost.
  const Case cases[] = {
      {"primary to not primary", {"user_devices", "UPDATE", released, primary, {}}, true},
      {"stays primary", {"user_devices", "UPDATE", primary, primary, {}}, false},
      {"another device",
       {"user_devices",
        "UPDATE",
        QJsonObject{{"device_id", "other"}, {"is_primary", false}},
        QJsonObject{{"device_id", "other"}, {"is_primary", true}},
        {}},
       false},
      {"delete of this row",
       {"user_devices", "DELETE", {}, QJsonObject{{"device_id", me}}, {}},
       true},
      {"insert", {"user_devices", "INSERT", primary, {}, {}}, false},
      {"no device id", {"user_devices", "DELETE", {}, {}, {}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceSlotRealtimeService::eventDisplacesDevice(c.change, me), c.displaces) << c.what;
  }
}

// The first expected member is set for app_users and role_permissions events, the last for
// user_settings. The middle one holds a reason only when the event ends the access of the user
// passed in.
TEST(AccessEvents, SetTheFlagsOfTheNextFlush) {
  const std::optional<QString> me = QString("u1");
  struct Case {
    const char* what;
    QString table;
    RealtimeChange change;
    std::optional<QString> user;
    AccessEventEffect expected;
  };
  const QJsonObject mine{{"user_id", "u1"}, {"role_id", "r1"}, {"is_active", true}};
  // An empty reason means that the event does not end this user's access.
  const std::optional<AccessEndReason> kStays;
  // A role change needs both role ids: r0 to r1 ends access, but an old row lacking role_id proves
  // nothing and must not sign the user out. A delete carries its user id only in the old row.
  // Events about another user, or with nobody held, still set the first flag but give no reason.
  // The table is passed separately, so the changes leave it out.
  const Case cases[] = {
      {"settings", "user_settings", {.eventType = "UPDATE"}, me, {false, kStays, true}},
      {"role permissions", "role_permissions", {.eventType = "INSERT"}, me, {true, kStays, false}},
      {"my first push is an insert",
       "app_users",
       {.eventType = "INSERT", .newRow = mine},
       me,
       {true, kStays, false}},
      {"old row without a role",
       "app_users",
       {.eventType = "UPDATE", .newRow = mine, .oldRow = QJsonObject{{"user_id", "u1"}}},
       me,
       {true, kStays, false}},
      {"moved to another role",
       "app_users",
       {.eventType = "UPDATE",
        .newRow = mine,
        .oldRow = QJsonObject{{"user_id", "u1"}, {"role_id", "r0"}}},
       me,
       {true, AccessEndReason::roleChanged, false}},
      {"deactivated",
       "app_users",
       {.eventType = "UPDATE", .newRow = QJsonObject{{"user_id", "u1"}, {"is_active", false}}},
       me,
       {true, AccessEndReason::deactivated, false}},
      {"deleted, id only in the old row",
       "app_users",
       {.eventType = "DELETE", .oldRow = QJsonObject{{"user_id", "u1"}}},
       me,
       {true, AccessEndReason::deleted, false}},
      {"another user deactivated",
       "app_users",
       {.eventType = "UPDATE", .newRow = QJsonObject{{"user_id", "u2"}, {"is_active", false}}},
       me,
       {true, kStays, false}},
      {"nobody held",
       "app_users",
       {.eventType = "DELETE", .oldRow = mine},
       std::nullopt,
       {true, kStays, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionRealtimeService::effectOf(c.table, c.change, c.user), c.expected) << c.what;
  }
}

TEST(CredentialFormats, TokensAndCodesFromTheRandomSource) {
  QRAuthService::resetForTests();
  QRAuthService& service = QRAuthService::instance();
  // Eight groups of four hex digits with seven dashes after "QU-" make 3 + 32 + 7 = 42 characters.
  static const QRegularExpression kToken("^QU-([0-9A-F]{4}-){7}[0-9A-F]{4}$");
  static const QRegularExpression kCode(
      "^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{4}-[0-9ABCDEFGHJKMNPQRSTVWXYZ]{4}$");
  // The draws are random here, so many rounds are run to make a stray character or a wrong length
  // likely to show.
  for (int i = 0; i < 200; ++i) {
    const QString token = service.makeLoginToken();
    EXPECT_EQ(token.size(), 42);
    EXPECT_TRUE(kToken.match(token).hasMatch()) << token.toStdString();
    EXPECT_TRUE(kCode.match(service.makeOtpCode()).hasMatch());
  }
  // Every draw maps onto the alphabet in order: the highest draw is Z, never U.
  quint32 next = 0;
  // This source counts upwards from next, which makes the output predictable: draws 0 to 7 pick
  // the first eight symbols, 0 to 7.
  service.setRandomSourceForTests([&](quint32 bound) { return (next++) % bound; });
  EXPECT_EQ(service.makeOtpCode(), "0123-4567");
  // The alphabet has 32 symbols, ten digits and 22 letters without I, L, O and U. Index 24 is
  // therefore R, and the eight draws 24 to 31 end at Z.
  next = 24;
  EXPECT_EQ(service.makeOtpCode(), "RSTV-WXYZ");
  // A token takes one byte per draw and writes it as two hex digits: AB, AC, AD, AE.
  next = 0xAB;
  EXPECT_TRUE(service.makeLoginToken().startsWith("QU-ABAC-ADAE"));
  // The installed source refers to the local variable next, so the service is reset before that
  // goes out of scope.
  QRAuthService::resetForTests();
}

TEST(DeviceIdentityRules, RoleIdsAndPlatformTexts) {
  // The fixed id pins the derivation: the same owner and role name must keep giving the same id,
  // whatever the letter case of the name, while another owner gets a different one. A change in
  // how the id is built fails here.
  EXPECT_EQ(UserOnboardingService::deterministicRoleId("owner-1", "Admin"),
            "78d55c6c-0713-5758-8071-17c91260100f");
  EXPECT_EQ(UserOnboardingService::deterministicRoleId("owner-1", "Admin"),
            UserOnboardingService::deterministicRoleId("owner-1", "admin"));
  EXPECT_NE(UserOnboardingService::deterministicRoleId("owner-2", "admin"),
            UserOnboardingService::deterministicRoleId("owner-1", "admin"));
  EXPECT_EQ(DeviceInfo::platformForKernel("linux"), "linux");
  EXPECT_EQ(DeviceInfo::platformForKernel("darwin"), "macos");
  EXPECT_EQ(DeviceInfo::platformForKernel("winnt"), "windows");
  // This reads the real system, so the test expects to run on Linux; the lines above cover the
  // other kernels by name.
  EXPECT_EQ(SystemDeviceInfo().platform(), "linux");
}
