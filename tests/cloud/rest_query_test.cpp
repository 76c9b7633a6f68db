// The request translation and name checks, without a database.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "api.h"
#include "jwt.h"
#include "rest_query.h"

using namespace cloud;

namespace {

// Builds the table description by hand, so the query builders can check names and types with no
// database behind them. The later tests rely on these four columns and on party_id being the one
// key column.
CatalogueTable partiesTable() {
  CatalogueTable t;
  t.name = "parties";
  for (const auto& [name, type, pk] :
       {std::tuple{"party_id", "text", true}, std::tuple{"owner_uid", "text", false},
        std::tuple{"name", "text", false},
        std::tuple{"updated_at", "timestamp with time zone", false}}) {
    // The size is read before the append, so it is the position the column is about to take:
    // party_id 0, owner_uid 1, name 2, updated_at 3. Swapping the two lines would make each index
    // one too high.
    t.byName.insert(name, int(t.columns.size()));
    t.columns.append(CatalogueColumn{name, type, true, true, true, pk});
  }
  return t;
}

}  // namespace

TEST(RestQuery, ValuesTravelAsParametersAndNamesAreChecked) {
  const CatalogueTable t = partiesTable();
  const Built b = buildSelect(t, {{"select", "party_id,name"},
                                  {"name", "eq.x'); drop table parties;--"},
                                  {"party_id", "in.(a,\"b,c\")"},
                                  {"order", "name.desc.nullslast"},
                                  {"limit", "5"}});
  ASSERT_FALSE(b.error);
  // The filter value holds SQL text of its own, so it may turn up among the parameters but not in
  // the statement.
  EXPECT_FALSE(b.statement.sql.contains("drop table"));
  // One parameter for the eq filter and one for the whole in list; the limit is written into the
  // statement instead.
  ASSERT_EQ(b.statement.params.size(), 2u);
  EXPECT_EQ(*b.statement.params[0], "x'); drop table parties;--");
  // The list becomes a single array literal. The comma inside the quotes belongs to the value, so
  // the result has two elements, a and b,c, not three.
  EXPECT_EQ(*b.statement.params[1], "{\"a\",\"b,c\"}");
  EXPECT_TRUE(b.statement.sql.contains("ORDER BY \"name\" DESC NULLS LAST LIMIT 5"));

  // Each query has one fault: an unknown or malformed column, an unknown operator, a bad sort or a
  // negative limit. A sort takes one direction and then one nulls placement, as in
  // name.desc.nullslast above; repeats and the reverse order are errors.
  for (const QueryItems& bad : QList<QueryItems>{{{"select", "nope"}},
                                                 {{"name\"; --", "eq.1"}},
                                                 {{"name", "like2.1"}},
                                                 {{"order", "name.sideways"}},
                                                 {{"order", "name.asc.asc.desc"}},
                                                 {{"order", "name.desc.asc"}},
                                                 {{"order", "name.nullslast.nullsfirst"}},
                                                 {{"order", "name.nullsfirst.desc"}},
                                                 {{"limit", "-1"}}}) {
    EXPECT_TRUE(buildSelect(t, bad).error);
  }
  EXPECT_TRUE(buildDelete(t, {}, false).error);  // never an unfiltered delete
}

TEST(RestQuery, ReadsSelectPlainValuesAndLeaveTimesToTheDatabase) {
  const Built b = buildSelect(partiesTable(), {{"select", "name,updated_at"}});
  ASSERT_FALSE(b.error);
  // A text column is selected bare and quoted later by the row writer, while the timestamp comes
  // back from the database already as JSON, hence the Raw form below.
  EXPECT_TRUE(b.statement.sql.startsWith("SELECT \"name\", to_json(\"updated_at\")::text FROM"));
  ASSERT_EQ(b.jsonColumns.size(), 2u);
  EXPECT_EQ(b.jsonColumns[0].form, JsonForm::String);
  EXPECT_EQ(b.jsonColumns[1].form, JsonForm::Raw);
}

