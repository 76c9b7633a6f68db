// A write that newer-wins does not apply is answered as not applied (the table write and the
// staff delta alike) and its stored row goes back in the writer's next pull. Rows that would not
// have changed the stored one (a device sending back what it pulled) pass unnamed and untouched.
#include <gtest/gtest.h>
#include <QUrl>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// The tests store a parties row, send a second version of it through the table endpoint or
// push_owner_delta, and compare the answer with what is stored afterwards. The server_changed_at
// value, read by changedAt, is the mark of a touched row. It has to be read between the two
// writes, because the later checks ask only whether it has moved since. Times are offsets from the
// moment party is called, so two calls with equal offsets can still give different times.
QJsonObject party(const Owner& o, const QString& id, const QString& name, int updatedOffset,
                  bool deleted = false) {
  return QJsonObject{{"party_id", id},
                     {"owner_uid", o.uid},
                     {"name", name},
                     {"created_at", nowIso(-3600)},
                     {"updated_at", nowIso(updatedOffset)},
                     {"deleted", deleted}};
}

// With returnRows the body is the array of rows written, so the skipped ones are then told only by
// the X-Rows-Not-Applied header.
Response write(const Owner& o, const QJsonArray& rows, bool returnRows = false) {
  return Backend::request("POST",
                          QStringLiteral("/api/tables/parties?upsert=update&conflict=party_id") +
                              (returnRows ? "&returning=rows" : ""),
                          QJsonDocument(rows).toJson(QJsonDocument::Compact), o.accessToken);
}

QString changedAt(const Owner& o, const QString& id) {
  return Backend::select(o, "parties", "party_id=eq." + id)
      .at(0)
      .toObject()
      .value("server_changed_at")
      .toString();
}

// A missing not_applied field gives an empty list, the same as a field that names nothing.
QStringList notApplied(const Response& r) {
  QStringList keys;
  for (const QJsonValue& key : r.object().value("not_applied").toArray()) keys << key.toString();
  return keys;
}

struct SecondWrite {
  const char* name;
  QString secondName;
  // Zero keeps the first row's updated_at as it was sent, rather than reading the clock again.
  int secondOffset;
  // Applies to the first write only; the second is live in every case, which makes it a revival
  // when this is true.
  bool storedDeleted;
  bool named;  // whether the answer names the row, and the stored row is touched
};

}  // namespace

TEST(RowsNotApplied, AWriteNewerWinsSkipsIsNamedAndItsStoredRowGoesBackInThePull) {
  // The second case is newer by 600, so only the stored deletion can stop it. The third is older
  // but has the same content, which shows that being older is not enough to be named: the row must
  // also differ.
  const SecondWrite cases[] = {
      {"an older copy that differs", "Older name", -600, false, true},
      {"a live copy of a deleted row", "Revived", 600, true, true},
      {"an older copy equal to the stored row", "Stored", -600, false, false},
      {"the stored row sent back as pulled", "Stored", 0, false, false},
  };
  const Owner o = Backend::newOwner("notapplied");
  for (const SecondWrite& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = uniqueId("party");
    QJsonObject first = party(o, id, "Stored", 0, c.storedDeleted);
    ASSERT_EQ(write(o, {first}).status, 201);
    const QString before = changedAt(o, id);
    // Copying the first row keeps created_at identical. A fresh call to party would read a later
    // clock, and the rows meant to equal the stored one could differ from it.
    QJsonObject second = first;
    second.insert("name", c.secondName);
    second.insert("deleted", false);
    if (c.secondOffset != 0) second.insert("updated_at", nowIso(c.secondOffset));

    const Response r = write(o, {second});
    ASSERT_EQ(r.status, 201) << r.body.constData();
    EXPECT_EQ(notApplied(r), c.named ? QStringList{id} : QStringList{});
    // When nothing was skipped the header is expected to be empty, not "0".
    EXPECT_EQ(r.header("X-Rows-Not-Applied"), c.named ? QByteArray("1") : QByteArray());
    const QJsonObject stored = Backend::select(o, "parties", "party_id=eq." + id).at(0).toObject();
    EXPECT_EQ(stored.value("name").toString(), "Stored") << "the stored row is kept";
    EXPECT_EQ(stored.value("deleted").toBool(), c.storedDeleted);
    // Touched rows are read again by a pull from before the write.
    const QJsonArray pulled = Backend::select(
        o, "parties",
        "party_id=eq." + id + "&server_changed_at=gt." + QUrl::toPercentEncoding(before));
    // The filter is strictly greater, so an untouched row, whose mark still equals the one read
    // before, is left out, and a touched one is found.
    EXPECT_EQ(pulled.size(), c.named ? 1 : 0);
  }
}

