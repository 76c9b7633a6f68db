// Disabling an owner closes the whole business: the staff's sessions, open channels and unused
// codes end with it, and enabling the owner again revives none of them.
#include <gtest/gtest.h>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

// Each staff path, called with the staff session; answers the reply.
struct StaffPath {
  // Printed with a failed check, as a function pointer would not tell which path failed.
  const char* name;
  // A plain function pointer, so the lambdas in the table must capture nothing; whatever they need
  // comes from the Staff argument.
  QJsonObject (*call)(const Staff&);
};

// Passes no access token, so a call rests on the session token placed in its arguments.
QJsonObject call(const QString& procedure, const QJsonObject& args) {
  return Backend::rpc(procedure, args).toObject();
}

// The same entries run before and after the disable. Their success beforehand rules out a
// malformed request as the cause of a later refusal.
const StaffPath kStaffPaths[] = {
    {"pull_owner_snapshot",
     [](const Staff& s) {
       return call("pull_owner_snapshot", {{"p_owner_uid", s.ownerUid},
                                           {"p_since", QJsonValue()},
                                           {"p_token", s.sessionToken},
                                           {"p_token_user_id", s.userId}});
     }},
    {"pull_owner_settings",
     [](const Staff& s) {
       return call("pull_owner_settings", {{"p_owner_uid", s.ownerUid},
                                           {"p_token", s.sessionToken},
                                           {"p_token_user_id", s.userId}});
     }},
    {"push_owner_delta",
     [](const Staff& s) {
       // A new party id on each call means that a push wrongly let through would add a row and
       // show up in the count.
       return call("push_owner_delta",
                   {{"p_owner_uid", s.ownerUid},
                    {"p_actor_user_id", s.userId},
                    {"p_token", s.sessionToken},
                    {"p_changes",
                     QJsonObject{{"parties", QJsonArray{QJsonObject{{"party_id", uniqueId("party")},
                                                                    {"name", "After disable"},
                                                                    {"created_at", nowIso()},
                                                                    {"updated_at", nowIso()}}}}}}});
     }},
    {"upsert_owner_settings",
     [](const Staff& s) {
       return call(
           "upsert_owner_settings",
           {{"p_owner_uid", s.ownerUid},
            {"p_actor_user_id", s.userId},
            {"p_token", s.sessionToken},
            {"p_settings", QJsonObject{{"app_name", "After disable"}, {"updated_at", nowIso()}}}});
     }},
    {"apply_mutation",
     [](const Staff& s) {
       // Here the session token sits inside the payload as qr_token, not in a p_token argument.
       // The command id and sale id are new on each call, so no call repeats an earlier command.
       return call(
           "apply_mutation",
           {{"p_uuid", uniqueId("cmd")},
            {"p_owner", s.ownerUid},
            {"p_actor_user_id", s.userId},
            {"p_kind", "sale.save"},
            {"p_payload", QJsonObject{{"qr_token", s.sessionToken},
                                      {"sale", QJsonObject{{"sale_id", uniqueId("sale")},
                                                           {"customer_name", "After disable"},
                                                           {"updated_at", nowIso()}}}}},
            {"p_base_revision", QJsonObject{}}});
     }},
};

// The rights must suffice for each entry of kStaffPaths, because the test first expects them all
// to succeed. A path added there may need its right added here.
Staff staffAllowedEverything(const Owner& owner) {
  const QString role = Backend::createRole(owner, "custom");
  QJsonArray grants;
  for (const char* right : {"parties.create", "sales.create", "settings.edit", "sales.view"}) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
            201);
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

// The result is text, so counts are compared as strings such as "1".
QString count(const QString& sql) { return Backend::adminScalar(sql); }

}  // namespace

TEST(DisabledOwner, StaffSessionsChannelsAndCodesEndWithTheOwner) {
  const Owner owner = Backend::newOwner("disabled-biz");
  const Staff staff = staffAllowedEverything(owner);
  // These calls store a party and a sale themselves, so the counts to compare with are taken after
  // this loop.
  for (const StaffPath& path : kStaffPaths) {
    EXPECT_TRUE(path.call(staff).value("ok").toBool()) << path.name << " before the disable";
  }
  // Published while the owner is still enabled and left unclaimed, to show that the disable also
  // ends codes already given out.
  const QString unusedCode = randomOtp();
  Backend::publishOtp(owner, Backend::createRole(owner, "viewer"), unusedCode);
  Channel channel;
  // The channel must be open before the disable, or the closed frame awaited later would prove
  // nothing.
  ASSERT_EQ(channel.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                         {{"session_token", staff.sessionToken}, {"user_id", staff.userId}}),
            "ok");
  const QString parties =
      "SELECT count(*) FROM public.parties WHERE owner_uid = '" + owner.uid + "'";
  const QString sales = "SELECT count(*) FROM public.sales WHERE owner_uid = '" + owner.uid + "'";
  const QString partiesBefore = count(parties);
  const QString salesBefore = count(sales);

  ASSERT_EQ(Backend::operatorCommand({"user", "disable", "--email", owner.email}), 0);

  const std::optional<QJsonObject> closed = channel.frame("closed", 5000);
  EXPECT_TRUE(closed.has_value()) << "the staff channel kept running";
  // Run once while disabled and once after enabling; the text in when tells the two runs apart in
  // a failure message.
  auto expectAllRefused = [&](const char* when) {
    for (const StaffPath& path : kStaffPaths) {
      const QJsonObject reply = path.call(staff);
      EXPECT_FALSE(reply.value("ok").toBool()) << path.name << " " << when;
    }
    QString reason;
    // The refused claim must leave the code unused, so the second run can try the same code again.
    EXPECT_FALSE(Backend::claimOtp(unusedCode, &reason).has_value()) << when;
    // A refusal in the reply does not prove that nothing was written, so the stored rows are
    // counted as well.
    EXPECT_EQ(count(parties), partiesBefore) << when;
    EXPECT_EQ(count(sales), salesBefore) << when;
    // Stays at the one staff user made before the disable: the refused code created no second one.
    EXPECT_EQ(count("SELECT count(*) FROM public.app_users WHERE owner_uid = '" + owner.uid + "'"),
              "1")
        << when;
  };
  expectAllRefused("while disabled");
  // Session rows may remain, but each must carry a revocation time. This is what keeps them ended
  // once the owner's flag is cleared.
  EXPECT_EQ(count("SELECT count(*) FROM internal.staff_sessions WHERE owner_uid = '" + owner.uid +
                  "' AND revoked_at IS NULL"),
            "0");

  // Clears just the flag. If the refusals rested on the flag alone, the old session and code would
  // work again in the run below.
  Backend::adminScalar("UPDATE auth.users SET disabled = false WHERE id = '" + owner.uid + "'");
  expectAllRefused("after enabling the owner again");
}
