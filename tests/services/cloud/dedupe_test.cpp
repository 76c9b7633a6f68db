// Keep-latest de-duplication of a push list.
#include <gtest/gtest.h>

#include "services/cloud/cloud_service.h"

namespace {

// Checks CloudService::_dedupeLatest with small records: the key and time feed its two callbacks,
// while the tag plays no part in the choice and so shows which record survived. The helpers run
// the function and reduce its result to a list of tags, so one comparison covers both the
// surviving records and their order.
struct Rec {
  QString key;
  DateTime at;
  QString tag;
};

QList<Rec> dedupe(const QList<Rec>& records) {
  return CloudService::_dedupeLatest(
      records, [](const Rec& r) { return r.key; }, [](const Rec& r) { return r.at; });
}

QStringList tags(const QList<Rec>& records) {
  QStringList out;
  for (const Rec& r : records) out << r.tag;
  return out;
}

const DateTime kT1 = DateTime::utc(2024, 3, 1, 10);
const DateTime kT2 = DateTime::utc(2024, 3, 1, 11);

}  // namespace

TEST(DedupeLatest, EmptyAndSingleListsComeBackUnchanged) {
  EXPECT_TRUE(dedupe({}).isEmpty());
  EXPECT_EQ(tags(dedupe({{"A", kT1, "a"}})), QStringList{"a"});
}

TEST(DedupeLatest, KeepsFirstAppearanceOrderAndTheLatestOrLaterEqualRecord) {
  struct Case {
    const char* name;
    QList<Rec> input;
    QStringList expected;
  };
  // In the zone case toLocal keeps the instant of kT2, so the two records tie and the later one,
  // a-local, wins. With three A records the newest, a2, is neither first nor last, yet it stands
  // ahead of c because A appeared first.
  const QList<Case> cases = {
      {"equal time: the later one wins in the first position",
       {{"A", kT1, "a1"}, {"B", kT1, "b"}, {"A", kT1, "a2"}},
       {"a2", "b"}},
      {"an earlier time is dropped whatever its place",
       {{"A", kT2, "a-new"}, {"B", kT1, "b"}, {"A", kT1, "a-old"}},
       {"a-new", "b"}},
      {"a later time replaces the held record",
       {{"A", kT1, "a-old"}, {"B", kT1, "b"}, {"A", kT2, "a-new"}},
       {"a-new", "b"}},
      {"instants, not zones, are compared",
       {{"A", kT2, "a-utc"}, {"A", kT2.toLocal(), "a-local"}},
       {"a-local"}},
      {"three of one key keep the newest",
       {{"A", kT1, "a1"}, {"A", kT2, "a2"}, {"A", kT1, "a3"}, {"C", kT1, "c"}},
       {"a2", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tags(dedupe(c.input)), c.expected) << c.name;
  }
}
