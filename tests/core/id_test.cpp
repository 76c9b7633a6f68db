/*
 * Tests that generated ids have the canonical UUID form, and that suppressing record defaults also
 * stops default keys from being drawn.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "core/id.h"

TEST(NewId, IsCanonicalLowerCaseVersion4Uuid) {
  const QRegularExpression form(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = newId();
    ASSERT_EQ(id.size(), 36);
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
}

TEST(DefaultKey, DrawsNothingWhileDefaultsAreSuppressed) {
  EXPECT_EQ(defaultKey().size(), 36);
  {
    RecordDefaultsScope reading(true);
    EXPECT_TRUE(defaultKey().isEmpty());
    {
      // An inner scope overrides the outer one, and its end must bring back the outer setting
      // rather than switch the defaults on.
      RecordDefaultsScope element(false);
      EXPECT_EQ(defaultKey().size(), 36);
    }
    EXPECT_TRUE(defaultKey().isEmpty());
  }
  EXPECT_EQ(defaultKey().size(), 36);
}
