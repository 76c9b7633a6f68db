#include <gtest/gtest.h>

#include "core/config.h"

namespace {

struct DateCase {
  DateTime value;
  const char* date;
  const char* time;
};

TEST(Formats, DateAndTimeTable) {
  const DateCase cases[] = {
      {DateTime::local(987, 1, 5, 0, 5), "987-01-05", "12:05 AM"},
      {DateTime::local(2024, 3, 7, 13, 7), "2024-03-07", "01:07 PM"},
      {DateTime::local(2024, 12, 31, 12, 0), "2024-12-31", "12:00 PM"},
      {DateTime::local(5, 10, 9, 23, 59), "5-10-09", "11:59 PM"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(formatDate(c.value), QString::fromLatin1(c.date));
    EXPECT_EQ(formatTime(c.value), QString::fromLatin1(c.time));
    EXPECT_EQ(formatDateTime(c.value),
              QString::fromLatin1(c.date) + QLatin1Char(' ') + QString::fromLatin1(c.time));
  }
}

TEST(Formats, DateTakesTheValueWithoutZoneConversion) {
  // 23:30 UTC stays on its own calendar day whatever the machine's zone.
  EXPECT_EQ(formatDate(DateTime::utc(2024, 3, 7, 23, 30)), QStringLiteral("2024-03-07"));
}

TEST(Formats, AmountTable) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.00"},          {1234.5, "1,234.50"}, {1234567.891, "1,234,567.89"},
      {-1234.5, "-1,234.50"}, {0.005, "0.01"},      {999.999, "1,000.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatAmount(value), QString::fromLatin1(text));
}

}  // namespace
