// Credentials issued and listed by the owner or a staff admin, the server's cap on their expiry,
// and sessions of a revoked credential.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Joins two unique ids and strips them to uppercase hex digits, then cuts them to 32 and prints
// eight groups of four behind "QU-". Too few digits would give short or empty groups, not an
// error, so one id alone should not be assumed to be enough.
QString randomToken() {
  QString hex = uniqueId("");
  hex.append(uniqueId(""));
  hex = hex.remove('-').toUpper();
  // Must run after toUpper(): the pattern keeps only uppercase A-F, so lowercase hex letters would
  // be thrown away here.
  hex.remove(QRegularExpression("[^0-9A-F]"));
  hex = hex.left(32);
  QStringList groups;
  for (int i = 0; i < 32; i += 4) groups << hex.mid(i, 4);
  return "QU-" + groups.join('-');
}

// Each call draws a new token_id, so two rows built with the same secret differ in id and clash
// only on the secret. The expiry is counted from now in seconds, and a test may ask for more than
// the server grants.
QJsonObject credentialRow(const QString& roleId, const QString& kind, const QString& secret,
                          int validSeconds) {
  QJsonObject row{{"token_id", uniqueId("tok")},
                  {"role_id", roleId},
                  {"credential_type", kind},
                  {"max_uses", 1},
                  {"expires_at", nowIso(validSeconds)},
                  {"created_at", nowIso()}};
  // The kind decides the key that carries the secret: "otp" goes under "otp", and any other kind
  // goes under "token".
  row.insert(kind == "otp" ? "otp" : "token", secret);
  return row;
}

// The owner is identified by the access token of the request itself, so no session token goes into
// the arguments. A reply that is not an object becomes an empty one, in which "ok" reads as false.
QJsonObject publishAsOwner(const Owner& owner, const QJsonObject& row) {
  return Backend::rpc("publish_login_credential", {{"p_owner_uid", owner.uid}, {"p_row", row}},
                      owner.accessToken)
      .toObject();
}

// Staff have no access token here: the session token and the user id travel as arguments, and the
// owner uid is taken from the staff record.
QJsonObject publishAsStaff(const Staff& staff, const QJsonObject& row) {
  return Backend::rpc("publish_login_credential", {{"p_owner_uid", staff.ownerUid},
                                                   {"p_row", row},
                                                   {"p_token", staff.sessionToken},
                                                   {"p_actor_user_id", staff.userId}})
      .toObject();
}

// Takes args by value, so adding the identity leaves the caller's object alone. The three identity
// keys overwrite entries of the same name, so a test cannot use this helper to send a foreign
// owner or user.
QJsonObject staffCall(const Staff& staff, const QString& name, QJsonObject args = {}) {
  args.insert("p_owner_uid", staff.ownerUid);
  args.insert("p_token", staff.sessionToken);
  args.insert("p_actor_user_id", staff.userId);
  return Backend::rpc(name, args).toObject();
}

// Replaces the role's permission rows with the given names, each under the id "p-" plus its name.
// The function returns void because ASSERT_TRUE needs that; a failed assertion leaves only this
// helper, and the calling test runs on.
void grantRole(const Owner& owner, const QString& roleId, const QStringList& names) {
  QJsonArray permissions;
  for (const QString& name : names) {
    permissions.append(QJsonObject{{"permission_id", "p-" + name}, {"permission_name", name}});
  }
  const QJsonObject reply =
      Backend::rpc(
          "replace_role_permissions",
          {{"p_owner_uid", owner.uid}, {"p_role_id", roleId}, {"p_permissions", permissions}},
          owner.accessToken)
          .toObject();
  ASSERT_TRUE(reply.value("ok").toBool());
}

}  // namespace

