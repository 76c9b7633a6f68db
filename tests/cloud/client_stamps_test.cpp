// The times a device sends with its rows as the cloud keeps them: never past the server's clock,
// whoever sends them, so no device can freeze the owner's settings, app lock or records; a
// settings write newer-wins drops is answered as not applied.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

QJsonObject putSettings(const Staff& staff, const QJsonObject& settings) {
  return Backend::rpc("upsert_owner_settings", {{"p_owner_uid", staff.ownerUid},
                                                {"p_actor_user_id", staff.userId},
                                                {"p_token", staff.sessionToken},
                                                {"p_settings", settings}})
      .toObject();
}

// Read as text, so a failure prints it.
std::string stored(const Owner& owner, const QString& column) {
  return Backend::adminScalar(QStringLiteral("SELECT (%1)::text FROM public.user_settings "
                                             "WHERE owner_uid = '%2'")
                                  .arg(column, owner.uid))
      .toStdString();
}

}  // namespace

TEST(ClientStamps, AFarFutureStaffStampFreezesNeitherTheOwnersSettingsNorItsAppLock) {
  const Owner owner = Backend::newOwner("settings-future");
  ASSERT_EQ(Backend::upsert(owner, "user_settings",
                            QJsonArray{QJsonObject{{"owner_uid", owner.uid},
                                                   {"app_name", "Shop"},
                                                   {"app_lock_enabled", false},
                                                   {"updated_at", nowIso(-60)}}},
                            "owner_uid"),
            201);
  const Staff manager = Backend::newStaffWithRights(owner, "manager", {"settings.edit"});
  const QJsonObject frozen =
      putSettings(manager, {{"app_name", "Frozen"}, {"updated_at", "2999-01-01T00:00:00Z"}});
  ASSERT_TRUE(frozen.value("ok").toBool()) << QJsonDocument(frozen).toJson().constData();
  EXPECT_EQ(stored(owner, "app_name"), "Frozen");
  EXPECT_EQ(stored(owner, "updated_at <= now()"), "true");

  // The owner's device pushes its settings and then a new app lock, each stamped with its own
  // clock a moment later: both are stored.
  const auto ownerPush = [&](const QJsonObject& row) {
    QJsonObject sent = row;
    sent.insert("owner_uid", owner.uid);
    sent.insert("updated_at", nowIso());
    return Backend::request("POST", "/api/tables/user_settings?upsert=update&conflict=owner_uid",
                            QJsonDocument(QJsonArray{sent}).toJson(QJsonDocument::Compact),
                            owner.accessToken);
  };
  const Response settings = ownerPush({{"app_name", "Owner's shop"}});
  EXPECT_EQ(settings.status, 201);
  EXPECT_TRUE(settings.header("X-Rows-Not-Applied").isEmpty()) << settings.body.constData();
  EXPECT_EQ(stored(owner, "app_name"), "Owner's shop");
  const Response lock = ownerPush({{"app_lock_enabled", true},
                                   {"app_lock_hash", "new-lock-hash"},
                                   {"app_lock_salt", "new-lock-salt"},
                                   {"app_lock_updated_at", nowIso()}});
  EXPECT_EQ(lock.status, 201);
  EXPECT_EQ(stored(owner, "app_lock_hash"), "new-lock-hash");
  EXPECT_EQ(stored(owner, "app_lock_enabled"), "true");
}

