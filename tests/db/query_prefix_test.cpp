/*
 * Checks that a prefix filter compares literally and by case, so that _ and %, wildcards in SQL's
 * LIKE, stand for themselves. The fixture stores labels that nearly match one another; the cases
 * narrow a query from filter() and compare the labels found, in the order they were put.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "db/collection.h"
#include "db/database.h"
#include "db/database_error.h"
#include "db/gadget.h"

namespace {

class QueryPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    gadgets = std::make_unique<db::Collection<Gadget>>(*db, Gadget::schema());
    // As a wildcard, _ would let the prefix a_ match aXb and a%c; ignoring case would add A_b.
    for (const char* label : {"a_b", "aXb", "A_b", "a%c", "a", "a_"}) {
      Gadget g{.ownerUid = QStringLiteral("o1"), .label = QString::fromUtf8(label)};
      gadgets->putByKey(g);
    }
    // A second owner with a matching label shows whether the owner condition is applied as well.
    Gadget other{.ownerUid = QStringLiteral("o2"), .label = QStringLiteral("a_other")};
    gadgets->putByKey(other);
  }

  QStringList labels(db::Query<Gadget>& query) {
    QStringList out;
    for (const Gadget& g : query.findAll()) out << g.label;
    return out;
  }

  // Members are destroyed in reverse order: the collection goes before the database it refers to,
  // and both before the directory.
  QTemporaryDir dir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<db::Collection<Gadget>> gadgets;
};

TEST_F(QueryPrefixTest, MatchesTheExactPrefixOnly) {
  struct Case {
    QString prefix;
    QStringList expected;
  };
  const QList<Case> cases = {
      {QStringLiteral("a_"),
       {QStringLiteral("a_b"), QStringLiteral("a_"), QStringLiteral("a_other")}},
      {QStringLiteral("A_"), {QStringLiteral("A_b")}},
      {QStringLiteral("a%"), {QStringLiteral("a%c")}},
      {QStringLiteral("a_b"), {QStringLiteral("a_b")}},
      {QStringLiteral("a_bc"), {}},
      {QStringLiteral("zz"), {}},
  };
  for (const Case& c : cases) {
    auto query = gadgets->filter();
    query.startsWith(QStringLiteral("label"), c.prefix);
    EXPECT_EQ(labels(query), c.expected) << c.prefix.toStdString();
  }
}

TEST_F(QueryPrefixTest, CombinesWithConditionsBeforeAndAfter) {
  auto query = gadgets->filter();
  // The prefix alone would also find a_other, which the owner condition removes.
  query.ownerUidEqualTo(QStringLiteral("o1"))
      .startsWith(QStringLiteral("label"), QStringLiteral("a_"))
      .equalTo(QStringLiteral("deleted"), false);
  EXPECT_EQ(labels(query), (QStringList{QStringLiteral("a_b"), QStringLiteral("a_")}));
  EXPECT_EQ(query.count(), 2);
  auto second = gadgets->filter();
  second.startsWith(QStringLiteral("label"), QStringLiteral("a"))
      .ownerUidEqualTo(QStringLiteral("o2"));
  EXPECT_EQ(labels(second), QStringList{QStringLiteral("a_other")});
}

TEST_F(QueryPrefixTest, RefusesAnUnknownProperty) {
  // The query is built outside the check, and no search is run: startsWith itself must throw.
  auto query = gadgets->filter();
  EXPECT_THROW(query.startsWith(QStringLiteral("nope"), QStringLiteral("a")), db::DatabaseError);
}

}  // namespace