// The owner publishes first, then a staff admin, and the admin's list must show the results
// without their secrets. The same calls are then repeated by callers who must be refused, so a
// refusal cannot come from a malformed request.
TEST(AccessCodes, TheOwnerAndAStaffAdminPublishAndListCredentialsOthersAreRefused) {
  const Owner owner = Backend::newOwner("codes");
  const QString viewer = Backend::createRole(owner, "viewer");
  const QString code = randomOtp();
  ASSERT_TRUE(publishAsOwner(owner, credentialRow(viewer, "otp", code, 900)).value("ok").toBool());
  ASSERT_TRUE(Backend::claimOtp(code)) << "a published code can be claimed";
  const QString token = randomToken();
  ASSERT_TRUE(publishAsOwner(owner, credentialRow(viewer, "qr", token, 3600)).value("ok").toBool());

  const Staff admin = Backend::newStaff(owner, "admin");
  const QString staffCode = randomOtp();
  EXPECT_TRUE(
      publishAsStaff(admin, credentialRow(viewer, "otp", staffCode, 900)).value("ok").toBool());
  const QJsonObject listed = staffCall(admin, "list_login_credentials");
  ASSERT_TRUE(listed.value("ok").toBool());
  // This test itself publishes three credentials for the owner: the claimed code, the QR token and
  // the admin's code. The check is a minimum, so further rows of the same owner do not break it.
  EXPECT_GE(listed.value("rows").toArray().size(), 3);
  for (const QJsonValue& row : listed.value("rows").toArray()) {
    // isNull() is true for a JSON null but false for a missing key, so the list must carry "token"
    // with a null value, while "otp_hash" must not appear as a key at all.
    EXPECT_TRUE(row.toObject().value("token").isNull());
    EXPECT_FALSE(row.toObject().contains("otp_hash"));
    EXPECT_EQ(row.toObject().value("owner_uid").toString(), owner.uid);
  }
  EXPECT_TRUE(staffCall(admin, "list_user_devices").value("ok").toBool());

  const Staff clerk = Backend::newStaff(owner, "viewer");
  EXPECT_EQ(publishAsStaff(clerk, credentialRow(viewer, "otp", randomOtp(), 900)).value("reason"),
            "forbidden");
  EXPECT_EQ(staffCall(clerk, "list_login_credentials").value("reason"), "forbidden");
  EXPECT_EQ(staffCall(clerk, "list_user_devices").value("reason"), "forbidden");
  // Anyone else: no caller at all, or another business's owner.
  // Without a caller the gateway answers before the procedure runs: no list comes back.
  EXPECT_FALSE(Backend::rpc("list_login_credentials", {{"p_owner_uid", owner.uid}}).isArray());
  // The stranger is properly signed in, so the refusal has to come from comparing the caller with
  // the requested owner uid, not from a missing sign-in.
  const Owner stranger = Backend::newOwner("stranger");
  EXPECT_EQ(
      Backend::rpc("list_login_credentials", {{"p_owner_uid", owner.uid}}, stranger.accessToken)
          .toObject()
          .value("reason"),
      "forbidden");
}

// A staff admin with a narrow role tries to publish credentials for three other roles. The outcome
// depends on whether the target role's permissions fit inside the admin's own.
TEST(AccessCodes, AStaffAdminHandsOutOnlyRolesWithinTheirOwnPermissions) {
  const Owner owner = Backend::newOwner("subset");
  const QString adminRole = Backend::createRole(owner, "sales_admin");
  // The first permission lets the admin manage credentials at all; the second sets how far the
  // roles they hand out may reach.
  grantRole(owner, adminRole, {"admin.manage_users", "sales.access"});
  const QString code = randomOtp();
  Backend::publishOtp(owner, adminRole, code);
  const auto admin = Backend::claimOtp(code);
  ASSERT_TRUE(admin);

  const QString salesOnly = Backend::createRole(owner, "sales_clerk");
  // The admin holds neither name literally. Publishing still succeeds because sales.access covers
  // both sales.view and sales.create.
  grantRole(owner, salesOnly, {"sales.view", "sales.create"});
  EXPECT_TRUE(publishAsStaff(*admin, credentialRow(salesOnly, "otp", randomOtp(), 900))
                  .value("ok")
                  .toBool());
  const QString buyer = Backend::createRole(owner, "buyer");
  // The admin has no purchase permission, so this single name is enough to put the whole role out
  // of reach.
  grantRole(owner, buyer, {"purchases.create"});
  EXPECT_EQ(publishAsStaff(*admin, credentialRow(buyer, "otp", randomOtp(), 900)).value("reason"),
            "forbidden");
  // A default role resolves to its default permissions: the manager's reach beyond sales.
  const QString manager = Backend::createRole(owner, "manager");
  EXPECT_EQ(
      publishAsStaff(*admin, credentialRow(manager, "qr", randomToken(), 600)).value("reason"),
      "forbidden");
}

