/*
 * Checks how date-times are written as cloud text, read back leniently and compared. Each test
 * first fixes the local zone at UTC+5, since local values and texts without an offset depend on it
 * and the expected results would otherwise vary by machine. Equality goes by instant, so whether a
 * value is UTC or local is checked separately.
 */
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "support/scoped_time_zone.h"

TEST(DateTimeCloudText, WritesUtcWithMillisAndOptionalMicros) {
  ScopedTimeZone zone("Asia/Karachi");  // UTC+5, no daylight saving
  // Microseconds are written only when they are not zero: 6 ms gives .006, and 6 ms with 7 µs
  // gives .006007. The local 03:04:05 loses five hours and lands on the day before at 22:04:05.
  // One microsecond before the epoch must borrow from the second and not print a negative
  // fraction.
  struct Case {
    DateTime value;
    const char* text;
  } cases[] = {
      {DateTime::utc(2026, 1, 2, 3, 4, 5, 6), "2026-01-02T03:04:05.006Z"},
      {DateTime::utc(2026, 1, 2, 3, 4, 5, 6, 7), "2026-01-02T03:04:05.006007Z"},
      {DateTime::local(2026, 1, 2, 3, 4, 5), "2026-01-01T22:04:05.000Z"},
      {DateTime(), "1970-01-01T00:00:00.000Z"},
      {DateTime::fromMicrosSinceEpoch(-1, true), "1969-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toCloudText().toStdString(), c.text);
}

TEST(DateTimeParse, LenientReaderTable) {
  ScopedTimeZone zone("Asia/Karachi");
  const DateTime instant = DateTime::utc(2026, 5, 6, 7, 8, 9, 123, 456);
  // Offsets are subtracted to reach UTC: 12:38:09 at +05:30 is 07:08:09. For -00:30 the sign must
  // reach the minutes although the hour is zero, so 07:08:09 becomes 07:38:09. Texts without an
  // offset are local, and impossible dates such as 30 February are refused rather than rolled
  // over.
  struct Case {
    const char* text;
    std::optional<DateTime> expected;
  } cases[] = {
      {"2026-05-06T07:08:09.123456Z", instant},
      {"2026-05-06 07:08:09.123456+00:00", instant},
      {"2026-05-06T12:08:09.123456+05", instant},
      {"2026-05-06T12:38:09.123456+0530", instant},
      {"2026-05-06T01:38:09.123456-05:30", instant},
      {"2026-05-06T07:08:09.1234567Z", instant},  // beyond microseconds is cut
      {"2026-05-06T12:38:09.123456+05:30", instant},
      {"2026-05-06t07:08:09,123456z", instant},
      {" 2026-05-06T07:08:09.123456Z ", instant},
      {"2026-05-06T07:08:09.5Z", DateTime::utc(2026, 5, 6, 7, 8, 9, 500)},
      {"2026-05-06T07:08:09-00:30", DateTime::utc(2026, 5, 6, 7, 38, 9)},
      {"1969-12-31T23:59:59.999999Z", DateTime::fromMicrosSinceEpoch(-1, true)},
      {"2024-02-29T00:00:00Z", DateTime::utc(2024, 2, 29)},
      {"2026-05-06T07:08:09.Z", std::nullopt},
      {"2026-05-06T07:08:60Z", std::nullopt},
      {"2026-05-06T07:08:09+05:60", std::nullopt},
      {"2026-05-06T07:08:09Zx", std::nullopt},
      {"2026-05-06", DateTime::local(2026, 5, 6)},
      {"2026-05-06T07:08:09", DateTime::local(2026, 5, 6, 7, 8, 9)},
      {"2026-05-06T07:08", DateTime::local(2026, 5, 6, 7, 8)},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-05-06T25:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = DateTime::parse(QString::fromLatin1(c.text));
    // This must stop the test on a mismatch, because the comparison below dereferences both
    // optionals.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, *c.expected) << c.text << " -> " << parsed->toCloudText().toStdString();
    }
  }
  // The table cannot catch a wrong UTC flag, as equal instants compare equal whatever the flag.
  EXPECT_TRUE(DateTime::parse(QStringLiteral("2026-05-06T07:08:09Z"))->isUtc());
  EXPECT_FALSE(DateTime::parse(QStringLiteral("2026-05-06"))->isUtc());
}

TEST(DateTime, LocalFieldsAndComparisonsByInstant) {
  ScopedTimeZone zone("Asia/Karachi");
  // 20:30 UTC on 31 December is 01:30 on 1 January in the local zone, so year, month, day and hour
  // all change.
  const DateTime utc = DateTime::utc(2026, 12, 31, 20, 30, 0, 5, 9);
  const DateTime local = utc.toLocal();
  EXPECT_EQ(utc, local);
  EXPECT_EQ(local.year(), 2027);
  EXPECT_EQ(local.month(), 1);
  EXPECT_EQ(local.day(), 1);
  EXPECT_EQ(local.hour(), 1);
  EXPECT_EQ(local.millisecond(), 5);
  EXPECT_EQ(local.microsecond(), 9);
  EXPECT_EQ(utc.day(), 31);
  EXPECT_LT(utc, utc.addMicroseconds(1));
  // The day starts at local midnight, which is 19:00 UTC on 31 December.
  EXPECT_EQ(local.startOfDay(), DateTime::local(2027, 1, 1));
  EXPECT_EQ(DateTime::storeNull().microsecondsSinceEpoch(), 0);
  EXPECT_FALSE(DateTime::storeNull().isUtc());
}
