// What the query builder puts on the wire.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "core/errors.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"

namespace {

// Builds queries on a real client without executing them: the tests look only at the encoded text
// or at exceptions thrown while building, so nothing has to listen at the endpoint.
class TableQueryWire : public ::testing::Test {
 protected:
  static BackendConfig config() {
    BackendConfig c;
    c.endpoint = QUrl("http://127.0.0.1:9");
    c.clientKey = "client-key";
    return c;
  }
  // The query decoded the way the gateway reads it.
  static QList<QPair<QString, QString>> decoded(const TableQuery& query) {
    QUrl url("http://x/");
    // StrictMode does not repair bad escapes as the tolerant mode would, so wrong encoding shows
    // up as a mismatch.
    url.setQuery(QString::fromLatin1(query.encodedQuery()), QUrl::StrictMode);
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  }

  // Declared before the client, which is constructed with it and is destroyed first.
  InMemorySecureStore store;
  BackendClient client{config(), store};
};

using Items = QList<QPair<QString, QString>>;

TEST_F(TableQueryWire, FiltersOrderAndLimit) {
  struct Case {
    const char* name;
    TableQuery query;
    Items expected;
  };
  // The lists are compared in order, so the position of each parameter counts too. In "eq text" an
  // unescaped & would split the value and add an item x = y. The in-list case puts a backslash
  // before quotes and backslashes inside the quoted values, so h\i arrives as "h\\i". The time
  // case joins 6 ms and 7 µs into .006007. The number cases show that 2^53 is written out as a
  // plain integer while 1e300 takes exponent form with 17 significant digits.
  const QList<Case> cases = {
      {"select only", client.from("sales").select(), {{"select", "*"}}},
      {"eq text",
       client.from("sales").select().eq("owner_uid", "u 1&x=y"),
       {{"select", "*"}, {"owner_uid", "eq.u 1&x=y"}}},
      {"eq number and boolean",
       client.from("t").select("a,b").eq("n", 42).eq("f", false).eq("d", 1.5),
       {{"select", "a,b"}, {"n", "eq.42"}, {"f", "eq.false"}, {"d", "eq.1.5"}}},
      {"large and fractional numbers",
       client.from("t").select().eq("big", 9007199254740992.0).eq("huge", 1e300).eq("neg", -0.25),
       {{"select", "*"},
        {"big", "eq.9007199254740992"},
        {"huge", "eq.1.0000000000000001e+300"},
        {"neg", "eq.-0.25"}}},
      {"eq null is an is-filter",
       client.from("t").select().eq("x", QJsonValue::Null),
       {{"select", "*"}, {"x", "is.null"}}},
      {"gte time in UTC text with micros",
       client.from("t").select().gte("updated_at", DateTime::utc(2026, 1, 2, 3, 4, 5, 6, 7)),
       {{"select", "*"}, {"updated_at", "gte.2026-01-02T03:04:05.006007Z"}}},
      {"time zone offsets keep their plus",
       client.from("t").select().gte("at", QJsonValue("2026-01-02T03:04:05+05:00")),
       {{"select", "*"}, {"at", "gte.2026-01-02T03:04:05+05:00"}}},
      {"in-list quotes every value",
       client.from("t").select().in("id", QStringList{"a", "b,c", "d\"e", "f(g)", "h\\i"}),
       {{"select", "*"}, {"id", "in.(\"a\",\"b,c\",\"d\\\"e\",\"f(g)\",\"h\\\\i\")"}}},
      {"order terms and limit",
       client.from("t").select().order("last_seen_at", false, false).order("id").limit(10),
       {{"select", "*"}, {"order", "last_seen_at.desc.nullslast,id.asc"}, {"limit", "10"}}},
  };
  // Compares decoded pairs rather than raw text, so the test does not depend on which characters
  // are escaped.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.query), c.expected) << c.name;
}

TEST_F(TableQueryWire, RefusesValuesThatHaveNoFilterText) {
  // The exception comes from eq() and in() themselves, before any execute(). An array is fine as
  // the list for in(), but not as one of its elements.
  EXPECT_THROW(client.from("t").eq("x", QJsonObject{}), ArgumentError);
  EXPECT_THROW(client.from("t").in("x", QJsonArray{QJsonArray{}}), ArgumentError);
}

TEST_F(TableQueryWire, AQueryOutlivesTheExpressionThatBuiltIt) {
  // The builder is a value: a kept query is unaffected by later changes to a copy.
  TableQuery base = client.from("t").select().eq("a", 1);
  TableQuery narrowed = base;
  // eq() changes the object it is called on, so its return value can be ignored here; the copy
  // gains the second filter and the base keeps one.
  narrowed.eq("b", 2);
  EXPECT_EQ(decoded(base), (Items{{"select", "*"}, {"a", "eq.1"}}));
  EXPECT_EQ(decoded(narrowed), (Items{{"select", "*"}, {"a", "eq.1"}, {"b", "eq.2"}}));
}

}  // namespace