// Follows one role through its life: the admin creates it, publishes a code for it, fails to widen
// it and then narrows it. The steps share roleId, so their order matters.
TEST(AccessCodes, AStaffAdminMakesCredentialRolesAndGivesRolesOnlyWhatTheyHold) {
  const Owner owner = Backend::newOwner("credrole");
  const QString adminRole = Backend::createRole(owner, "sales_admin");
  grantRole(owner, adminRole, {"admin.manage_users", "sales.access"});
  const QString code = randomOtp();
  Backend::publishOtp(owner, adminRole, code);
  const auto admin = Backend::claimOtp(code);
  ASSERT_TRUE(admin);
  // Here permissions are sent as plain names, unlike replace_role_permissions, which takes objects
  // with an id and a name. The lambda dereferences admin, so it may only be called after the
  // assertion above.
  const auto makeRole = [&](const QString& id, const QString& name, const QJsonArray& names) {
    return staffCall(*admin, "create_credential_role",
                     {{"p_role", QJsonObject{{"id", id}, {"name", name}, {"description", "d"}}},
                      {"p_permissions", names}});
  };

  // Within the admin's reach: the role, its rows and their permission records, then a code.
  const QString roleId = uniqueId("role");
  const QJsonObject made = makeRole(roleId, "__qr_custom_a1", {"sales.access"});
  ASSERT_TRUE(made.value("ok").toBool()) << made.value("reason").toString().toStdString();
  const QJsonArray rows = made.value("role_permissions").toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toObject().value("permission_name"), "sales.access");
  EXPECT_EQ(rows[0].toObject().value("role_id"), roleId);
  const QJsonArray permissions = made.value("permissions").toArray();
  ASSERT_EQ(permissions.size(), 1);
  // The reply returns two linked arrays: the permission_id of the role's row must be the id of the
  // permission record delivered with it.
  EXPECT_EQ(permissions[0].toObject().value("id"), rows[0].toObject().value("permission_id"));
  EXPECT_TRUE(
      publishAsStaff(*admin, credentialRow(roleId, "otp", randomOtp(), 900)).value("ok").toBool());

  struct Refusal {
    const char* what;
    QString id;
    QString name;
    QJsonArray names;
    QString reason;
  };
  // The refused calls vary the accepted one above: another permission, a name without the
  // "__qr_custom_" prefix, an empty list or an existing id. The conflict on roleId depends on that
  // role having been created already.
  const Refusal refusals[] = {
      {"a module the admin lacks",
       uniqueId("role"),
       "__qr_custom_b2",
       {"purchase.access"},
       "forbidden"},
      {"a role that is not per-credential",
       uniqueId("role"),
       "cashier",
       {"sales.access"},
       "bad_args"},
      {"an unknown permission", uniqueId("role"), "__qr_custom_c3", {"sales.fly"}, "bad_args"},
      {"no permission", uniqueId("role"), "__qr_custom_d4", {}, "bad_args"},
      {"an id already taken", roleId, "__qr_custom_e5", {"sales.access"}, "conflict"},
      {"the admin's own role id", adminRole, "__qr_custom_f6", {"sales.access"}, "conflict"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(makeRole(r.id, r.name, r.names).value("reason").toString(), r.reason) << r.what;
  }
  EXPECT_EQ(
      Backend::rpc("create_credential_role",
                   {{"p_owner_uid", owner.uid},
                    {"p_role", QJsonObject{{"id", uniqueId("role")}, {"name", "__qr_custom_x"}}},
                    {"p_permissions", QJsonArray{"sales.access"}}})
          .toObject()
          .value("reason"),
      "forbidden")
      << "nobody signed in";

  // Replacing a role's rows: never beyond what the admin holds, its own role included.
  const QJsonArray buying{QJsonObject{{"permission_id", "p-purchases.create"},
                                      {"permission_name", "purchases.create"}}};
  // Tries both the admin's own role and the one just created, so neither can gain purchases.create
  // through a staff session.
  for (const QString& role : {adminRole, roleId}) {
    EXPECT_EQ(staffCall(*admin, "replace_role_permissions",
                        {{"p_role_id", role}, {"p_permissions", buying}})
                  .value("reason"),
              "forbidden");
  }
  // sales.view lies within the admin's sales.access, so the same call that was refused with
  // purchases.create goes through for the created role.
  const QJsonArray selling{
      QJsonObject{{"permission_id", "p-sales.view"}, {"permission_name", "sales.view"}}};
  EXPECT_TRUE(staffCall(*admin, "replace_role_permissions",
                        {{"p_role_id", roleId}, {"p_permissions", selling}})
                  .value("ok")
                  .toBool());
  // The owner is not limited.
  grantRole(owner, roleId, {"purchases.create"});
}

