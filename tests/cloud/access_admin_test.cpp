// User administration on the server: nobody changes their own access, a staff admin never
// changes the owner's nor hands out what it lacks, overrides keep the devices' ids, and the
// device list reaches the owner and the business's staff admins only.
#include <gtest/gtest.h>

#include <functional>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// The owner is identified by the access token, and p_owner_uid names the business. The arguments
// are taken by value, so the caller's object is not changed.
QJsonObject asOwner(const Owner& o, const QString& name, QJsonObject args) {
  args.insert("p_owner_uid", o.uid);
  return Backend::rpc(name, args, o.accessToken).toObject();
}

// Staff calls pass no access token. The session token and the acting user's id travel among the
// arguments instead, next to the uid of the business's owner.
QJsonObject asStaff(const Staff& s, const QString& name, QJsonObject args) {
  args.insert("p_owner_uid", s.ownerUid);
  args.insert("p_token", s.sessionToken);
  args.insert("p_actor_user_id", s.userId);
  return Backend::rpc(name, args).toObject();
}

// Without an id the field is left out altogether rather than sent empty. The function name is
// legal because override is a keyword only in certain places of a declaration.
QJsonObject override(const QString& name, bool allowed, const QString& id = {}) {
  QJsonObject row{{"permission_name", name}, {"allowed", allowed}, {"reason", "test"}};
  if (!id.isEmpty()) row.insert("override_id", id);
  return row;
}

// A staff member whose role holds exactly `permissions`.
Staff staffHolding(const Owner& owner, const QStringList& permissions) {
  const QString role = Backend::createRole(owner, "custom");
  QJsonArray rows;
  for (const QString& p : permissions) {
    rows.append(QJsonObject{{"permission_id", "perm-" + p}, {"permission_name", p}});
  }
  // Replaces the role's whole permission list, so the role ends up with exactly these rights
  // whatever it had when it was created.
  EXPECT_TRUE(
      asOwner(owner, "replace_role_permissions", {{"p_role_id", role}, {"p_permissions", rows}})
          .value("ok")
          .toBool());
  // The member joins as a device would: the owner publishes a one-time code for the role, and
  // claiming that code returns the staff session.
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  // ASSERT macros cannot be used in a function that returns a value, so a failed claim is recorded
  // and an empty Staff is returned.
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

// Folds a reply into one word, so a test can compare success and each kind of refusal with a
// single string.
QString reasonOf(const QJsonObject& reply) {
  return reply.value("ok").toBool() ? QStringLiteral("ok") : reply.value("reason").toString();
}

}  // namespace

TEST(AccessAdmin, NobodyChangesTheirOwnAccessAndStaffNeverTheOwners) {
  const Owner owner = Backend::newOwner("admin-own");
  Backend::upsert(owner, "app_users",
                  QJsonArray{QJsonObject{{"user_id", owner.uid},
                                         {"owner_uid", owner.uid},
                                         {"email", owner.email},
                                         {"is_active", true}}},
                  "user_id");
  // Both hold sales.view; only the admin also holds admin.manage_users, the right that sets the
  // two apart.
  const Staff admin = staffHolding(owner, {"admin.manage_users", "sales.view"});
  const Staff clerk = staffHolding(owner, {"sales.view"});
  // Asks for a visible change, so a row that is still active afterwards shows that the refusal
  // wrote nothing.
  const QJsonObject deactivate{{"p_role_id", QJsonValue()}, {"p_is_active", false}};
  const QJsonObject noOverrides{{"p_overrides", QJsonArray{}}};

  using Caller = std::function<QJsonObject(const QString&, QJsonObject)>;
  // Each caller binds one identity, so the table below can vary who asks independently of whose
  // row is the target.
  const Caller byOwner = [&](const QString& n, QJsonObject a) { return asOwner(owner, n, a); };
  const Caller byAdmin = [&](const QString& n, QJsonObject a) { return asStaff(admin, n, a); };
  const Caller byClerk = [&](const QString& n, QJsonObject a) { return asStaff(clerk, n, a); };
  struct Case {
    const char* what;
    Caller caller;
    QString target;
    const char* reason;
  };
  // The target decides between the two reasons for the admin: its own row gives own_access, the
  // owner's gives forbidden. The owner is refused on their own row as well, so full rights are no
  // exception. The clerk aims at somebody else's row, so the refusal is about the missing right
  // and not about own access.
  const QList<Case> cases = {
      {"the owner on their own row", byOwner, owner.uid, "own_access"},
      {"a staff admin on their own row", byAdmin, admin.userId, "own_access"},
      {"a staff admin on the owner's row", byAdmin, owner.uid, "forbidden"},
      {"a staff member without the right", byClerk, admin.userId, "forbidden"},
  };
  // Four cases with two procedures each make eight calls, and both procedures must give the same
  // reason for a case.
  for (qsizetype i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    for (const auto& [procedure, base] :
         {std::pair{QStringLiteral("update_app_user_access"), deactivate},
          std::pair{QStringLiteral("replace_user_permission_overrides"), noOverrides}}) {
      // Copied, because the base arguments are used again for the next case with another target.
      QJsonObject args = base;
      args.insert("p_target_user_id", cases[i].target);
      EXPECT_EQ(reasonOf(cases[i].caller(procedure, args)), cases[i].reason)
          << procedure.toStdString();
    }
  }
  // Nothing changed on the refused rows.
  for (const QString& user : {owner.uid, admin.userId}) {
    // Reads the rows as the owner, one for the owner and one for the admin, since both were
    // targets above.
    const QJsonObject row =
        Backend::select(owner, "app_users", "user_id=eq." + user).at(0).toObject();
    EXPECT_TRUE(row.value("is_active").toBool());
    EXPECT_EQ(row.value("permission_version").toInt(), 1);
  }
  // The staff admin may change the clerk.
  EXPECT_EQ(reasonOf(asStaff(admin, "update_app_user_access",
                             {{"p_target_user_id", clerk.userId},
                              {"p_role_id", QJsonValue()},
                              {"p_is_active", false}})),
            "ok");
}

