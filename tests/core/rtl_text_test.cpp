// Names laid into left-to-right lines: which come wrapped in a right-to-left isolate.
#include <gtest/gtest.h>

#include "core/rtl_text.h"

namespace {

// Unicode direction marks, given by code point as they cannot be seen in source text: the
// right-to-left, left-to-right and first-strong isolates, and the mark that closes them.
const QString kRli = QString(QChar(0x2067));
const QString kLri = QString(QChar(0x2066));
const QString kFsi = QString(QChar(0x2068));
const QString kPdi = QString(QChar(0x2069));

// Digits and signs have no strong direction, so a number before Urdu is decided by the first
// letter, while "12 - 3" has none and stays as it is. Text inside an isolate does not count: a
// line opening with an isolated English name is wrapped when the first strong letter after it is
// Urdu.
TEST(IsolatedName, WrapsOnlyNamesWhoseFirstStrongLetterIsRightToLeft) {
  struct Case {
    const char* what;
    QString name;
    QString laid;
  } cases[] = {
      {"Urdu with a number", QStringLiteral("چینی 1kg"), kRli + QStringLiteral("چینی 1kg") + kPdi},
      {"Urdu alone", QStringLiteral("چائے"), kRli + QStringLiteral("چائے") + kPdi},
      {"a number before Urdu", QStringLiteral("2 دال"), kRli + QStringLiteral("2 دال") + kPdi},
      {"Urdu first, then English", QStringLiteral("دال Moong"),
       kRli + QStringLiteral("دال Moong") + kPdi},
      {"English", QStringLiteral("Rice 5kg"), QStringLiteral("Rice 5kg")},
      {"English first, then Urdu", QStringLiteral("Rice چاول"), QStringLiteral("Rice چاول")},
      {"digits and signs only", QStringLiteral("12 - 3"), QStringLiteral("12 - 3")},
      {"empty", QString(), QString()},
      {"already isolated", kFsi + QStringLiteral("چینی 1kg") + kPdi,
       kFsi + QStringLiteral("چینی 1kg") + kPdi},
      {"already isolated left to right", kLri + QStringLiteral("دال") + kPdi,
       kLri + QStringLiteral("دال") + kPdi},
      {"an isolated Urdu name leading an English line",
       kRli + QStringLiteral("چینی 1kg") + kPdi + QStringLiteral(" x2, Rice x3"),
       kRli + QStringLiteral("چینی 1kg") + kPdi + QStringLiteral(" x2, Rice x3")},
      {"an isolated English name leading an Urdu line",
       kLri + QStringLiteral("Rice") + kPdi + QStringLiteral(" اور دال"),
       kRli + kLri + QStringLiteral("Rice") + kPdi + QStringLiteral(" اور دال") + kPdi},
  };
  // The message names the case, since the two texts may differ only in invisible marks.
  for (const Case& c : cases) {
    EXPECT_EQ(isolatedName(c.name), c.laid) << c.what;
  }
}

}  // namespace
