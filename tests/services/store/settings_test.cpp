/*
 * Checks the key-value settings of the store, from the table's unique key up to the per-owner keys
 * built on top of it. Tests write through the store and then look at the rows through db(), or
 * insert directly where the store's replacing save would hide the constraint. Per-owner settings
 * are ordinary rows whose key combines owner and name, so they can be read back by either route.
 * None of these tests binds a scope, since settings do not need one.
 */
#include "db/database_error.h"
#include "store_fixture.h"

namespace {

using SettingsTest = StoreTest;

TEST_F(SettingsTest, SchemaHasKeyAndValueWithAUniqueKeyIndex) {
  const auto& schema = AppSetting::schema();
  QStringList names;
  for (const auto& p : schema.properties()) names << p.name;
  // Comparing lists fixes the order as well as the names. The row's id is not among the
  // properties.
  EXPECT_EQ(names, (QStringList{QStringLiteral("key"), QStringLiteral("value")}));
  EXPECT_EQ(schema.keyProperty(), QStringLiteral("key"));
  // A plain insert of a second row with an existing key is refused.
  AppSetting a{.key = QStringLiteral("k"), .value = QStringLiteral("1")};
  AppSetting b{.key = QStringLiteral("k"), .value = QStringLiteral("2")};
  db().appSettings().insert(a);
  EXPECT_THROW(db().appSettings().insert(b), db::DatabaseError);
}

TEST_F(SettingsTest, SavingTwiceKeepsOneRowWithTheFirstIdAndTheSecondValue) {
  store().saveAppSetting(QStringLiteral("offline_mode"), QStringLiteral("true"));
  // Read before the second save, so that a save which deleted and reinserted the row could be told
  // from an update in place.
  const qint64 id = db().appSettings().getByKey(QStringLiteral("offline_mode"))->id;
  store().saveAppSetting(QStringLiteral("offline_mode"), QStringLiteral("false"));
  EXPECT_EQ(db().appSettings().count(), 1);
  const auto row = db().appSettings().getByKey(QStringLiteral("offline_mode"));
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(row->value, QStringLiteral("false"));
}

TEST_F(SettingsTest, AbsentIsNotEmptyAndKeysMatchExactly) {
  store().saveAppSetting(QStringLiteral("app_name"), QString());
  store().saveAppSetting(QStringLiteral("Key"), QStringLiteral("upper"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("missing")), std::nullopt);
  // Qt treats a null and an empty QString as equal, so this accepts either, but not nullopt.
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("app_name")), QString());
  EXPECT_TRUE(store().loadAppSetting(QStringLiteral("app_name")).has_value());
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("Key")), QStringLiteral("upper"));
  // Near misses for "Key": other case, a blank at either end, and "Ke_", which would match if the
  // lookup used SQL LIKE, where an underscore stands for any one character.
  for (const char* other : {"key", "KEY", "Key ", " Key", "Ke_"}) {
    EXPECT_EQ(store().loadAppSetting(QString::fromUtf8(other)), std::nullopt) << other;
  }
  // An empty key is stored as given.
  store().saveAppSetting(QString(), QStringLiteral("x"));
  EXPECT_EQ(store().loadAppSetting(QString()), QStringLiteral("x"));
}

TEST_F(SettingsTest, RemovingDeletesOnlyThatKeyAndAnAbsentKeyIsNoError) {
  store().saveAppSetting(QStringLiteral("qr_session_v1"), QStringLiteral("{}"));
  store().saveAppSetting(QStringLiteral("local_uid"), QStringLiteral("offline_1"));
  store().removeAppSetting(QStringLiteral("qr_session_v1"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("qr_session_v1")), std::nullopt);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("local_uid")), QStringLiteral("offline_1"));
  EXPECT_NO_THROW(store().removeAppSetting(QStringLiteral("never-saved")));
  EXPECT_EQ(db().appSettings().count(), 1);
}

TEST_F(SettingsTest, PerOwnerKeysJoinOwnerAndNameAsGivenWithoutAScope) {
  // The owner is passed as an argument, so these calls work with no scope bound.
  store().setScope(std::nullopt);
  store().saveUserSetting(QStringLiteral("u1"), QStringLiteral("app_name"), QStringLiteral("Shop"));
  store().saveUserSetting(QString(), QStringLiteral("app_name"), QStringLiteral("Guest"));
  store().saveUserSetting(QStringLiteral(" u2 "), QStringLiteral("tax_enabled"),
                          QStringLiteral("true"));
  // The key is "settings_", the owner, "_" and the name. An empty owner therefore leaves two
  // underscores in a row, and " u2 " keeps its blanks, unlike an owner given to setScope.
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("settings_u1_app_name")), QStringLiteral("Shop"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("settings__app_name")), QStringLiteral("Guest"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("settings_ u2 _tax_enabled")),
            QStringLiteral("true"));
  EXPECT_EQ(store().loadUserSetting(QString(), QStringLiteral("app_name")),
            QStringLiteral("Guest"));
  EXPECT_EQ(store().loadUserSetting(QStringLiteral("u1"), QStringLiteral("app_name")),
            QStringLiteral("Shop"));
  // Looks for settings_u2_tax_enabled, which differs from the saved key by the blanks.
  EXPECT_EQ(store().loadUserSetting(QStringLiteral("u2"), QStringLiteral("tax_enabled")),
            std::nullopt);
}

TEST_F(SettingsTest, KeyPrefixFilterIsExactAndCaseSensitive) {
  // The last three must be left out: "settings_AB_" and "settingsXAX" would slip in if underscores
  // acted as wildcards, and "settings_a_" if case were ignored.
  for (const char* key : {"settings_A_app_name", "settings_A_x_app_name", "settings_AB_app_name",
                          "settings_a_app_name", "settingsXAXapp_name"}) {
    store().saveAppSetting(QString::fromUtf8(key), QStringLiteral("v"));
  }
  auto query = db().appSettings().filter();
  // The filter adds its condition to the query passed in, so it must run before findAll().
  AppSettingQueryFilter::keyStartsWith(query, QStringLiteral("settings_A_"));
  QStringList keys;
  for (const AppSetting& s : query.findAll()) keys << s.key;
  EXPECT_EQ(keys, (QStringList{QStringLiteral("settings_A_app_name"),
                               QStringLiteral("settings_A_x_app_name")}));
}

}  // namespace