TEST(JsonRows, PlainValuesAreWrittenAsTheDatabaseWritesJson) {
  const auto column = [](const char* name, JsonForm form) {
    // The writer expects the key already written as JSON, so it is escaped here once per column
    // and not once per row.
    JsonColumn c{{}, form};
    appendJsonString(c.key, name);
    return c;
  };
  const std::vector<JsonColumn> columns{
      column("text", JsonForm::String), column("flag", JsonForm::Boolean),
      column("number", JsonForm::Number), column("json", JsonForm::Raw)};
  // Expected text is compared byte for byte, so even the spacing inside raw JSON must survive. An
  // unset PgParam is a database null and differs from an empty string, and NaN and -Infinity are
  // quoted because JSON has no such numbers.
  struct Case {
    std::vector<PgParam> row;
    const char* json;
  } cases[] = {
      {{QByteArray("a \"q\" \\ \n\t\r\b\f\x01 ü"), QByteArray("t"), QByteArray("-1.5e-07"),
        QByteArray("{\"k\": [1, null]}")},
       R"({"text":"a \"q\" \\ \n\t\r\b\f\u0001 ü","flag":true,"number":-1.5e-07,)"
       R"("json":{"k": [1, null]}})"},
      {{PgParam{}, QByteArray("f"), QByteArray("NaN"), PgParam{}},
       R"({"text":null,"flag":false,"number":"NaN","json":null})"},
      {{QByteArray(""), PgParam{}, QByteArray("-Infinity"),
        QByteArray("\"2026-01-02T03:04:05+00:00\"")},
       R"({"text":"","flag":null,"number":"-Infinity","json":"2026-01-02T03:04:05+00:00"})"},
      {{QByteArray("x"), QByteArray("t"), QByteArray("0"), QByteArray("[]")},
       R"({"text":"x","flag":true,"number":0,"json":[]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonArrayOfRows(columns, {c.row}), QByteArray("[") + c.json + "]") << c.json;
  }
  EXPECT_EQ(jsonArrayOfRows(columns, {}), "[]");
  // Parsing the result catches a missing separator between rows: invalid JSON would give an empty
  // array, not 2.
  const QByteArray two = jsonArrayOfRows(columns, {cases[0].row, cases[1].row});
  EXPECT_EQ(QJsonDocument::fromJson(two).array().size(), 2);
}

TEST(RestQuery, UpsertRefusesUnknownColumnsAndUsesTheConflictKey) {
  const CatalogueTable t = partiesTable();
  // An unknown column fails the whole upsert; it is not dropped quietly.
  EXPECT_TRUE(
      buildUpsert(t, {}, QJsonArray{QJsonObject{{"bogus", 1}}}, Resolution::UpdateOnConflict, false)
          .error);
  const Built b = buildUpsert(t, {{"conflict", "party_id"}},
                              QJsonArray{QJsonObject{{"party_id", "p"}, {"name", "n"}}},
                              Resolution::UpdateOnConflict, false);
  ASSERT_FALSE(b.error);
  // The conflict key is left out of the SET list, so only name is overwritten.
  EXPECT_TRUE(b.statement.sql.contains(
      "ON CONFLICT (\"party_id\") DO UPDATE SET \"name\" = EXCLUDED.\"name\""));
}

TEST(ObjectNames, UnsafeNamesAreRefused) {
  // A doubled slash is collapsed, not refused.
  EXPECT_EQ(normaliseObjectName("owner//stamps/a.png").value_or("?"), "owner/stamps/a.png");
  for (const QString& bad : {QString("/etc/passwd"), QString("a/../b"), QString("a\\b"),
                             QString("a/./b"), QString("a\nb"), QString(QChar(0x7f))}) {
    EXPECT_FALSE(normaliseObjectName(bad)) << qPrintable(bad);
  }
}

TEST(Jwt, OnlyOurSignatureAndUnexpiredTokensVerify) {
  const QByteArray key(32, 'k');
  // With exp at 2000 the token holds at 1000 and has already expired at exactly 2000.
  const QByteArray token = signJwt(QJsonObject{{"sub", "u"}, {"exp", 2000.0}}, key);
  EXPECT_TRUE(verifyJwt(token, key, 1000));
  EXPECT_FALSE(verifyJwt(token, key, 2000));
  EXPECT_FALSE(verifyJwt(token, QByteArray(32, 'x'), 1000));
  // Joins a header that asks for no signature to the genuine payload and an empty signature. The
  // time passed is still 1000, so expiry can't be what refuses it.
  const QByteArray none =
      QByteArray("{\"alg\":\"none\"}")
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
      '.' + token.split('.')[1] + '.';
  EXPECT_FALSE(verifyJwt(none, key, 1000));
}
