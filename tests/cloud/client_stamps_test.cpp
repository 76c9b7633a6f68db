// The times a device sends with its rows as the cloud keeps them: never past the server's clock,
// whoever sends them, so no device can freeze the owner's settings, app lock or records; a
// settings write newer-wins drops is answered as not applied.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Sends settings as a staff member, whose session token is among the arguments, so no access token
// is passed. A reply that is not an object comes back as an empty one, in which "ok" reads as
// false.
QJsonObject putSettings(const Staff& staff, const QJsonObject& settings) {
  return Backend::rpc("upsert_owner_settings", {{"p_owner_uid", staff.ownerUid},
                                                {"p_actor_user_id", staff.userId},
                                                {"p_token", staff.sessionToken},
                                                {"p_settings", settings}})
      .toObject();
}

// Read as text, so a failure prints it.
std::string stored(const Owner& owner, const QString& column) {
  // The column argument is pasted in as an SQL expression, so a caller may pass a condition as
  // well as a name: "updated_at <= now()" comes back as "true" or "false", judged by the
  // database's clock and not the test's. It must be fixed text from the test.
  return Backend::adminScalar(QStringLiteral("SELECT (%1)::text FROM public.user_settings "
                                             "WHERE owner_uid = '%2'")
                                  .arg(column, owner.uid))
      .toStdString();
}

}  // namespace

// A manager's write stamped 2999 is stored first, then the owner writes twice with ordinary
// stamps. If 2999 had been kept, newer-wins would drop both of the owner's writes.
TEST(ClientStamps, AFarFutureStaffStampFreezesNeitherTheOwnersSettingsNorItsAppLock) {
  const Owner owner = Backend::newOwner("settings-future");
  // The first row is a minute old, so the manager's write is still the newer one after its stamp
  // has been brought down to the server's time.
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
  // The bounded write is still stored; only its stamp changes.
  EXPECT_EQ(stored(owner, "app_name"), "Frozen");
  EXPECT_EQ(stored(owner, "updated_at <= now()"), "true");

  // The owner's device pushes its settings and then a new app lock, each stamped with its own
  // clock a moment later: both are stored.
  const auto ownerPush = [&](const QJsonObject& row) {
    // Works on a copy and takes the time at the moment of sending, so the second push is not older
    // than the first.
    QJsonObject sent = row;
    sent.insert("owner_uid", owner.uid);
    sent.insert("updated_at", nowIso());
    return Backend::request("POST", "/api/tables/user_settings?upsert=update&conflict=owner_uid",
                            QJsonDocument(QJsonArray{sent}).toJson(QJsonDocument::Compact),
                            owner.accessToken);
  };
  const Response settings = ownerPush({{"app_name", "Owner's shop"}});
  EXPECT_EQ(settings.status, 201);
  // A 201 does not by itself mean the row was stored, because a row dropped as older is reported
  // in this header. Both the header and the stored value are therefore checked.
  EXPECT_TRUE(settings.header("X-Rows-Not-Applied").isEmpty()) << settings.body.constData();
  EXPECT_EQ(stored(owner, "app_name"), "Owner's shop");
  // The app lock carries its own stamp, app_lock_updated_at, next to the row's updated_at, so both
  // are sent with the current time.
  const Response lock = ownerPush({{"app_lock_enabled", true},
                                   {"app_lock_hash", "new-lock-hash"},
                                   {"app_lock_salt", "new-lock-salt"},
                                   {"app_lock_updated_at", nowIso()}});
  EXPECT_EQ(lock.status, 201);
  EXPECT_EQ(stored(owner, "app_lock_hash"), "new-lock-hash");
  EXPECT_EQ(stored(owner, "app_lock_enabled"), "true");
}

