// The device slot: one active device per user.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// The owner's uid goes in as both user and owner, and the access token identifies the caller, so
// the QR token is sent as null. The device name is derived from the id: "d1" becomes "Mac d1", the
// text the slot_taken check looks for.
QJsonObject claim(const Owner& o, const QString& device) {
  return Backend::rpc("claim_device_slot",
                      {{"p_user_id", o.uid},
                       {"p_owner_uid", o.uid},
                       {"p_device_id", device},
                       {"p_device_name", QString("Mac " + device)},
                       {"p_platform", "macos"},
                       {"p_qr_token", QJsonValue()}},
                      o.accessToken)
      .toObject();
}

// Used in the tests as a probe of who holds the slot: the holder gets ok, another device gets a
// reason, and the test needs no claim that could move the slot.
QJsonObject touch(const Owner& o, const QString& device) {
  return Backend::rpc("touch_device_last_seen",
                      {{"p_user_id", o.uid}, {"p_device_id", device}, {"p_qr_token", QJsonValue()}},
                      o.accessToken)
      .toObject();
}

}  // namespace

TEST(DeviceSlot, OneDeviceHoldsTheSlotUntilReleased) {
  const Owner o = Backend::newOwner("slot");
  ASSERT_TRUE(claim(o, "d1").value("ok").toBool());
  EXPECT_TRUE(claim(o, "d1").value("ok").toBool());  // the holder may claim again
  // A refused claim also names the holder, so the reply is kept whole and checked field by field.
  const QJsonObject taken = claim(o, "d2");
  EXPECT_FALSE(taken.value("ok").toBool());
  EXPECT_EQ(taken.value("reason").toString(), "slot_taken");
  EXPECT_EQ(taken.value("current_device_name").toString(), "Mac d1");
  EXPECT_TRUE(touch(o, "d1").value("ok").toBool());
  // d2 has not held the slot at this point, yet it gets the same reason as a device that lost it.
  EXPECT_EQ(touch(o, "d2").value("reason").toString(), "slot_revoked");

  // The owner frees the slot; the other device then takes it and the first one is revoked.
  ASSERT_TRUE(Backend::rpc("force_release_device",
                           {{"p_target_user_id", o.uid}, {"p_target_device_id", "d1"}},
                           o.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  EXPECT_TRUE(claim(o, "d2").value("ok").toBool());
  EXPECT_EQ(touch(o, "d1").value("reason").toString(), "slot_revoked");
  // The released device keeps its row, hence two rows with d2 as the latest seen. Putting nulls
  // last keeps a row without a last-seen time from coming ahead of d2.
  const QJsonArray rows = Backend::select(
      o, "user_devices", "owner_uid=eq." + o.uid + "&order=last_seen_at.desc.nullslast");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.at(0).toObject().value("device_id").toString(), "d2");
  EXPECT_TRUE(rows.at(0).toObject().value("is_primary").toBool());

  // A mutation from the device that lost the slot is refused.
  const QJsonObject m =
      Backend::rpc("apply_mutation",
                   {{"p_uuid", uniqueId("cmd")},
                    {"p_owner", o.uid},
                    {"p_actor_user_id", o.uid},
                    {"p_kind", "party.create"},
                    {"p_payload", QJsonObject{{"device", QJsonObject{{"id", "d1"}}}}},
                    {"p_base_revision", QJsonObject{}}},
                   o.accessToken)
          .toObject();
  // The payload holds a device id and no party data, so this reason shows that the command was
  // turned down over the slot and not over its contents.
  EXPECT_EQ(m.value("reason").toString(), "slot_revoked");

  // d2 gives up its own slot first, so that no device holds it when d1 claims below. Otherwise the
  // refusal could be slot_taken and would say nothing about the forced release.
  ASSERT_TRUE(Backend::rpc("release_device_slot",
                           {{"p_user_id", o.uid},
                            {"p_device_id", "d2"},
                            {"p_owner_uid", o.uid},
                            {"p_qr_token", QJsonValue()}},
                           o.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  // d1 was released by force in this session: it claims again only after a new sign-in.
  EXPECT_EQ(claim(o, "d1").value("reason").toString(), "slot_revoked");
  // Same owner and same device as the refused claim above; the only difference is the access token
  // that the new sign-in returns.
  EXPECT_TRUE(claim(Backend::signIn(o.email, "correct horse"), "d1").value("ok").toBool());
  // user_devices is read-only to the owner.
  const int write = Backend::upsert(
      o, "user_devices",
      {QJsonObject{
          {"user_id", o.uid}, {"device_id", "d3"}, {"owner_uid", o.uid}, {"is_primary", true}}},
      "user_id,device_id");
  // Either status counts as a refusal, and the select that follows confirms that no d3 row was
  // stored.
  EXPECT_TRUE(write == 400 || write == 403) << write;
  EXPECT_TRUE(Backend::select(o, "user_devices", "device_id=eq.d3").isEmpty());
  EXPECT_EQ(
      Backend::request("DELETE", "/api/tables/user_devices?user_id=eq." + o.uid, {}, o.accessToken)
          .status,
      403);
  // Still d1 and d2: the refused delete removed nothing, and d1's repeated claims reused its row
  // instead of adding another.
  EXPECT_EQ(Backend::select(o, "user_devices", "owner_uid=eq." + o.uid).size(), 2);
}

// Takeover is forced by setting the stale limit to 0, so that d1 counts as stale right after its
// claim and the test need not wait. The limit is a stored setting outside this owner's data, so it
// has to be put back for other tests.
TEST(DeviceSlot, AStaleHolderIsTakenOver) {
  const Owner o = Backend::newOwner("stale");
  ASSERT_TRUE(claim(o, "d1").value("ok").toBool());
  Backend::adminScalar(
      "UPDATE internal.settings SET value = '0' WHERE key = 'device_slot_stale_seconds'");
  // The reply is only stored here and checked after the limit is back at 900. An ASSERT between
  // the two updates could leave the test early with the limit still at 0.
  const QJsonObject takeover = claim(o, "d2");
  Backend::adminScalar(
      "UPDATE internal.settings SET value = '900' WHERE key = 'device_slot_stale_seconds'");
  EXPECT_TRUE(takeover.value("ok").toBool());
  EXPECT_EQ(touch(o, "d1").value("reason").toString(), "slot_revoked");
  // With the limit at 900 again, d2 is a fresh holder. The reason is slot_taken and not
  // slot_revoked: unlike a forced release, a takeover does not bar d1's session from claiming.
  EXPECT_EQ(claim(o, "d1").value("reason").toString(), "slot_taken");
}

namespace {

// One argument set serves both the claim and the last-seen procedure. Staff have no access token
// here: the session token travels as p_qr_token, the argument the owner's helpers send as null.
QJsonObject staffSlotCall(const QString& procedure, const Staff& s, const QString& device) {
  return Backend::rpc(procedure, {{"p_user_id", s.userId},
                                  {"p_owner_uid", s.ownerUid},
                                  {"p_device_id", device},
                                  {"p_device_name", device},
                                  {"p_platform", "linux"},
                                  {"p_qr_token", s.sessionToken}})
      .toObject();
}

// Creates a role, grants it the rights, then publishes a one-time code for it and claims that code
// as the new staff member. Every call makes its own role, so the rights of two staff members in
// one test do not mix.
Staff staffWithRights(const Owner& owner, const QStringList& rights) {
  const QString role = Backend::createRole(owner, "custom");
  QJsonArray grants;
  for (const QString& right : rights) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
            201);
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  // A failed claim is already recorded above; the empty Staff lets the caller run on without
  // reading an empty optional.
  return staff.value_or(Staff{});
}

// Serves two kinds of caller. The owner passes an access token and no actor; a staff member passes
// an empty token and an actor, whose ids and session token then go into the arguments.
QJsonObject forceRelease(const QString& targetUser, const QString& device, const QString& token,
                         const Staff* actor = nullptr) {
  QJsonObject args{{"p_target_user_id", targetUser}, {"p_target_device_id", device}};
  if (actor) {
    args.insert("p_owner_uid", actor->ownerUid);
    args.insert("p_actor_user_id", actor->userId);
    args.insert("p_token", actor->sessionToken);
  }
  return Backend::rpc("force_release_device", args, token).toObject();
}

}  // namespace

TEST(DeviceSlot, AForceReleasedStaffDeviceNeitherWritesNorClaimsAgain) {
  const Owner o = Backend::newOwner("slotforce");
  const Staff staff = staffWithRights(o, {"parties.create", "parties.update"});
  ASSERT_TRUE(staffSlotCall("claim_device_slot", staff, "till").value("ok").toBool());
  const QString partyId = uniqueId("party");
  // The party id is fixed outside the lambda, so a second push aims at the row the first one
  // stored. The arguments name no device: a release has to be recognised from the staff user and
  // session.
  auto pushParty = [&](const QString& name) {
    return Backend::rpc("push_owner_delta",
                        {{"p_owner_uid", staff.ownerUid},
                         {"p_actor_user_id", staff.userId},
                         {"p_token", staff.sessionToken},
                         {"p_changes",
                          QJsonObject{{"parties", QJsonArray{QJsonObject{
                                                      {"party_id", partyId},
                                                      {"name", name},
                                                      {"created_at", nowIso()},
                                                      {"updated_at", nowIso()},
                                                      {"created_by_user_id", staff.userId}}}}}}})
        .toObject();
  };
  // Shows that the rights and the request are good while the slot is held, so the later refusal
  // comes from the release.
  ASSERT_TRUE(pushParty("Before").value("ok").toBool());

  ASSERT_TRUE(forceRelease(staff.userId, "till", o.accessToken).value("ok").toBool());
  const QJsonObject refused = pushParty("After");
  EXPECT_EQ(refused.value("reason").toString(), "slot_revoked");
  // Read back with the owner's access: the old name proves that the refused push did not change
  // the row.
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + partyId)
                .at(0)
                .toObject()
                .value("name")
                .toString(),
            "Before");
  // Nobody holds the slot now, yet the same session still cannot take it back.
  EXPECT_EQ(staffSlotCall("claim_device_slot", staff, "till").value("reason").toString(),
            "slot_revoked");
  // The release leaves the device's row in place and clears its primary mark.
  EXPECT_EQ(Backend::select(o, "user_devices", "user_id=eq." + staff.userId)
                .at(0)
                .toObject()
                .value("is_primary")
                .toBool(),
            false);
}

