// Staff sessions and code-login addresses: reserved addresses, revocation, a session bound to its
// user and its device, and the server's copy of permission resolution.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Keeps the credential's id beside the session it produced, because revoking works by that id and
// the session token does not stand in for it.
struct StaffWithToken {
  Staff staff;
  QString tokenId;
};

// Each call makes its own role and code, so two staff members of one owner share no credential. A
// failed claim is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value, and an empty Staff is returned.
StaffWithToken claimNewStaff(const Owner& owner) {
  const QString role = Backend::createRole(owner, "viewer");
  const QString code = randomOtp();
  const QString tokenId = Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return {staff.value_or(Staff{}), tokenId};
}

// Takes the user id apart from the session so that a test can pair a session with the wrong user.
// The session token is sent as p_qr_token, and the device id doubles as the device name.
QJsonObject slotCall(const QString& procedure, const Staff& s, const QString& device,
                     const QString& userId) {
  return Backend::rpc(procedure, {{"p_user_id", userId},
                                  {"p_owner_uid", s.ownerUid},
                                  {"p_device_id", device},
                                  {"p_device_name", device},
                                  {"p_platform", "linux"},
                                  {"p_qr_token", s.sessionToken}})
      .toObject();
}

// The regular case: the session is used with the user it belongs to.
QJsonObject slotCall(const QString& procedure, const Staff& s, const QString& device) {
  return slotCall(procedure, s, device, s.userId);
}

// Sorting lets two permission lists be compared as sets, whatever order the server returns. Text
// that does not parse as a JSON array yields an empty list.
QStringList sortedArray(const QString& json) {
  QStringList list;
  for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) list << v.toString();
  std::sort(list.begin(), list.end());
  return list;
}

// Makes an SQL string literal for statements that are put together as text: inner quotes are
// doubled, so it's becomes 'it''s'. It works on a copy because replace() changes the string in
// place.
QString quoted(const QString& text) { return "'" + QString(text).replace("'", "''") + "'"; }

}  // namespace

// Tests both ways to an account on a reserved address: the operator command must fail, and a row
// inserted directly must still be useless for signing in.
TEST(AccessHardening, ReservedAddressesGetNoPasswordAccount) {
  const QString reserved = uniqueId("staff") + "@staff.quorvane.invalid";
  EXPECT_NE(
      Backend::operatorCommand({"user", "add", "--email", reserved, "--password", "correct horse"}),
      0);
  // An account that reached the table some other way still cannot sign in.
  Backend::adminScalar("INSERT INTO auth.users (email, password_hash) VALUES (" + quoted(reserved) +
                       ", extensions.crypt('correct horse', extensions.gen_salt('bf', 4)))");
  // Confirms that the inserted account exists. Without this, the failed sign-in below could simply
  // mean that there was no such user.
  EXPECT_EQ(
      Backend::adminScalar("SELECT count(*) FROM auth.users WHERE email = " + quoted(reserved)),
      "1");
  // The password matches the stored hash, so the empty access token has to come from the address
  // and not from wrong credentials.
  EXPECT_TRUE(Backend::signIn(reserved, "correct horse").accessToken.isEmpty());
  // Ordinary owners are untouched.
  EXPECT_FALSE(Backend::newOwner("plain").accessToken.isEmpty());
}