// The owner first writes with stamps in 2999, and then older and newer copies from staff and owner
// are tried against what was stored. Each reply's "applied" has to agree with the outcome.
TEST(ClientStamps, TheProcedureBoundsEveryCallersStampsAndSaysWhetherTheWriteWasStored) {
  const Owner owner = Backend::newOwner("settings-applied");
  const Staff manager = Backend::newStaffWithRights(owner, "manager", {"settings.edit"});
  // The owner's form of the call leaves out the actor and session token and relies on the access
  // token.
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

  // The offset is added to the current time to make the stamp, so -3600 is an hour-old copy and 0
  // is one made now.
  struct Case {
    const char* what;
    int offsetSeconds;
    bool applied;
  };
  // The first write was stored at about the current time T. The copy of T-3600 loses to it and the
  // name stays as it was; the copy stamped now is later than T and replaces it.
  for (const Case& c : {Case{"an older copy", -3600, false}, Case{"a newer copy", 0, true}}) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("Staff ") + c.what;
    const QJsonObject reply =
        putSettings(manager, {{"app_name", name}, {"updated_at", nowIso(c.offsetSeconds)}});
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    // Without this check a missing "applied" would read as false and the older copy's case would
    // pass for the wrong reason.
    ASSERT_TRUE(reply.contains("applied")) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(reply.value("applied").toBool(), c.applied);
    // Comparing the match with the expected flag covers both cases: a dropped write must leave
    // another name in place, an applied one must leave its own.
    EXPECT_EQ(stored(owner, "app_name") == name.toStdString(), c.applied);
  }
  const QJsonObject older =
      ownerPut({{"app_name", "Owner's old copy"}, {"updated_at", nowIso(-7200)}});
  EXPECT_TRUE(older.value("ok").toBool());
  // The default of true makes a reply without "applied" fail here, where a plain toBool would turn
  // it into the expected false.
  EXPECT_FALSE(older.value("applied").toBool(true)) << QJsonDocument(older).toJson().constData();
}

// The owner's rows through the delta and the sale save keep the device's time, never later than
// the server's: an owner device's far-future clock freezes no record against later writes.
TEST(ClientStamps, TheOwnersRowsThroughTheProceduresAreBoundedToo) {
  // Two procedures are tried in turn, the delta with a party and the command with a sale. In both
  // rows created_at is the current time and only updated_at lies in 2999.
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
  // The query names no owner; the newly made id is enough to pick out the one row.
  EXPECT_EQ(Backend::adminScalar("SELECT (updated_at <= now())::text FROM public.parties WHERE "
                                 "party_id = '" +
                                 partyId + "'")
                .toStdString(),
            "true");

  const QString saleId = uniqueId("sale");
  // An empty sale will do: no lines, no payments and no balance, so nothing but the stamp is under
  // test.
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
  // The comparison is made in the database, so a difference between the test machine's clock and
  // the server's cannot affect it.
  EXPECT_EQ(Backend::adminScalar("SELECT (updated_at <= now())::text FROM public.sales WHERE "
                                 "sale_id = '" +
                                 saleId + "'")
                .toStdString(),
            "true");
}

namespace {

// Keeps the whole response, since the refusals below are judged by HTTP status. Staff calls leave
// the token empty because their session is among the arguments.
Response call(const QString& name, const QJsonObject& args, const QString& token = {}) {
  return Backend::request("POST", "/api/rpc/" + name,
                          QJsonDocument(args).toJson(QJsonDocument::Compact), token);
}

// Where the rows a path wrote stand: "absent", "at now" (stamped within the last hour, never
// later than now) or "elsewhere" (ahead, or long before).
QString storedStamp(const QString& table, const QString& where, const QString& column) {
  // The count is tested first because bool_and over no rows is null, which would otherwise fall
  // through to 'elsewhere'. The marker %3 appears twice and arg fills both. A stamp kept a year
  // ahead fails the first comparison and one from centuries ago fails the second, so both read
  // 'elsewhere'.
  return Backend::adminScalar(
      QStringLiteral("SELECT CASE WHEN count(*) = 0 THEN 'absent' WHEN bool_and(%3 <= now() AND "
                     "%3 > now() - interval '1 hour') THEN 'at now' ELSE 'elsewhere' END "
                     "FROM public.%1 WHERE %2")
          .arg(table, where, column));
}

// One way for a stamp to reach the cloud, as a pair of functions that share a marker: what send
// writes under a marker, stored must be able to find by it. They are std::function because the
// lambdas capture different things.
struct StampPath {
  const char* name;
  // Sends a write whose stamp is `stamp`, marked with `marker` so its row can be found.
  std::function<Response(const QString& marker, const QString& stamp)> send;
  // Gives the word from storedStamp for the row that this marker's write should have left.
  std::function<QString(const QString& marker)> stored;
};

}  // namespace