TEST(RowsNotApplied, OnlyTheSkippedRowsOfAMixedWriteAreNamed) {
  const Owner o = Backend::newOwner("notappliedmix");
  const QString kept = uniqueId("party");
  const QString applied = uniqueId("party");
  const QString fresh = uniqueId("party");
  ASSERT_EQ(write(o, {party(o, kept, "Newer", 60), party(o, applied, "Old", -60)}).status, 201);

  // Against the stored rows, kept is older (-60 against 60) and is skipped, applied is newer (0
  // against -60) and is written, and fresh has no stored row and is inserted. That makes one row
  // not applied and two returned.
  const Response r = write(o,
                           {party(o, kept, "Older", -60), party(o, applied, "Renamed", 0),
                            party(o, fresh, "New", 0)},
                           true);
  ASSERT_EQ(r.status, 201) << r.body.constData();
  EXPECT_EQ(r.header("X-Rows-Not-Applied"), QByteArray("1"));
  QStringList returned;
  for (const QJsonValue& row : r.array()) returned << row.toObject().value("party_id").toString();
  // Both lists are sorted because the ids are generated and the order of the returned rows is not
  // under test.
  returned.sort();
  QStringList expected{applied, fresh};
  expected.sort();
  EXPECT_EQ(returned, expected) << "the stored rows asked for are those written";
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + kept).at(0).toObject().value("name"),
            "Newer");
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + applied).at(0).toObject().value("name"),
            "Renamed");
}

TEST(RowsNotApplied, AStaffDeltaNamesItsRowsTheCloudHoldsNewerCopiesOf) {
  const Owner o = Backend::newOwner("notapplieddelta");
  const Staff staff = Backend::newStaff(o, "MANAGER");
  const QString id = uniqueId("party");
  ASSERT_EQ(write(o, {party(o, id, "Owner's name", 0)}).status, 201);
  const QString before = changedAt(o, id);

  // Sends a delta of one row under its table's name, on behalf of the owner but with the staff
  // member's id and session token.
  const auto push = [&](const QJsonObject& row) {
    return Backend::rpc("push_owner_delta",
                        {{"p_owner_uid", staff.ownerUid},
                         {"p_actor_user_id", staff.userId},
                         {"p_token", staff.sessionToken},
                         {"p_changes", QJsonObject{{"parties", QJsonArray{row}}}}})
        .toObject();
  };
  // The row as pulled passes unnamed; an older copy that differs is named by table and key.
  QJsonObject pulled = Backend::select(o, "parties", "party_id=eq." + id).at(0).toObject();
  // The server's own mark is taken out, while the other columns go back exactly as they were read.
  pulled.remove("server_changed_at");
  const QJsonObject echo = push(pulled);
  EXPECT_TRUE(echo.value("ok").toBool()) << QJsonDocument(echo).toJson().constData();
  // The field must be absent altogether, not present and empty.
  EXPECT_FALSE(echo.contains("not_applied"));
  EXPECT_EQ(changedAt(o, id), before);

  const QJsonObject older = push(party(o, id, "Staff's older name", -600));
  EXPECT_TRUE(older.value("ok").toBool()) << QJsonDocument(older).toJson().constData();
  // Unlike the flat list of the table write, a delta's answer groups the keys by table.
  EXPECT_EQ(older.value("not_applied").toObject(),
            (QJsonObject{{"parties", QJsonArray{id}}}));
  // The echo left the mark unchanged, so a new value here can only come from the older push.
  EXPECT_NE(changedAt(o, id), before) << "the stored row goes back in the staff's next pull";
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + id).at(0).toObject().value("name"),
            "Owner's name");
}