// Asks for lifetimes below and above the limit of each kind and reads back what was stored, first
// through the procedure and then through direct table writes.
TEST(AccessCodes, TheServerCapsExpiryAtTheLongestValidityOfTheKind) {
  const Owner owner = Backend::newOwner("cap");
  const QString role = Backend::createRole(owner, "viewer");
  struct Case {
    QString kind;
    int askedSeconds;
    int cappedSeconds;
  };
  // A request under the limit is kept, and one above it is cut: a code asked for 10800 seconds
  // gets 3600, and a QR token asked for 90 days gets 30, while 7 days stay 7.
  const Case cases[] = {
      {"otp", 900, 900},
      {"otp", 3 * 3600, 3600},
      {"qr", 7 * 86400, 7 * 86400},
      {"qr", 90 * 86400, 30 * 86400},
  };
  for (const Case& c : cases) {
    QJsonObject row =
        credentialRow(role, c.kind, c.kind == "otp" ? randomOtp() : randomToken(), c.askedSeconds);
    ASSERT_TRUE(publishAsOwner(owner, row).value("ok").toBool()) << c.kind.toStdString();
    // The remaining time is computed against the database clock from the stored row, so the test
    // sees the expiry that counts and not the one it sent.
    const QString seconds = Backend::adminScalar(
        QString("SELECT round(extract(epoch FROM expires_at - now())) FROM qr_login_tokens "
                "WHERE token_id = '%1'")
            .arg(row.value("token_id").toString()));
    // Time passes between building the row and reading it back, and the two clocks may differ a
    // little; 30 seconds absorb that and remain far below the gap between capped and uncapped
    // values.
    EXPECT_NEAR(seconds.toDouble(), c.cappedSeconds, 30) << c.kind.toStdString() << c.askedSeconds;
  }
  // The owner's direct table write is capped as well, and a later write cannot extend it.
  const QString tokenId = uniqueId("tok");
  QJsonObject direct{{"token_id", tokenId},    {"owner_uid", owner.uid},
                     {"role_id", role},        {"credential_type", "otp"},
                     {"otp", randomOtp()},     {"max_uses", 1},
                     {"use_count", 0},         {"expires_at", nowIso(86400)},
                     {"created_at", nowIso()}, {"updated_at", nowIso()}};
  ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens", QJsonArray{direct}, "token_id"), 201);
  // The second write hits the same token_id and asks for five days, with a later updated_at so
  // that it does not look older than the first.
  direct.insert("expires_at", nowIso(5 * 86400));
  direct.remove("otp");
  direct.insert("updated_at", nowIso(1));
  // The status is left unchecked on purpose of the rule tested: the write may be refused or
  // capped, as long as the stored expiry stays near 3600 seconds.
  Backend::upsert(owner, "qr_login_tokens", QJsonArray{direct}, "token_id");
  EXPECT_NEAR(Backend::adminScalar(QString("SELECT round(extract(epoch FROM expires_at - now())) "
                                           "FROM qr_login_tokens WHERE token_id = '%1'")
                                       .arg(tokenId))
                  .toDouble(),
              3600, 30);
}

TEST(AccessCodes, PublishingRefusesBadRowsAndAClashingCode) {
  const Owner owner = Backend::newOwner("badrows");
  const QString role = Backend::createRole(owner, "viewer");
  EXPECT_EQ(publishAsOwner(owner, credentialRow(role, "qr", "QU-123", 600)).value("reason"),
            "bad_args");
  EXPECT_EQ(publishAsOwner(owner, credentialRow(role, "otp", "AB3D-7K9O", 600)).value("reason"),
            "bad_args");
  EXPECT_EQ(publishAsOwner(owner, credentialRow("", "otp", randomOtp(), 600)).value("reason"),
            "bad_args");
  const QString code = randomOtp();
  ASSERT_TRUE(publishAsOwner(owner, credentialRow(role, "otp", code, 600)).value("ok").toBool());
  // The second row has its own token_id and the same role, so "code_taken" can only come from the
  // repeated code, which is still unclaimed and unexpired.
  EXPECT_EQ(publishAsOwner(owner, credentialRow(role, "otp", code, 600)).value("reason"),
            "code_taken");
  // Counts over the whole table, not just this owner's rows, so a readable secret left by another
  // test in the same database fails here too.
  EXPECT_EQ(Backend::adminScalar("SELECT count(*) FROM qr_login_tokens WHERE otp IS NOT NULL OR "
                                 "token IS NOT NULL"),
            "0")
      << "only hashes are kept";
}

TEST(AccessCodes, ASessionOfARevokedCredentialIsRefusedAtItsNextRequest) {
  const Owner owner = Backend::newOwner("revoked");
  // The role has to be an admin one: a role that may not list credentials would be refused before
  // the revocation as well, and the last check would prove nothing.
  const QString role = Backend::createRole(owner, "admin");
  const QString code = randomOtp();
  const QString tokenId = Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  ASSERT_TRUE(staff);
  EXPECT_TRUE(staffCall(*staff, "list_login_credentials").value("ok").toBool());
  ASSERT_TRUE(Backend::rpc("revoke_qr_token", {{"p_owner_uid", owner.uid}, {"p_token_id", tokenId}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  // Repeats the call that succeeded above with the same session token. Only the revocation lies
  // between them, so the session ends without a new sign-in or an expiry.
  EXPECT_EQ(staffCall(*staff, "list_login_credentials").value("reason"), "forbidden");
}
