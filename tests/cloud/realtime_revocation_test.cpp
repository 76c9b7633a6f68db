// A revoked staff session's channels close as soon as the session ends, not at the gateway's next
// check of open channels (every minute), and hear nothing more; other sessions keep theirs.
#include <gtest/gtest.h>

#include <functional>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

// Keeps a session together with the id of the credential it was claimed from, because joining a
// channel takes the session while revoking takes the credential's id.
struct Credentialed {
  Staff session;
  QString tokenId;
};

// Creates a role, publishes a one-time code for it and claims that code. A failed claim is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller
// then goes on with a default Staff.
Credentialed staffWithCredential(const Owner& owner, const QString& roleName) {
  const QString role = Backend::createRole(owner, roleName);
  const QString code = randomOtp();
  const QString tokenId = Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return Credentialed{staff.value_or(Staff{}), tokenId};
}

QJsonObject staffAuth(const Staff& s) {
  return {{"session_token", s.sessionToken}, {"user_id", s.userId}};
}

// Counts the frames received so far without waiting for more, so a caller that expects late frames
// must listen first. Each comparison adds 0 or 1.
int framesOfType(const Channel& channel, const QString& type) {
  int count = 0;
  for (const QJsonObject& m : channel.messages()) count += m.value("type").toString() == type;
  return count;
}

}  // namespace

TEST(RealtimeRevocation, ARevokedSessionsChannelsCloseAtOnce) {
  const Owner owner = Backend::newOwner("rt-revoke");
  // Claimed once, outside the loop: the second case acts through this session, and neither case
  // revokes it.
  const Credentialed administrator = staffWithCredential(owner, "admin");
  const struct {
    const char* path;
    std::function<QJsonObject(const QString& tokenId)> revoke;
  } cases[] = {
      {"the owner revokes the credential",
       [&](const QString& tokenId) {
         // The owner is identified by the access token passed as the third argument.
         return Backend::rpc("revoke_qr_token", {{"p_token_id", tokenId}}, owner.accessToken)
             .toObject();
       }},
      {"a user administrator revokes the credential",
       [&](const QString& tokenId) {
         // No access token here: the administrator is identified by the user id and session token
         // among the arguments.
         return Backend::rpc("revoke_qr_token", {{"p_owner_uid", owner.uid},
                                                 {"p_actor_user_id", administrator.session.userId},
                                                 {"p_token", administrator.session.sessionToken},
                                                 {"p_token_id", tokenId}})
             .toObject();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both sessions are new in each round, because the round ends one of them. They get the same
    // kind of role, so only the revocation sets them apart.
    const Credentialed revoked = staffWithCredential(owner, "viewer");
    const Credentialed bystander = staffWithCredential(owner, "viewer");
    // Two channels on one socket and one on another.
    Channel first;
    Channel second;
    Channel unaffected;
    ASSERT_EQ(first.join("access-control:" + owner.uid, "app_users", "owner_uid=eq." + owner.uid,
                         staffAuth(revoked.session)),
              "ok");
    ASSERT_EQ(first.join("device-slot:" + revoked.session.userId, "user_devices",
                         "user_id=eq." + revoked.session.userId, staffAuth(revoked.session)),
              "ok");
    ASSERT_EQ(second.join("access-control:" + owner.uid, "app_users", "owner_uid=eq." + owner.uid,
                          staffAuth(revoked.session)),
              "ok");
    ASSERT_EQ(unaffected.join("access-control:" + owner.uid, "app_users",
                              "owner_uid=eq." + owner.uid, staffAuth(bystander.session)),
              "ok");

    ASSERT_TRUE(c.revoke(revoked.tokenId).value("ok").toBool());
    // Nothing else happens: the end of the session alone closes the channels.
    ASSERT_TRUE(first.frame("closed", 10000).has_value()) << "the channels stayed open";
    ASSERT_TRUE(second.frame("closed", 10000).has_value());
    // The wait above returns at the first "closed" frame, but this socket has two channels and the
    // second frame may still be on its way. Listening a little longer also lets a surplus frame
    // show up in the exact counts below.
    first.changes(300);
    EXPECT_EQ(framesOfType(first, "closed"), 2);
    EXPECT_EQ(framesOfType(second, "closed"), 1);

    // The revoked session hears nothing more; the other session still hears its own changes.
    for (const Credentialed* member : {&revoked, &bystander}) {
      // One write per session, both under the same owner filter that the channels joined with.
      ASSERT_EQ(Backend::upsert(owner, "app_users",
                                {QJsonObject{{"user_id", member->session.userId},
                                             {"owner_uid", owner.uid},
                                             {"name", "touched"},
                                             {"updated_at", nowIso(5)}}},
                                "owner_uid,user_id"),
                201);
    }
    // One event out of two writes: the bystander hears its own row and not the revoked user's.
    // This wait comes first, so the checks after it can ask with 0.
    EXPECT_EQ(unaffected.changes(1500).size(), 1);
    EXPECT_TRUE(first.changes(0).isEmpty());
    EXPECT_TRUE(second.changes(0).isEmpty());
    EXPECT_EQ(framesOfType(unaffected, "closed"), 0);
  }
}
