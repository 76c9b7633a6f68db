// A page's row count and last row, found without reading the page: they must be what reading the
// whole page gives, and a text that is not one closed array must be told apart.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "services/backend/json_array_outline.h"

namespace {

TEST(JsonArrayOutline, CountAndLastElementAreWhatReadingTheWholeArrayGives) {
  const char* const arrays[] = {
      "[]",
      " \n[ ]\t",
      R"([{"id":"a"}])",
      R"([{"id":"a"},{"id":"b","n":-1.5e-7,"x":null}])",
      // Brackets, braces, commas and quotes inside strings are text, not structure.
      R"([{"id":"}],[{"},{"id":"a \"quoted\" \\ back\\","tail":"\\"}])",
      R"([{"id":"ü ✓ 𝄞","k":"\u00fc"}, {"lines":[{"q":[1,[2,{}]]},[]],"e":{}} ])",
      R"([ 1 , "two" , true , null , [3] , {"four":4} ])",
      "[\n  {\"a\": \"b\"},\n  {\"c\": [\"d\", \"e\"]}\n]\n",
  };
  for (const char* text : arrays) {
    SCOPED_TRACE(text);
    const QByteArray body(text);
    const QJsonArray whole = QJsonDocument::fromJson(body).array();
    const std::optional<JsonArrayOutline> outline = outlineJsonArray(body);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->count, whole.size());
    if (whole.isEmpty()) continue;
    const QByteArray last = body.mid(outline->lastStart, outline->lastEnd - outline->lastStart);
    EXPECT_EQ(QJsonDocument::fromJson("[" + last + "]").array().at(0), whole.last()) << last.data();
  }
}

TEST(JsonArrayOutline, TextThatIsNotOneClosedArrayHasNone) {
  const char* const texts[] = {
      "",       "  ",          R"({"rows":[]})", "[",
      "[{}",    R"([{"a":1])", "[1,]",           "[,1]",
      "[{}{}]", "[{} {}]",     R"(["a" "b"])",   "[]]",
      "[] x",   R"(["open])",  R"([{"a":"\"}])", R"([{"a":"\\"}}])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(outlineJsonArray(QByteArray(text)));
  }
}

}  // namespace