// Every path a client's stamp arrives by, against every spelling of a time that names no
// instant: each is refused with 400 and stores nothing; a stamp a year ahead (a device whose
// clock is wrong) is stored at the server's now.
TEST(ClientStamps, ATimeThatNamesNoInstantIsRefusedOnEveryPathAndOneAheadIsBounded) {
  // Six paths times five spellings make 30 cases. The paths are listed first, each hiding its own
  // request format, so the loop at the end can treat them alike.
  const Owner owner = Backend::newOwner("stamp-spellings");
  // Each staff member gets the one right named here for the path it is used on, so a refusal is
  // about the stamp and not about permission.
  const Staff keeper = Backend::newStaffWithRights(owner, "keeper", {"inventory.update"});
  const Staff manager = Backend::newStaffWithRights(owner, "manager", {"settings.edit"});
  const Staff cashier = Backend::newStaffWithRights(owner, "cashier", {"sales.create"});
  const QString roleId = Backend::createRole(owner, "codes");
  // Shared by the two item paths. Its created_at is the current time, so updated_at is the only
  // questionable value in the row.
  const auto itemRow = [&](const QString& id, const QString& name, const QString& stamp) {
    return QJsonObject{{"item_id", id},       {"owner_uid", owner.uid}, {"name", name},
                       {"price", 1},          {"quantity", 0},          {"created_at", nowIso()},
                       {"updated_at", stamp}, {"deleted", false}};
  };
  // The lambdas capture owner, staff and itemRow by reference, which works because the list is
  // used up within this test. Moving the list out of the test would leave those references
  // dangling.
  const QList<StampPath> paths = {
      {"a stock keeper's delta on the owner's item",
       [&](const QString& marker, const QString& stamp) {
         // The item is written by the owner first, a minute old, so that the keeper's delta is an
         // edit of an existing row and a stamp brought back to now is still newer.
         EXPECT_EQ(Backend::upsert(owner, "items",
                                   QJsonArray{itemRow(marker, "before " + marker, nowIso(-60))},
                                   "item_id"),
                   201);
         return call(
             "push_owner_delta",
             {{"p_owner_uid", keeper.ownerUid},
              {"p_actor_user_id", keeper.userId},
              {"p_token", keeper.sessionToken},
              {"p_changes",
               QJsonObject{{"items", QJsonArray{itemRow(marker, "after " + marker, stamp)}}}}});
       },
       [](const QString& marker) {
         // The row exists whatever happens to the delta, so the id alone would find the owner's
         // copy. Asking for the name 'after' counts the keeper's write only, and a refused one
         // reads as 'absent'.
         return storedStamp("items", QString("item_id = '%1' AND name = 'after %1'").arg(marker),
                            "updated_at");
       }},
      {"the owner's table write",
       [&](const QString& marker, const QString& stamp) {
         // The marker is a new item id, so this inserts a row even though it is sent as an upsert;
         // a refusal leaves no row at all.
         return Backend::request("POST", "/api/tables/items?upsert=update&conflict=item_id",
                                 QJsonDocument(QJsonArray{itemRow(marker, marker, stamp)})
                                     .toJson(QJsonDocument::Compact),
                                 owner.accessToken);
       },
       [](const QString& marker) {
         return storedStamp("items", QString("item_id = '%1'").arg(marker), "updated_at");
       }},
      {"a manager's settings",
       [&](const QString& marker, const QString& stamp) {
         return call("upsert_owner_settings",
                     {{"p_owner_uid", manager.ownerUid},
                      {"p_actor_user_id", manager.userId},
                      {"p_token", manager.sessionToken},
                      {"p_settings", QJsonObject{{"app_name", marker}, {"updated_at", stamp}}}});
       },
       [&](const QString& marker) {
         // All spellings write to the owner's one settings row. The marker is stored as the app
         // name, so a row still holding an earlier name counts as 'absent' for this write.
         return storedStamp("user_settings",
                            QString("owner_uid = '%1' AND app_name = '%2'").arg(owner.uid, marker),
                            "updated_at");
       }},
      {"a cashier's sale",
       [&](const QString& marker, const QString& stamp) {
         // The marker becomes the sale id, in the sale and in the payload around it, and the stamp
         // goes into updated_at alone.
         const QJsonObject sale{
             {"sale_id", marker},      {"receipt_no", 1},          {"customer_id", "RETAIL"},
             {"lines", QJsonArray{}},  {"payments", QJsonArray{}}, {"pending_balance", 0},
             {"created_at", nowIso()}, {"updated_at", stamp},      {"deleted", false}};
         // A new command id per case keeps one spelling's sale from being answered as a repeat of
         // the one before.
         return call("apply_mutation",
                     {{"p_uuid", uniqueId("cmd")},
                      {"p_owner", cashier.ownerUid},
                      {"p_actor_user_id", cashier.userId},
                      {"p_kind", "sale.save"},
                      {"p_payload",
                       QJsonObject{{"schema_version", 1},
                                   {"operation", "create"},
                                   {"sale_id", marker},
                                   {"sale", sale},
                                   {"qr_token", cashier.sessionToken},
                                   {"device", QJsonObject{{"id", "till-1"}, {"name", "Till"}}}}},
                      {"p_base_revision", QJsonObject{}}});
       },
       [](const QString& marker) {
         return storedStamp("sales", QString("sale_id = '%1'").arg(marker), "updated_at");
       }},
      {"the owner's balances",
       [&](const QString& marker, const QString& stamp) {
         // The marker serves as both party id and party name, and the stamp belongs to the single
         // row of the list.
         return call("replace_party_balance_entries",
                     {{"p_owner_uid", owner.uid},
                      {"p_rows", QJsonArray{QJsonObject{{"party_id", marker},
                                                        {"party_name", marker},
                                                        {"balance", 5},
                                                        {"updated_at", stamp}}}}},
                     owner.accessToken);
       },
       [](const QString& marker) {
         return storedStamp("party_balance_entries", QString("party_id = '%1'").arg(marker),
                            "updated_at");
       }},
      {"the owner's code-login form",
       [&](const QString& marker, const QString& stamp) {
         // This path tests created_at, since the row sends no updated_at. The expiry is a valid
         // time 600 seconds ahead, so a refusal cannot come from there.
         return call("publish_login_credential",
                     {{"p_owner_uid", owner.uid},
                      {"p_row", QJsonObject{{"token_id", marker},
                                            {"role_id", roleId},
                                            {"credential_type", "otp"},
                                            {"otp", randomOtp()},
                                            {"max_uses", 1},
                                            {"expires_at", nowIso(600)},
                                            {"created_at", stamp}}}},
                     owner.accessToken);
       },
       [](const QString& marker) {
         return storedStamp("qr_login_tokens", QString("token_id = '%1'").arg(marker),
                            "created_at");
       }},
  };
  // The refused flag selects which half of the loop body judges the case.
  struct Spelling {
    const char* name;
    QString stamp;
    bool refused;
  };
  // PostgreSQL accepts infinity and -infinity as timestamps, so a successful parse does not prove
  // a real time. The BC year and -infinity also lie before now, so a bound that only lowers late
  // stamps would let them through. The last entry is a real time merely ahead, which is to be
  // stored, not refused.
  const QList<Spelling> spellings = {
      {"a year BC", "2999-01-01T00:00:00.000000Z BC", true},
      {"infinity", "infinity", true},
      {"-infinity", "-infinity", true},
      {"a plain bad text", "not a time", true},
      {"a year ahead", nowIso(365 * 24 * 3600), false},
  };
  for (const StampPath& path : paths) {
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(std::string(path.name) + ", " + spelling.name);
      // A new marker per case means that a row left by an earlier spelling is never mistaken for
      // this one's.
      const QString marker = uniqueId("stamp");
      const Response sent = path.send(marker, spelling.stamp);
      if (spelling.refused) {
        EXPECT_EQ(sent.status, 400) << sent.body.constData();
        // The status alone would not show a write that was stored before the refusal, so the table
        // is checked as well.
        EXPECT_EQ(path.stored(marker).toStdString(), "absent");
      } else {
        // Any success status is accepted, since the table path and the procedures need not answer
        // with the same one.
        EXPECT_LT(sent.status, 300) << sent.body.constData();
        // A reply without "ok" gives an undefined value, which differs from false and passes. Only
        // an explicit ok of false fails, so one check serves table writes and procedures.
        EXPECT_NE(sent.object().value("ok"), QJsonValue(false)) << sent.body.constData();
        EXPECT_EQ(path.stored(marker).toStdString(), "at now");
      }
    }
  }
}

