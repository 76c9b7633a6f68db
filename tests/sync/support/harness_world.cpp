/*
 * Builds the accounts and simulated devices a harness run works on, and moves owner O's slot
 * between O's two owner devices. The constructor fills `devices` in a fixed order that
 * ownerDevice() and bystander() rely on, then claims the slots. Staff devices come from
 * newStaffDevice(), which writes a role, its grants and a one-time code as the owner and then
 * trades the code for a session through a separate client. The checks are gtest expectations, so a
 * failed one is recorded and the run goes on.
 */
#include "support/harness_world.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/id.h"

namespace {

QString now() { return DateTime::now().toCloudText(); }

// Devices made for the same owner differ in their name alone; uid, email and password come from
// the session.
DeviceProfile ownerProfile(const QString& name, const OwnerSession& owner) {
  return DeviceProfile{.name = name,
                       .kind = DeviceProfile::Kind::owner,
                       .ownerUid = owner.uid,
                       .email = owner.email,
                       .password = QString::fromLatin1(OwnerSession::kPassword)};
}

}  // namespace

// newStaffDevice() writes these texts as both id and name of a permission. Sales are the one group
// here with a delete right.
QStringList HarnessWorld::staffPermissions() {
  return {"sales.view",
          "sales.create",
          "sales.update",
          "sales.delete",
          "purchase.access",
          "purchases.create",
          "purchases.update",
          "inventory.access",
          "inventory.update",
          "parties.view",
          "parties.create",
          "parties.update",
          "customers.view",
          "customers.create",
          "customers.update",
          "customer_payments.view",
          "customer_payments.create",
          "payments.create"};
}

// The order of the entries matters: index 0 and 1 are O's owner devices, 2 to 4 the staff devices,
// and p1 has to come last because bystander() returns the back of the list. Device 0 claims O's
// slot, which agrees with slotHolder starting at 0; device 1 then refreshes its view of the slot
// without claiming it.
HarnessWorld::HarnessWorld() {
  devices.push_back(std::make_unique<SimDevice>(ownerProfile(QStringLiteral("o1"), ownerO)));
  devices.push_back(std::make_unique<SimDevice>(ownerProfile(QStringLiteral("o2"), ownerO)));
  for (int i = 1; i <= kStaffDevices; ++i) {
    devices.push_back(std::make_unique<SimDevice>(newStaffDevice(QStringLiteral("s%1").arg(i))));
  }
  devices.push_back(std::make_unique<SimDevice>(ownerProfile(QStringLiteral("p1"), ownerP)));
  EXPECT_TRUE(runTask(ownerDevice(0).claimSlot()));
  runTask(ownerDevice(1).refreshSlot());
  EXPECT_TRUE(runTask(bystander().claimSlot()));
}

// The pointers are borrowed from `devices` and stay good while the entry exists, even if the
// vector grows, since the devices themselves sit behind unique_ptr.
std::vector<SimDevice*> HarnessWorld::devicesOfO() {
  std::vector<SimDevice*> out;
  for (auto& d : devices) {
    if (d->profile().ownerUid == ownerO.uid) out.push_back(d.get());
  }
  return out;
}

// From holder 0 to index 1: device 1 releases device 0's id, signs in again and claims; device 0
// refreshes and must no longer see its slot as active; slotHolder becomes 1. When the index
// already holds the slot, `from` and `to` are the same device, so the release and the final check
// are skipped and it just claims again.
void HarnessWorld::handOverSlot(int index) {
  SimDevice& from = ownerDevice(slotHolder);
  SimDevice& to = ownerDevice(index);
  if (slotHolder != index) {
    const QJsonValue released =
        runTask(to.cloud().callProcedure(QStringLiteral("force_release_device"),
                                         QJsonObject{{"p_owner_uid", ownerO.uid},
                                                     {"p_target_user_id", ownerO.uid},
                                                     {"p_target_device_id", from.deviceId()}}));
    EXPECT_TRUE(released.toObject().value("ok").toBool());
    // The device taking the slot may have lost it by force earlier in its session.
    runTask(to.signInAgain());
  }
  EXPECT_TRUE(runTask(to.claimSlot()));
  runTask(from.refreshSlot());
  if (slotHolder != index) {
    EXPECT_NE(from.slot.current.kind, DeviceSlotState::Kind::DeviceSlotActive);
  }
  slotHolder = index;
}

DeviceProfile HarnessWorld::newStaffDevice(const QString& name) {
  return newStaffDevice(name, staffPermissions());
}

DeviceProfile HarnessWorld::newStaffDevice(const QString& name, const QStringList& permissions) {
  // Each call makes its own role, so the rights given to one staff device don't change those of
  // another. The grants and the code below both refer to this id.
  const QString roleId = QStringLiteral("role-") + newId();
  runTask(ownerO.client->from("roles").upsert(
      QJsonArray{QJsonObject{{"id", roleId},
                             {"owner_uid", ownerO.uid},
                             {"name", QStringLiteral("counter ") + name},
                             {"updated_at", now()}}},
      "id"));
  QJsonArray grants;
  for (const QString& permission : permissions) {
    grants.append(QJsonObject{{"id", newId()},
                              {"owner_uid", ownerO.uid},
                              {"role_id", roleId},
                              {"permission_id", permission},
                              {"permission_name", permission},
                              {"updated_at", now()},
                              {"deleted", false}});
  }
  runTask(
      ownerO.client->from("role_permissions").upsert(grants, "owner_uid,role_id,permission_id"));

  // Eight characters of the code alphabet, as the owner's screen makes them.
  const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
  QString code;
  // bounded(32) gives 0 to 31, which matches the 32 characters of the alphabet; the two have to
  // change together.
  for (int i = 0; i < 8; ++i) code += alphabet[QRandomGenerator::system()->bounded(32)];
  const QString tokenId = newId();
  // The code goes into `otp` while `token` is sent as JSON null. It may be used once and expires
  // an hour after it was made.
  QJsonArray token{QJsonObject{{"token_id", tokenId},
                               {"owner_uid", ownerO.uid},
                               {"token", QJsonValue()},
                               {"role_id", roleId},
                               {"expires_at", DateTime::now().addSeconds(3600).toCloudText()},
                               {"max_uses", 1},
                               {"use_count", 0},
                               {"credential_type", "otp"},
                               {"created_at", now()},
                               {"updated_at", now()},
                               {"otp", code}}};
  runTask(ownerO.client->from("qr_login_tokens").upsert(token, "token_id"));

  InMemorySecureStore none;
  // The client gets a secure store created just above, so it starts with no saved session and the
  // claim doesn't run under the owner's sign-in.
  BackendClient anonymous(CloudBackend::get().config(), none);
  const QJsonObject claim =
      runTask(anonymous.rpc("claim_otp_code",
                            QJsonObject{{"p_code", code}, {"p_user_id", "qr_" + newId()}}))
          .toObject();
  EXPECT_TRUE(claim.value("ok").toBool()) << QJsonDocument(claim).toJson().constData();
  // User id and session token are taken from the reply and not from the id sent with the claim.
  return DeviceProfile{.name = name,
                       .kind = DeviceProfile::Kind::staff,
                       .ownerUid = ownerO.uid,
                       .staffUserId = claim.value("user_id").toString(),
                       .staffToken = claim.value("session_token").toString(),
                       .staffTokenId = tokenId,
                       .permissions = permissions};
}
