// Main paths of the access-record and stock procedures, and that the server resolves permissions
// from roles and overrides as the devices do.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Runs a procedure as the owner on the owner's own data. The arguments are taken by value, so
// adding the uid does not change the caller's object.
QJsonObject call(const Owner& o, const QString& name, QJsonObject args) {
  args.insert("p_owner_uid", o.uid);
  return Backend::rpc(name, args, o.accessToken).toObject();
}

// Serves as a probe of what a staff member may do: it tries to create a minimal sale and returns
// the reply. The session token sits inside the payload as qr_token, not beside the other
// arguments, and a fresh p_uuid makes each call a separate command.
QJsonObject staffSaleSave(const Staff& s, const QString& saleId) {
  const QString t = nowIso();
  return Backend::rpc("apply_mutation",
                      {{"p_uuid", uniqueId("cmd")},
                       {"p_owner", s.ownerUid},
                       {"p_actor_user_id", s.userId},
                       {"p_kind", "sale.save"},
                       {"p_base_revision", QJsonObject{}},
                       {"p_payload", QJsonObject{{"qr_token", s.sessionToken},
                                                 {"operation", "create"},
                                                 {"sale", QJsonObject{{"sale_id", saleId},
                                                                      {"owner_uid", s.ownerUid},
                                                                      {"pending_balance", 0.0},
                                                                      {"created_at", t},
                                                                      {"updated_at", t}}}}}})
      .toObject();
}

}  // namespace

// One staff session lives through a chain of access changes, and a sale is attempted after most of
// them. Each step starts from the state the previous one left, so steps cannot be moved or dropped
// alone.
TEST(AccessProcedures, RolePermissionsAndOverridesDecideWhatStaffMayDo) {
  const Owner owner = Backend::newOwner("access");
  const QString role = Backend::createRole(owner, "custom");
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  ASSERT_TRUE(staff);
  // A custom role without permissions grants nothing.
  EXPECT_EQ(staffSaleSave(*staff, uniqueId("s")).value("reason").toString(), "permission_denied");

  // Gives the role a single permission, sales.create, without sales.access. That is enough for the
  // sale below.
  ASSERT_TRUE(
      call(owner, "replace_role_permissions",
           {{"p_role_id", role},
            {"p_permissions", QJsonArray{QJsonObject{{"permission_id", "p-sc"},
                                                     {"permission_name", "sales.create"}}}}})
          .value("ok")
          .toBool());
  EXPECT_EQ(
      Backend::select(owner, "role_permissions", "role_id=eq." + role + "&deleted=eq.false").size(),
      1);
  // The replacement also raises the role's permission_version, which reads 2 after this first
  // change.
  EXPECT_EQ(Backend::select(owner, "roles", "id=eq." + role)
                .at(0)
                .toObject()
                .value("permission_version")
                .toInt(),
            2);
  // The session was claimed before the permission existed, so success here shows that rights are
  // resolved anew at the request and not fixed at sign-in.
  EXPECT_TRUE(staffSaleSave(*staff, uniqueId("s")).value("ok").toBool());

  // A denying override of the module access removes the whole module.
  ASSERT_TRUE(call(owner, "replace_user_permission_overrides",
                   {{"p_target_user_id", staff->userId},
                    {"p_overrides", QJsonArray{QJsonObject{{"permission_name", "sales.access"},
                                                           {"allowed", false},
                                                           {"reason", "paused"}}}}})
                  .value("ok")
                  .toBool());
  // The role still has its sales.create row; the denied sales.access of the user overrules it.
  EXPECT_EQ(staffSaleSave(*staff, uniqueId("s")).value("reason").toString(), "permission_denied");
  // Overrides belong to the user, so the version that moves to 2 here is the one in app_users,
  // separate from the role's.
  EXPECT_EQ(Backend::select(owner, "app_users", "user_id=eq." + staff->userId)
                .at(0)
                .toObject()
                .value("permission_version")
                .toInt(),
            2);
  // An empty list clears the overrides. The role was not touched meanwhile, so the sale below
  // works again through its sales.create row.
  ASSERT_TRUE(call(owner, "replace_user_permission_overrides",
                   {{"p_target_user_id", staff->userId}, {"p_overrides", QJsonArray{}}})
                  .value("ok")
                  .toBool());
  EXPECT_TRUE(staffSaleSave(*staff, uniqueId("s")).value("ok").toBool());

  // Removing the role's rows falls back to the role's name ("custom": nothing).
  ASSERT_TRUE(call(owner, "soft_delete_role_permissions_for_role", {{"p_role_id", role}})
                  .value("ok")
                  .toBool());
  EXPECT_EQ(staffSaleSave(*staff, uniqueId("s")).value("reason").toString(), "permission_denied");

  // Moving the user to a manager role grants sales again; deactivating ends the session's rights.
  const QString manager = Backend::createRole(owner, "Manager");
  // A null p_is_active leaves the active flag as it is, so this call changes only the role. The
  // new role has no rows of its own and grants sales through its name, despite the capital letter.
  ASSERT_TRUE(call(owner, "update_app_user_access",
                   {{"p_target_user_id", staff->userId},
                    {"p_role_id", manager},
                    {"p_is_active", QJsonValue()}})
                  .value("ok")
                  .toBool());
  EXPECT_TRUE(staffSaleSave(*staff, uniqueId("s")).value("ok").toBool());
  // An unknown role is reported by its own reason, and the later check of role_id confirms that
  // the user was not moved by the attempt.
  EXPECT_EQ(call(owner, "update_app_user_access",
                 {{"p_target_user_id", staff->userId},
                  {"p_role_id", "no-such-role"},
                  {"p_is_active", QJsonValue()}})
                .value("reason")
                .toString(),
            "role_not_found");
  ASSERT_TRUE(call(owner, "update_app_user_access",
                   {{"p_target_user_id", staff->userId},
                    {"p_role_id", QJsonValue()},
                    {"p_is_active", false}})
                  .value("ok")
                  .toBool());
  // The reason changes from "permission_denied" to "forbidden": an inactive user is turned away as
  // a caller, before the question of a single permission matters.
  EXPECT_EQ(staffSaleSave(*staff, uniqueId("s")).value("reason").toString(), "forbidden");
  // The null p_role_id of the deactivation has to mean "keep the role", so the user must still
  // point to the manager role.
  EXPECT_EQ(Backend::select(owner, "app_users", "user_id=eq." + staff->userId)
                .at(0)
                .toObject()
                .value("role_id")
                .toString(),
            manager);

  ASSERT_TRUE(call(owner, "soft_delete_role", {{"p_role_id", role}}).value("ok").toBool());
  // Deleting a role only sets its flag; the row can still be read afterwards.
  EXPECT_TRUE(
      Backend::select(owner, "roles", "id=eq." + role).at(0).toObject().value("deleted").toBool());
  EXPECT_EQ(call(owner, "soft_delete_role", {{"p_role_id", "missing"}}).value("reason").toString(),
            "not_found");
}

