/*
 * Pins the exact text a double is written as, then checks that parsing such text gives the same
 * double back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/number_text.h"

// Plain notation reaches down to 0.000001 and stops short of 1e21; 1e-7 and 1e21 take an exponent.
// Whole numbers in plain notation keep a ".0", and minus zero keeps its sign.
TEST(NumberText, Table) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {-5.0, "-5.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {110.00000000000001, "110.00000000000001"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {100.0, "100.0"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {123456789012345678901234.0, "1.2345678901234569e+23"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992.0"},  // ties to even when parsed
      {0.5, "0.5"},
      {2.675, "2.675"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberText(c.value).toStdString(), c.text);
  }
}

TEST(NumberText, ReadsBackAsTheSameDouble) {
  // The comparison is exact, so one digit too few fails it; 9.999999999999999e20 and 1e-6 sit near
  // the two ends of plain notation.
  for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-5, 12345.6789, 9.999999999999999e20, 1e-6}) {
    EXPECT_EQ(numberText(v).toDouble(), v) << numberText(v).toStdString();
  }
}