TEST(AccessAdmin, AStaffAdminGrantsOnlyWhatItHolds) {
  const Owner owner = Backend::newOwner("admin-grant");
  const Staff admin = staffHolding(owner, {"admin.manage_users", "sales.view"});
  const Staff clerk = staffHolding(owner, {"sales.view"});
  auto overrides = [&](QJsonArray rows) {
    // The admin always acts on the clerk here; only the list of overrides differs between calls.
    return reasonOf(asStaff(admin, "replace_user_permission_overrides",
                            {{"p_target_user_id", clerk.userId}, {"p_overrides", rows}}));
  };
  // The admin does not hold purchases.delete and so cannot allow it to somebody else. The empty
  // select that follows shows that the refused call stored nothing.
  EXPECT_EQ(overrides({override("purchases.delete", true)}), "forbidden");
  EXPECT_TRUE(
      Backend::select(owner, "user_permission_overrides", "user_id=eq." + clerk.userId).isEmpty());
  // Denying purchases.delete is accepted although the admin lacks it: the limit applies to what is
  // granted, not to what is taken away. The sales.view grant passes because the admin holds that
  // right.
  EXPECT_EQ(overrides({override("sales.view", true), override("purchases.delete", false)}), "ok");
  // A grant the owner gave stays when the admin saves the user again.
  ASSERT_EQ(reasonOf(asOwner(owner, "replace_user_permission_overrides",
                             {{"p_target_user_id", clerk.userId},
                              {"p_overrides", QJsonArray{override("expenses.create", true)}}})),
            "ok");
  // The admin does not hold expenses.create either. This passes because the clerk already has the
  // grant; purchases.delete above was refused as a new one.
  EXPECT_EQ(overrides({override("expenses.create", true)}), "ok");
  // A role holding more than the admin holds cannot be handed out by it.
  const QString manager = Backend::createRole(owner, "Manager");
  // The rule for single overrides also covers roles, so it cannot be bypassed by assigning a role
  // that contains the rights.
  EXPECT_EQ(reasonOf(asStaff(admin, "update_app_user_access",
                             {{"p_target_user_id", clerk.userId},
                              {"p_role_id", manager},
                              {"p_is_active", QJsonValue()}})),
            "forbidden");
}

