// The typed reading of cloud rows shared by the staff kinds.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "models/cloud_row_reader.h"

namespace {

TEST(CloudRowReaderTest, MessageNamesKindRowKeyAndWhatWasFound) {
  const CloudRowReader reader(QStringLiteral("Employee"),
                              QJsonObject{{"employee_id", "e-1"}, {"monthly_salary", "25000"}},
                              QStringLiteral("employee_id"));
  // Caught by hand rather than with EXPECT_THROW, because the wording of the message is checked
  // too.
  try {
    reader.number(QStringLiteral("monthly_salary"), 0);
    FAIL() << "accepted a text as a number";
  } catch (const CloudRowError& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral(
                  "Employee row \"e-1\": \"monthly_salary\" must be a number but holds a text"));
  }
}

TEST(CloudRowReaderTest, NumbersAndLists) {
  const CloudRowReader reader(QStringLiteral("K"),
                              QJsonObject{{"a", 2.9},
                                          {"b", -2.9},
                                          {"c", 7},
                                          {"d", 7.5},
                                          {"big", qint64(1) << 60},
                                          {"list", QJsonArray({"x", "y"})},
                                          {"none", QJsonValue()}},
                              QStringLiteral("id"));
  // The row lacks the key named as its id. That is no error in itself; the reader just has no id
  // to report.
  EXPECT_EQ(reader.rowId(), QStringLiteral("(no id)"));
  EXPECT_EQ(reader.truncatedInteger(QStringLiteral("a"), 0), 2);
  // Cut toward zero; rounding down would give -3.
  EXPECT_EQ(reader.truncatedInteger(QStringLiteral("b"), 0), -2);
  EXPECT_EQ(reader.truncatedInteger(QStringLiteral("none"), 9), 9);
  // Far beyond 32 bits, so the value has to stay 64 bits wide on the whole way.
  EXPECT_EQ(reader.truncatedInteger(QStringLiteral("big"), 0), qint64(1) << 60);
  EXPECT_EQ(reader.wholeNumber(QStringLiteral("c"), 0), 7);
  EXPECT_EQ(reader.wholeNumber(QStringLiteral("missing"), 4), 4);
  // Where truncatedInteger drops a fraction, wholeNumber refuses it; 7 passes, 7.5 does not.
  EXPECT_THROW(reader.wholeNumber(QStringLiteral("d"), 0), CloudRowError);
  EXPECT_EQ(reader.textList(QStringLiteral("list")), QStringList({"x", "y"}));
  EXPECT_TRUE(reader.textList(QStringLiteral("none")).isEmpty());
  // A null change time gives a fixed old date instead of the current time.
  EXPECT_EQ(reader.changeTime(QStringLiteral("none")), DateTime::utc(2020, 1, 1));
}

}  // namespace