// Sends two deltas in one call, one for an item that exists under a differently written name and
// one for an item that does not exist.
TEST(AccessProcedures, StockDeltasAdjustItemsByTrimmedName) {
  const Owner owner = Backend::newOwner("stock");
  const QString id = uniqueId("item");
  // The item is dated a minute back, so the change made by the procedure is later than the row it
  // updates.
  ASSERT_EQ(Backend::upsert(owner, "items",
                            {QJsonObject{{"item_id", id},
                                         {"owner_uid", owner.uid},
                                         {"name", "Rice"},
                                         {"quantity", 10.0},
                                         {"price", 1.0},
                                         {"updated_at", nowIso(-60)}}},
                            "item_id"),
            201);
  const QJsonObject reply =
      call(owner, "apply_stock_deltas",
           {{"p_deltas", QJsonArray{QJsonObject{{"item_name", " rice "}, {"delta", -5.0}},
                                    QJsonObject{{"item_name", "Unknown"}, {"delta", -1.0}}}}});
  // The unknown item does not fail the call, and the delta beside it is still applied.
  ASSERT_TRUE(reply.value("ok").toBool());
  // " rice " finds "Rice" once blanks and letter case are ignored, and its delta is added to the
  // stock: 10 + (-5) = 5.
  EXPECT_DOUBLE_EQ(Backend::select(owner, "items", "item_id=eq." + id)
                       .at(0)
                       .toObject()
                       .value("quantity")
                       .toDouble(),
                   5.0);
}