// The owner's device writes its business tables and access rows through the tables path: its
// clock a year ahead is stored at the server's now, so a later edit from any device still
// applies. Stamps stored ahead of the clock before this bound, on any table, are brought back to
// now by the one-off repair applied with the SQL files, after which later edits apply again.
TEST(ClientStamps, AnOwnerDeviceAheadFreezesNoTableAndTheRepairBringsStoredStampsBack) {
  // The first half writes a row ahead of the clock into four tables and edits it again. The second
  // half plants stamps ahead directly in the database, runs the repair script and edits once more.
  const Owner owner = Backend::newOwner("owner-ahead");
  struct Table {
    const char* table;
    const char* key;
    const char* column;
  };
  // Items has to stay first, because the repair half uses tables[0] with an item id.
  const Table tables[] = {{"items", "item_id", "name"},
                          {"parties", "party_id", "name"},
                          {"roles", "id", "name"},
                          {"user_settings", "owner_uid", "app_name"}};
  const auto write = [&](const Table& t, const QString& key, const QString& value,
                         const QString& stamp) {
    // The key is inserted last. For user_settings the key is owner_uid itself, so the insert sets
    // the same field again to the same value and the row stays valid.
    QJsonObject row{{"owner_uid", owner.uid}, {t.column, value}, {"updated_at", stamp}};
    row.insert(t.key, key);
    return Backend::request(
        "POST", QString("/api/tables/%1?upsert=update&conflict=%2").arg(t.table, t.key),
        QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact), owner.accessToken);
  };
  // Filters by owner as well as key, so it reads this owner's row even if another owner has the
  // same key.
  const auto storedValue = [&](const Table& t, const QString& key) {
    return Backend::adminScalar(QString("SELECT %1 FROM public.%2 WHERE owner_uid = '%3' AND "
                                        "%4 = '%5'")
                                    .arg(t.column, t.table, owner.uid, t.key, key))
        .toStdString();
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.table);
    // Settings are found by the owner's uid, so that has to be the key; the other tables get a new
    // id.
    const QString key = QString(t.key) == "owner_uid" ? owner.uid : uniqueId("ahead");
    // The stamp is 365 days ahead. Had it been stored as sent, the edit that follows would be
    // older and would be dropped.
    const Response ahead = write(t, key, "from the clock ahead", nowIso(365 * 24 * 3600));
    EXPECT_EQ(ahead.status, 201) << ahead.body.constData();
    // One second ahead of the test's clock, so the edit does not tie with or fall behind the stamp
    // the server has just given the first write.
    const Response later = write(t, key, "a later edit", nowIso(1));
    EXPECT_EQ(later.status, 201) << later.body.constData();
    // An edit that lost to the stored stamp would be named in this header even though the status
    // is 201.
    EXPECT_TRUE(later.header("X-Rows-Not-Applied").isEmpty()) << later.body.constData();
    EXPECT_EQ(storedValue(t, key), "a later edit");
  }

  // Stamps stored ahead before the bound, as a maintenance write could still store them.
  const QString itemId = uniqueId("repaired");
  ASSERT_EQ(write(tables[0], itemId, "stored ahead", nowIso(-60)).status, 201);
  // The setting is switched on around the two updates so that the stamps are kept as written. All
  // the statements go in one call because the setting belongs to the session, and the RESET clears
  // it for whatever uses that session next. The settings row updated here was created by the loop
  // above; without it the second update would change nothing.
  Backend::adminScalar(QString("SET quorvane.trusted_write = 'on'; "
                               "UPDATE public.items SET updated_at = now() + interval '1 year' "
                               "WHERE owner_uid = '%1' AND item_id = '%2'; "
                               "UPDATE public.user_settings SET app_lock_updated_at = now() + "
                               "interval '1 year' WHERE owner_uid = '%1'; "
                               "RESET quorvane.trusted_write")
                           .arg(owner.uid, itemId));
  // The directory macro is a string literal joined to the file name at compile time, so the test
  // runs the script itself and not a copy of its statements. The ASSERT on opening stops the test
  // before an empty script could be run in its place.
  QFile repair(QStringLiteral(QUORVANE_CLOUD_SQL_DIR "/76_stamps_not_ahead.sql"));
  ASSERT_TRUE(repair.open(QIODevice::ReadOnly)) << qPrintable(repair.fileName());
  Backend::adminScalar(QString::fromUtf8(repair.readAll()));
  EXPECT_EQ(Backend::adminScalar(QString("SELECT (updated_at <= now())::text FROM public.items "
                                         "WHERE owner_uid = '%1' AND item_id = '%2'")
                                     .arg(owner.uid, itemId))
                .toStdString(),
            "true");
  // The app lock's stamp is a separate column in another table, so it is checked apart from the
  // item's updated_at.
  EXPECT_EQ(stored(owner, "app_lock_updated_at <= now()"), "true");
  // Against a stamp still a year ahead this edit would be dropped. An empty header and the new
  // name show that the row accepts edits again, not just that its stamp looks right.
  const Response later = write(tables[0], itemId, "a later edit", nowIso(1));
  EXPECT_TRUE(later.header("X-Rows-Not-Applied").isEmpty()) << later.body.constData();
  EXPECT_EQ(storedValue(tables[0], itemId), "a later edit");
}