TEST(AccessAdmin, OverridesKeepTheDevicesIdsAndASyncAddsNoCopy) {
  const Owner owner = Backend::newOwner("admin-ids");
  const Staff clerk = staffHolding(owner, {"sales.view"});
  // Chosen on the client side, as a device does, and used for all the writes below.
  const QString id = uniqueId("ov");
  ASSERT_EQ(reasonOf(asOwner(owner, "replace_user_permission_overrides",
                             {{"p_target_user_id", clerk.userId},
                              {"p_overrides", QJsonArray{override("sales.create", true, id)}}})),
            "ok");
  // The device's sync then pushes the same row by its id.
  const QString t = nowIso();
  // The upsert returns an HTTP status, so below 300 means that the row was accepted. The conflict
  // column is the id, so the push meets the row that the procedure stored.
  ASSERT_LT(Backend::upsert(owner, "user_permission_overrides",
                            QJsonArray{QJsonObject{{"id", id},
                                                   {"owner_uid", owner.uid},
                                                   {"user_id", clerk.userId},
                                                   {"permission_id", ""},
                                                   {"permission_name", "sales.create"},
                                                   {"allowed", true},
                                                   {"version", 1},
                                                   {"created_at", t},
                                                   {"updated_at", t},
                                                   {"deleted", false}}},
                            "id"),
            300);
  // Saving again with the same id rewrites the row instead of adding one.
  ASSERT_EQ(reasonOf(asOwner(owner, "replace_user_permission_overrides",
                             {{"p_target_user_id", clerk.userId},
                              {"p_overrides", QJsonArray{override("sales.create", false, id)}}})),
            "ok");
  const QJsonArray rows =
      Backend::select(owner, "user_permission_overrides", "user_id=eq." + clerk.userId);
  // Three writes with the same id leave one row. The value of allowed went true, true, false, so
  // false shows that the last save took effect.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).toObject().value("id").toString(), id);
  EXPECT_FALSE(rows.at(0).toObject().value("allowed").toBool());
  EXPECT_FALSE(rows.at(0).toObject().value("deleted").toBool());

  // An id of another business's row is not taken over: the row gets a fresh id instead.
  const Owner other = Backend::newOwner("admin-ids-b");
  const Staff otherClerk = staffHolding(other, {"sales.view"});
  // Sends the first business's id on purpose, with another permission and allowed set to true, so
  // that a takeover would be visible in either business.
  ASSERT_EQ(reasonOf(asOwner(other, "replace_user_permission_overrides",
                             {{"p_target_user_id", otherClerk.userId},
                              {"p_overrides", QJsonArray{override("sales.view", true, id)}}})),
            "ok");
  const QJsonArray mine =
      Backend::select(owner, "user_permission_overrides", "user_id=eq." + clerk.userId);
  EXPECT_FALSE(mine.at(0).toObject().value("allowed").toBool()) << "the first owner's row stands";
  const QJsonArray theirs =
      Backend::select(other, "user_permission_overrides", "user_id=eq." + otherClerk.userId);
  // The second business still gets its override, only under a different id; the clash does not
  // make the call fail.
  ASSERT_EQ(theirs.size(), 1);
  EXPECT_NE(theirs.at(0).toObject().value("id").toString(), id);
}

TEST(AccessAdmin, TheDeviceListReachesTheBusinessesAdminsOnly) {
  const Owner owner = Backend::newOwner("admin-devices");
  const Staff admin = staffHolding(owner, {"admin.manage_users"});
  const Staff clerk = staffHolding(owner, {"sales.view"});
  // The clerk claims a device for itself first, so the lists below have something to show. The
  // call has to succeed, or the row counts that follow would mean nothing.
  ASSERT_TRUE(asStaff(clerk, "claim_device_slot",
                      {{"p_user_id", clerk.userId},
                       {"p_device_id", "till-2"},
                       {"p_device_name", "Till 2"},
                       {"p_platform", "android"},
                       {"p_qr_token", clerk.sessionToken}})
                  .value("ok")
                  .toBool());
  // Owner and admin must see the same thing. Neither has claimed a device in this test, so the
  // single row expected is the clerk's.
  for (const QJsonObject& reply :
       {asOwner(owner, "list_user_devices", {}), asStaff(admin, "list_user_devices", {})}) {
    ASSERT_TRUE(reply.value("ok").toBool());
    const QJsonArray rows = reply.value("rows").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("device_name").toString(), "Till 2");
    EXPECT_TRUE(rows.at(0).toObject().value("is_primary").toBool());
  }
  // The clerk is refused although the only device on the list is its own: the right to manage
  // users decides, not ownership of the device.
  EXPECT_EQ(reasonOf(asStaff(clerk, "list_user_devices", {})), "forbidden");
  const Owner stranger = Backend::newOwner("admin-devices-b");
  // Built by hand because asOwner would insert the stranger's own uid. Here the stranger's token
  // is paired with the first owner's uid, so the server has to compare the two.
  QJsonObject args{{"p_owner_uid", owner.uid}};
  EXPECT_EQ(reasonOf(Backend::rpc("list_user_devices", args, stranger.accessToken).toObject()),
            "forbidden");
}