// The slot is per user, so the owner, the administrator and the clerk can each hold one at the
// same time. That lets one administrator try both an owner's device and a staff device.
TEST(DeviceSlot, OnlyTheOwnerReleasesTheOwnersDevices) {
  const Owner o = Backend::newOwner("slotadmin");
  ASSERT_TRUE(claim(o, "office").value("ok").toBool());
  const Staff admin = staffWithRights(o, {"admin.manage_users"});
  ASSERT_TRUE(staffSlotCall("claim_device_slot", admin, "admin-pc").value("ok").toBool());
  const Staff clerk = staffWithRights(o, {"sales.view"});
  ASSERT_TRUE(staffSlotCall("claim_device_slot", clerk, "clerk-pc").value("ok").toBool());

  // The right to manage users does not reach the owner's device, and the touch that follows shows
  // that the refused call left the slot alone.
  EXPECT_EQ(forceRelease(o.uid, "office", {}, &admin).value("reason").toString(), "forbidden");
  EXPECT_TRUE(touch(o, "office").value("ok").toBool());
  // Staff devices stay the staff administrator's to release.
  EXPECT_TRUE(forceRelease(clerk.userId, "clerk-pc", {}, &admin).value("ok").toBool());
  EXPECT_EQ(staffSlotCall("touch_device_last_seen", clerk, "clerk-pc").value("reason").toString(),
            "slot_revoked");
}