TEST(ClientStamps, TheProcedureBoundsEveryCallersStampsAndSaysWhetherTheWriteWasStored) {
  const Owner owner = Backend::newOwner("settings-applied");
  const Staff manager = Backend::newStaffWithRights(owner, "manager", {"settings.edit"});
  const auto ownerPut = [&](const QJsonObject& settings) {
    return Backend::rpc("upsert_owner_settings",
                        {{"p_owner_uid", owner.uid}, {"p_settings", settings}}, owner.accessToken)
        .toObject();
  };
  // The owner's far-future stamps (the row's and the app lock's) are bounded as a staff one is.
  const QJsonObject first = ownerPut({{"app_name", "First"},
                                      {"app_lock_updated_at", "2999-01-01T00:00:00Z"},
                                      {"updated_at", "2999-01-01T00:00:00Z"}});
  ASSERT_TRUE(first.value("ok").toBool()) << QJsonDocument(first).toJson().constData();
  EXPECT_TRUE(first.value("applied").toBool()) << QJsonDocument(first).toJson().constData();
  EXPECT_EQ(stored(owner, "updated_at <= now()"), "true");
  EXPECT_EQ(stored(owner, "app_lock_updated_at <= now()"), "true");

  struct Case {
    const char* what;
    int offsetSeconds;
    bool applied;
  };
  for (const Case& c : {Case{"an older copy", -3600, false}, Case{"a newer copy", 0, true}}) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("Staff ") + c.what;
    const QJsonObject reply =
        putSettings(manager, {{"app_name", name}, {"updated_at", nowIso(c.offsetSeconds)}});
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    ASSERT_TRUE(reply.contains("applied")) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(reply.value("applied").toBool(), c.applied);
    EXPECT_EQ(stored(owner, "app_name") == name.toStdString(), c.applied);
  }
  const QJsonObject older =
      ownerPut({{"app_name", "Owner's old copy"}, {"updated_at", nowIso(-7200)}});
  EXPECT_TRUE(older.value("ok").toBool());
  EXPECT_FALSE(older.value("applied").toBool(true)) << QJsonDocument(older).toJson().constData();
}

// The owner's rows through the delta and the sale save keep the device's time, never later than
// the server's: an owner device's far-future clock freezes no record against later writes.
TEST(ClientStamps, TheOwnersRowsThroughTheProceduresAreBoundedToo) {
  const Owner owner = Backend::newOwner("owner-future");
  const QString future = "2999-01-01T00:00:00Z";
  const QString partyId = uniqueId("party");
  const QJsonObject delta =
      Backend::rpc(
          "push_owner_delta",
          {{"p_owner_uid", owner.uid},
           {"p_changes", QJsonObject{{"parties", QJsonArray{QJsonObject{{"party_id", partyId},
                                                                        {"name", "Future"},
                                                                        {"created_at", nowIso()},
                                                                        {"updated_at", future},
                                                                        {"deleted", false}}}}}}},
          owner.accessToken)
          .toObject();
  ASSERT_TRUE(delta.value("ok").toBool()) << QJsonDocument(delta).toJson().constData();
  EXPECT_EQ(Backend::adminScalar("SELECT (updated_at <= now())::text FROM public.parties WHERE "
                                 "party_id = '" +
                                 partyId + "'")
                .toStdString(),
            "true");

  const QString saleId = uniqueId("sale");
  const QJsonObject sale{
      {"sale_id", saleId},      {"receipt_no", 1},          {"customer_id", "RETAIL"},
      {"lines", QJsonArray{}},  {"payments", QJsonArray{}}, {"pending_balance", 0},
      {"created_at", nowIso()}, {"updated_at", future},     {"deleted", false}};
  const QJsonObject saved =
      Backend::rpc("apply_mutation",
                   QJsonObject{{"p_uuid", uniqueId("cmd")},
                               {"p_owner", owner.uid},
                               {"p_actor_user_id", owner.uid},
                               {"p_kind", "sale.save"},
                               {"p_payload", QJsonObject{{"schema_version", 1},
                                                         {"operation", "create"},
                                                         {"sale_id", saleId},
                                                         {"sale", sale}}},
                               {"p_base_revision", QJsonObject{}}},
                   owner.accessToken)
          .toObject();
  ASSERT_TRUE(saved.value("ok").toBool()) << QJsonDocument(saved).toJson().constData();
  EXPECT_EQ(Backend::adminScalar("SELECT (updated_at <= now())::text FROM public.sales WHERE "
                                 "sale_id = '" +
                                 saleId + "'")
                .toStdString(),
            "true");
}
