// Row forms of the access tables, the login-token rows and the device list.
#include <gtest/gtest.h>

#include "models/cloud_row_reader.h"
#include "services/cloud/cloud_service.h"

TEST(AccessRows, ReadDefaultsForMissingColumns) {
  // Only the id is given: the user is active at version 1, the name stays unset and the update
  // time falls back to the oldest time.
  const AppUser user = CloudService::_appUserFromMap(QJsonObject{{"user_id", "u1"}});
  EXPECT_TRUE(user.isActive);
  EXPECT_EQ(user.permissionVersion, 1);
  EXPECT_FALSE(user.name);
  EXPECT_EQ(user.updatedAt, cloudRowOldestTime());
  // The user id has no default, so a row without it is refused.
  EXPECT_THROW(CloudService::_appUserFromMap(QJsonObject{{"email", "x@y"}}), CloudRowError);

  // Unlike a user, a role without an id is accepted and given one. Its unreadable update time and
  // missing creation time both become the oldest time.
  const Role role = CloudService::_roleFromMap(QJsonObject{{"updated_at", "not a time"}});
  EXPECT_EQ(role.permissionVersion, 1);
  EXPECT_FALSE(role.roleId.isEmpty());
  EXPECT_EQ(role.updatedAt, cloudRowOldestTime());
  EXPECT_EQ(role.createdAt, cloudRowOldestTime());

  // A fractional version is cut, not rounded: 3.9 reads as 3. An unreadable deletion time stays
  // unset, so garbage text does not make the override look deleted.
  const UserPermissionOverride o = CloudService::_userOverrideFromMap(
      QJsonObject{{"id", "o1"}, {"version", 3.9}, {"deleted_at", "garbage"}});
  EXPECT_FALSE(o.allowed);
  EXPECT_EQ(o.version, 3);
  EXPECT_FALSE(o.deletedAt);

  // Caught by hand because the error must name the table, the column and the row, which a plain
  // check for a throw would not show.
  try {
    CloudService::_rolePermissionFromMap(QJsonObject{{"id", "rp1"}, {"permission_name", 7}});
    ADD_FAILURE() << "a number in a text column must fail the row";
  } catch (const CloudRowError& e) {
    EXPECT_EQ(e.kind(), "role_permissions");
    EXPECT_EQ(e.key(), "permission_name");
    EXPECT_TRUE(e.rowId().contains("rp1"));
  }
}

TEST(AccessRows, WriteEveryColumnInTableOrder) {
  // Version 4 differs from the default of 1, so reading it back below proves that the column was
  // written and not filled in.
  const Role role{.roleId = "r1", .ownerUid = "o", .name = "viewer", .permissionVersion = 4};
  const QJsonObject row = CloudService::_roleToMap(role);
  EXPECT_EQ(row.keys().size(), 10);
  // An unset deletion time is written as an explicit null, so the column is present in the row.
  EXPECT_EQ(row.value("deleted_at"), QJsonValue(QJsonValue::Null));
  EXPECT_EQ(CloudService::_roleFromMap(row).permissionVersion, 4);

  const AppUser user{
      .userId = "u", .ownerUid = "o", .email = "e", .roleId = "r", .isActive = false};
  const AppUser back = CloudService::_appUserFromMap(CloudService::_appUserToMap(user));
  EXPECT_EQ(back.userId, "u");
  EXPECT_FALSE(back.isActive);
  EXPECT_EQ(back.createdAt, user.createdAt);
}

TEST(AccessRows, OnlyTheBooleanTrueIsOk) {
  EXPECT_TRUE(CloudService::isOkReply(QJsonObject{{"ok", true}}));
  // Text and numbers that look like true do not count, nor does a good reply wrapped in an array.
  EXPECT_FALSE(CloudService::isOkReply(QJsonObject{{"ok", "true"}}));
  EXPECT_FALSE(CloudService::isOkReply(QJsonObject{{"ok", 1}}));
  EXPECT_FALSE(CloudService::isOkReply(QJsonArray{QJsonObject{{"ok", true}}}));
}

TEST(TokenRows, ReadDefaultsAndTheOneTimeCodeForm) {
  const QRLoginToken t = CloudService::_qrTokenFromMap(
      QJsonObject{{"token_id", "t1"}, {"token", "  "}, {"created_at", "nope"}});
  EXPECT_EQ(t.token, QRLoginToken::redactedTokenFor("t1"));
  EXPECT_EQ(t.maxUses, 1);
  EXPECT_EQ(t.useCount, 0);
  EXPECT_EQ(t.credentialType, "qr");
  EXPECT_FALSE(t.expiresAt);
  EXPECT_EQ(t.createdAt, cloudRowOldestTime());

  QRLoginToken code{.tokenId = "t2"};
  code.token = QRLoginToken::redactedTokenFor("t2");
  code.credentialType = "otp";
  const QJsonObject row = CloudService::_qrTokenToMap(code);
  // The redacted form is a local placeholder, so a one-time code's row is sent with a null token
  // and has no column for the code.
  EXPECT_EQ(row.value("token"), QJsonValue(QJsonValue::Null));
  EXPECT_FALSE(row.contains("otp"));
  EXPECT_EQ(row.keys().size(), 15);
}

TEST(DeviceRows, DefaultsAndAnUnreadableLastSeen) {
  const UserDeviceRow row = UserDeviceRow::fromMap(QJsonObject{
      {"device_id", "d"}, {"last_seen_at", "yesterday"}, {"released_at", QJsonValue()}});
  EXPECT_EQ(row.lastSeenAt, cloudRowOldestTime());
  // Pins the year of the fallback time that unreadable row times share.
  EXPECT_EQ(row.lastSeenAt.year(), 2020);
  EXPECT_FALSE(row.releasedAt);
  EXPECT_FALSE(row.isPrimary);
  EXPECT_EQ(row.userId, "");
  EXPECT_THROW(UserDeviceRow::fromMap(QJsonObject{{"is_primary", "yes"}}), CloudRowError);
  // A time column accepts text it cannot parse, as with the last-seen value above, but a value of
  // the wrong type fails the row.
  EXPECT_THROW(UserDeviceRow::fromMap(QJsonObject{{"claimed_at", 5}}), CloudRowError);
}
