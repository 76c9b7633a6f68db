// The gateway's measure of a JSON body, without a database.
#include <gtest/gtest.h>

#include <QByteArray>

#include "json_shape.h"

using namespace cloud;

TEST(JsonShape, CountsValuesAndNestingAndStopsAtALimit) {
  const JsonShapeLimits roomy{1'000, 16};
  struct Case {
    const char* json;
    qint64 values;
    int depth;
  };
  // Member names count as values: the fourth case is two objects, one array, four names and five
  // scalars, 12 in all. Brackets and commas inside a string count for nothing, even after an
  // escaped quote.
  const Case cases[] = {
      {"{}", 1, 1},
      {"[]", 1, 1},
      {"  42  ", 1, 0},
      {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})", 12, 2},
      {R"(["a,b","c\"]{[",  -1.5e3])", 4, 1},
      {"[[[[]]]]", 4, 4},
      {"[{},{},{}]", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const JsonShape shape = measureJson(QByteArrayView(c.json), roomy);
    EXPECT_TRUE(shape.withinLimits);
    EXPECT_EQ(shape.values, c.values);
    EXPECT_EQ(shape.depth, c.depth);
  }

  // Both limits are inclusive, and a container counts itself: four numbers and their array make 5
  // against 4, three make exactly 4.
  EXPECT_FALSE(measureJson("[1,2,3,4]", {4, 16}).withinLimits);
  EXPECT_TRUE(measureJson("[1,2,3]", {4, 16}).withinLimits);
  EXPECT_FALSE(measureJson("[[[1]]]", {100, 2}).withinLimits);
  EXPECT_TRUE(measureJson("[[1]]", {100, 2}).withinLimits);
  // Past a limit nothing more is read, however long the text.
  const QByteArray huge = "[" + QByteArray(4'000'000, '[');
  const JsonShape stopped = measureJson(huge, {1'000'000, 8});
  EXPECT_FALSE(stopped.withinLimits);
  // The reported depth is the first level past the limit, 8 + 1.
  EXPECT_EQ(stopped.depth, 9);
}