TEST(AccessProcedures, StaffSaleDeleteAndCustomerPaymentReachTheCloud) {
  const Owner owner = Backend::newOwner("staffrows");
  const Staff staff = Backend::newStaff(owner, "admin");
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaleSave(staff, saleId).value("ok").toBool());
  // This kind names the sale as "saleId" directly in the payload, whereas sale.save puts a
  // "sale_id" inside a nested sale object.
  const QJsonObject del =
      Backend::rpc(
          "apply_mutation",
          {{"p_uuid", uniqueId("cmd")},
           {"p_owner", owner.uid},
           {"p_actor_user_id", staff.userId},
           {"p_kind", "sale.delete"},
           {"p_base_revision", QJsonObject{}},
           {"p_payload", QJsonObject{{"qr_token", staff.sessionToken}, {"saleId", saleId}}}})
          .toObject();
  ASSERT_TRUE(del.value("ok").toBool());
  // A staff deletion waits for the owner.
  const QJsonObject sale = Backend::select(owner, "sales", "sale_id=eq." + saleId).at(0).toObject();
  // An accepted reply does not mean a removed sale: the row stays undeleted, gets a review status
  // and records which user asked for the deletion.
  EXPECT_FALSE(sale.value("deleted").toBool());
  EXPECT_EQ(sale.value("review_status").toInt(), 1);
  EXPECT_EQ(sale.value("pending_by_user_id").toString(), staff.userId);

  const QString paymentId = uniqueId("pay");
  const QJsonObject pay =
      Backend::rpc("apply_mutation", {{"p_uuid", uniqueId("cmd")},
                                      {"p_owner", owner.uid},
                                      {"p_actor_user_id", staff.userId},
                                      {"p_kind", "customer_payment.create"},
                                      {"p_base_revision", QJsonObject{}},
                                      {"p_payload", QJsonObject{{"qr_token", staff.sessionToken},
                                                                {"paymentId", paymentId},
                                                                {"customerId", "c1"},
                                                                {"amount", 25.0}}}})
          .toObject();
  ASSERT_TRUE(pay.value("ok").toBool());
  const QJsonArray rows =
      Backend::select(owner, "customer_payment_entries", "payment_id=eq." + paymentId);
  // Exactly one row must exist before its fields are read; a missing row would otherwise show up
  // only as a confusing zero amount.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_DOUBLE_EQ(rows.at(0).toObject().value("amount").toDouble(), 25.0);
  // The payload names no user, so the recorded author has to come from the acting user of the
  // command.
  EXPECT_EQ(rows.at(0).toObject().value("created_by_user_id").toString(), staff.userId);
}

// Runs each access procedure for four callers: a viewer, an admin aiming at another owner, a copy
// of the admin with a false token, and the admin proper. Only the last may get past the access
// check.
TEST(AccessProcedures, StaffChangeAccessRecordsOnlyWithThePermissionToManageUsers) {
  const Owner owner = Backend::newOwner("staffadmin");
  const Owner other = Backend::newOwner("staffadmin-other");
  const Staff admin = Backend::newStaff(owner, "admin");
  const Staff viewer = Backend::newStaff(owner, "viewer");
  const QString role = Backend::createRole(owner, "cashier");
  // The owner uid is a parameter of its own, not taken from the staff record, so that the admin's
  // valid session can be pointed at a different owner.
  auto asStaff = [](const Staff& s, const QString& ownerUid, const QString& name,
                    QJsonObject args) {
    args.insert("p_owner_uid", ownerUid);
    args.insert("p_token", s.sessionToken);
    args.insert("p_actor_user_id", s.userId);
    return Backend::rpc(name, args).toObject();
  };
  struct Case {
    const char* procedure;
    QJsonObject args;
  };
  // Deleting the role comes last; a missing token or device still shows the caller was let in.
  const Case cases[] = {
      {"update_app_user_access",
       {{"p_target_user_id", viewer.userId}, {"p_role_id", QJsonValue()}, {"p_is_active", true}}},
      {"replace_role_permissions",
       {{"p_role_id", role},
        {"p_permissions",
         QJsonArray{QJsonObject{{"permission_id", "p1"}, {"permission_name", "sales.view"}}}}}},
      {"replace_user_permission_overrides",
       {{"p_target_user_id", viewer.userId}, {"p_overrides", QJsonArray{}}}},
      {"revoke_qr_token", {{"p_token_id", "no-such-token"}}},
      {"force_release_device",
       {{"p_target_user_id", viewer.userId}, {"p_target_device_id", "no-such-device"}}},
      {"soft_delete_role_permissions_for_role", {{"p_role_id", role}}},
      {"soft_delete_role", {{"p_role_id", role}}},
  };
  // The refused callers come before the permitted one, because the permitted call changes the
  // data. The cases leave the viewer active and in the same role, so this session still stands for
  // a valid user without the right in later rounds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    EXPECT_EQ(asStaff(viewer, owner.uid, c.procedure, c.args).value("reason").toString(),
              "forbidden");
    EXPECT_EQ(asStaff(admin, other.uid, c.procedure, c.args).value("reason").toString(),
              "forbidden");
    // Only the token is changed; owner and user id remain correct. The refusal therefore shows
    // that naming a real admin is not enough.
    Staff forged = admin;
    forged.sessionToken = "forged";
    EXPECT_EQ(asStaff(forged, owner.uid, c.procedure, c.args).value("reason").toString(),
              "forbidden");
    const QJsonObject allowed = asStaff(admin, owner.uid, c.procedure, c.args);
    // "not_found" counts as let in, since the made-up token and device can only be missed after
    // the caller has been accepted. The full reply is printed on failure.
    EXPECT_TRUE(allowed.value("ok").toBool() || allowed.value("reason") == "not_found")
        << QJsonDocument(allowed).toJson().constData();
  }
  // Checks that the admin's last call took effect in the table and was not merely answered with
  // "ok".
  EXPECT_TRUE(
      Backend::select(owner, "roles", "id=eq." + role).at(0).toObject().value("deleted").toBool());
}
