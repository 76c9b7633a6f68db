// A staff session's commands are checked against the device the session is bound to: once that
// device is released by force, no device id named in a payload lets the session write again.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Binds the staff session to a device. The session token is passed as "p_qr_token", and the device
// id given here is the one a forced release must name later.
QJsonObject claimSlot(const Staff& staff, const QString& device) {
  return Backend::rpc("claim_device_slot", {{"p_owner_uid", staff.ownerUid},
                                            {"p_user_id", staff.userId},
                                            {"p_qr_token", staff.sessionToken},
                                            {"p_device_id", device},
                                            {"p_device_name", "Till"},
                                            {"p_platform", "linux"}})
      .toObject();
}

// Sends a sale as the staff user with no access token: the session token inside the payload is the
// proof. The payload's device id is a separate argument so that it can differ from the claimed
// one, and the caller picks the command and sale ids so that it can look for both afterwards.
QJsonObject saveSale(const Staff& staff, const QString& uuid, const QString& saleId,
                     const QString& payloadDevice) {
  const QJsonObject sale{{"sale_id", saleId},        {"owner_uid", staff.ownerUid},
                         {"customer_id", "RETAIL"},  {"lines", QJsonArray{}},
                         {"payments", QJsonArray{}}, {"created_at", nowIso()},
                         {"updated_at", nowIso()},   {"deleted", false}};
  return Backend::rpc(
             "apply_mutation",
             {{"p_uuid", uuid},
              {"p_owner", staff.ownerUid},
              {"p_actor_user_id", staff.userId},
              {"p_kind", "sale.save"},
              {"p_payload",
               QJsonObject{{"qr_token", staff.sessionToken},
                           {"device", QJsonObject{{"id", payloadDevice}, {"name", "Till"}}},
                           {"sale_id", saleId},
                           {"sale", sale}}},
              {"p_base_revision", QJsonObject{}}})
      .toObject();
}

}  // namespace

TEST(MutationSessionDevice, AForceReleasedSessionWritesUnderNoDeviceId) {
  const Owner owner = Backend::newOwner("boundsession");
  const Staff staff = Backend::newStaff(owner, "manager");
  ASSERT_TRUE(claimSlot(staff, "till").value("ok").toBool());

  // While its device holds the slot, the session writes; the payload's device id is only what
  // the device says of itself.
  const QString before = uniqueId("sale");
  // The slot was claimed as "till", so success under another name shows that the two ids need not
  // match.
  const QJsonObject held = saveSale(staff, uniqueId("cmd"), before, "another-name");
  EXPECT_TRUE(held.value("ok").toBool()) << QJsonDocument(held).toJson().constData();

  // The owner's access token authorises the release, which names both the staff user and the
  // device.
  ASSERT_TRUE(Backend::rpc("force_release_device",
                           {{"p_target_user_id", staff.userId}, {"p_target_device_id", "till"}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  // The released device, one that never claimed a slot, and an empty id must all meet the same
  // refusal.
  for (const QString& named :
       {QStringLiteral("till"), QStringLiteral("some-other-device"), QStringLiteral("")}) {
    SCOPED_TRACE(named.toStdString());
    const QString saleId = uniqueId("sale");
    // A new command id each turn, so that no answer can be that of a repeated command.
    const QString uuid = uniqueId("cmd");
    const QJsonObject refused = saveSale(staff, uuid, saleId, named);
    EXPECT_EQ(refused.value("reason").toString(), "slot_revoked");
    // A refusal leaves neither the sale nor a record of the command.
    EXPECT_TRUE(Backend::select(owner, "sales", "sale_id=eq." + saleId).isEmpty());
    EXPECT_TRUE(Backend::select(owner, "business_mutations", "command_uuid=eq." + uuid).isEmpty());
  }
  // The release stops later writes but does not undo the sale saved while the slot was held.
  EXPECT_EQ(Backend::select(owner, "sales", "sale_id=eq." + before).size(), 1);
}