TEST(AccessHardening, RevokingACredentialEndsItsSessions) {
  const Owner owner = Backend::newOwner("revoke-session");
  const StaffWithToken s = claimNewStaff(owner);
  // The claim must succeed first. It shows that the session, user and device are accepted, which
  // leaves the revocation as the only reason for the refusals below.
  ASSERT_TRUE(slotCall("claim_device_slot", s.staff, "d1").value("ok").toBool());
  ASSERT_TRUE(Backend::rpc("revoke_qr_token",
                           {{"p_owner_uid", owner.uid}, {"p_token_id", s.tokenId}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  EXPECT_EQ(slotCall("claim_device_slot", s.staff, "d1").value("reason").toString(), "forbidden");
  // An already claimed device does not keep the session alive either: reporting it as seen is
  // refused just like claiming it again.
  EXPECT_EQ(slotCall("touch_device_last_seen", s.staff, "d1").value("reason").toString(),
            "forbidden");
}

// Uses two staff members of the same owner, so a mismatch of user and session cannot be mistaken
// for a mismatch of owners.
TEST(AccessHardening, ASessionTokenCountsOnlyWithItsOwnUser) {
  const Owner owner = Backend::newOwner("session-user");
  const StaffWithToken a = claimNewStaff(owner);
  const StaffWithToken b = claimNewStaff(owner);
  EXPECT_EQ(slotCall("claim_device_slot", a.staff, "d1", "").value("reason").toString(),
            "forbidden");
  EXPECT_EQ(slotCall("claim_device_slot", a.staff, "d1", b.staff.userId).value("reason").toString(),
            "forbidden");
  // The same session and device succeed once the user id is right, so the two refusals above were
  // caused by the user id alone.
  EXPECT_TRUE(slotCall("claim_device_slot", a.staff, "d1").value("ok").toBool());

  // Asks the database function for realtime access directly, always with a's session token, so
  // that only the user id varies between the three checks.
  const auto scope = [&](const QString& user) {
    return Backend::adminScalar("SELECT internal.realtime_staff_scope(" +
                                quoted(a.staff.sessionToken) + ", " + quoted(user) + ")::text");
  };
  EXPECT_TRUE(scope("").isEmpty());
  EXPECT_TRUE(scope(b.staff.userId).isEmpty());
  EXPECT_TRUE(scope(a.staff.userId).contains(a.staff.userId));
}

TEST(AccessHardening, ASessionKeepsTheDeviceOfItsFirstClaim) {
  const Owner owner = Backend::newOwner("session-device");
  const Staff s = claimNewStaff(owner).staff;
  // This first successful claim ties the session to d1. The d2 calls below are refused because of
  // it, so it has to come before them.
  ASSERT_TRUE(slotCall("claim_device_slot", s, "d1").value("ok").toBool());
  EXPECT_EQ(slotCall("claim_device_slot", s, "d2").value("reason").toString(), "forbidden");
  EXPECT_EQ(slotCall("touch_device_last_seen", s, "d2").value("reason").toString(), "forbidden");
  EXPECT_EQ(slotCall("release_device_slot", s, "d2").value("reason").toString(), "forbidden");
  // The refused release for d2 must not have freed anything: d1 can still report itself, be
  // released and then be claimed again by the same session.
  EXPECT_TRUE(slotCall("touch_device_last_seen", s, "d1").value("ok").toBool());
  EXPECT_TRUE(slotCall("release_device_slot", s, "d1").value("ok").toBool());
  EXPECT_TRUE(slotCall("claim_device_slot", s, "d1").value("ok").toBool());
  // The owner's own devices are not bound: any of them may claim after a release.
  const auto ownerClaim = [&](const QString& device) {
    // The owner is known by the access token, so the session token is sent as an explicit null.
    return Backend::rpc("claim_device_slot",
                        {{"p_user_id", owner.uid},
                         {"p_owner_uid", owner.uid},
                         {"p_device_id", device},
                         {"p_device_name", device},
                         {"p_platform", "linux"},
                         {"p_qr_token", QJsonValue()}},
                        owner.accessToken)
        .toObject();
  };
  EXPECT_TRUE(ownerClaim("o1").value("ok").toBool());
  // The reason is "slot_taken" and not "forbidden": o2 is turned away because o1 holds the slot,
  // not because the owner is tied to a device.
  EXPECT_EQ(ownerClaim("o2").value("reason").toString(), "slot_taken");
}

// Writes each shared case into the tables as a role, its permissions, the user's overrides and the
// user, then compares the server's resolved permissions with the list the case expects.
TEST(AccessHardening, TheServerResolvesTheSharedCasesAsTheDevicesDo) {
  QFile file(QStringLiteral(QUORVANE_RESOLUTION_CASES));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
  // A file that is not a JSON array would give an empty list, and the loop would then pass without
  // checking anything.
  ASSERT_FALSE(cases.isEmpty());
  const Owner owner = Backend::newOwner("resolution");
  for (const QJsonValue& v : cases) {
    const QJsonObject c = v.toObject();
    // Cases share one owner, so fresh role and user ids keep the rows of one case from affecting
    // the next.
    const QString roleId = uniqueId("role");
    const QString userId = uniqueId("user");
    ASSERT_EQ(Backend::upsert(owner, "roles",
                              {QJsonObject{{"id", roleId},
                                           {"owner_uid", owner.uid},
                                           {"name", c.value("role").toString()},
                                           {"deleted", c.value("roleDeleted").toBool(false)},
                                           {"updated_at", nowIso()}}},
                              "id"),
              201);
    QJsonArray grants;
    for (const QJsonValue& name : c.value("rolePermissions").toArray()) {
      grants.append(QJsonObject{{"id", uniqueId("rp")},
                                {"owner_uid", owner.uid},
                                {"role_id", roleId},
                                {"permission_id", name.toString()},
                                {"permission_name", name.toString()},
                                {"updated_at", nowIso()}});
    }
    // A case without role permissions writes no rows at all. That state matters in itself, since a
    // role without rows is resolved by its name.
    if (!grants.isEmpty()) {
      ASSERT_EQ(
          Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
          201);
    }
    QJsonArray overrides;
    for (const QJsonValue& o : c.value("overrides").toArray()) {
      overrides.append(QJsonObject{{"id", uniqueId("ov")},
                                   {"owner_uid", owner.uid},
                                   {"user_id", userId},
                                   {"permission_name", o.toObject().value("name")},
                                   {"allowed", o.toObject().value("allowed")},
                                   {"updated_at", nowIso()}});
    }
    if (!overrides.isEmpty()) {
      ASSERT_EQ(Backend::upsert(owner, "user_permission_overrides", overrides, "id"), 201);
    }
    // A case that leaves out userActive means an active user, just as a missing roleDeleted above
    // means a role that is not deleted.
    ASSERT_EQ(Backend::upsert(owner, "app_users",
                              {QJsonObject{{"user_id", userId},
                                           {"owner_uid", owner.uid},
                                           {"role_id", roleId},
                                           {"is_active", c.value("userActive").toBool(true)},
                                           {"updated_at", nowIso()}}},
                              "user_id"),
              201);
    QStringList expected;
    for (const QJsonValue& name : c.value("permissions").toArray()) expected << name.toString();
    std::sort(expected.begin(), expected.end());
    // The function's result is turned into JSON text so that it arrives as one scalar and
    // sortedArray can parse it.
    const QString resolved =
        Backend::adminScalar("SELECT array_to_json(internal.staff_permissions(" +
                             quoted(owner.uid) + ", " + quoted(userId) + "))::text");
    EXPECT_EQ(sortedArray(resolved), expected) << c.value("name").toString().toStdString();
  }
}
