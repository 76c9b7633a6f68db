// Keys read inside a shared-texts scope: more distinct keys than the table has slots, so keys
// take each other's slots, and each still reads back as its own text; a key read again while
// it holds its slot hands out the same text.
#include <gtest/gtest.h>

#include <QUuid>

#include "db/key_bytes.h"
#include "db/shared_texts.h"

namespace {
QUuid keyAt(int n) {
  return QUuid(static_cast<uint>(n), 7, 9, 1, 2, 3, 4, 5, 6, 7, static_cast<uchar>(n % 251));
}
}  // namespace

TEST(SharedKeyTextsTest, EveryKeyReadsBackAsItsOwnTextWhenKeysShareSlots) {
  constexpr int kKeys = 40000;
  const db::SharedTexts scope;
  for (const bool reversed : {false, true}) {
    for (int i = 0; i < kKeys; ++i) {
      const QUuid key = keyAt(reversed ? kKeys - 1 - i : i);
      const std::optional<QString> text = db::keyText(key.toRfc4122());
      ASSERT_TRUE(text);
      ASSERT_EQ(*text, key.toString(QUuid::WithoutBraces)) << i;
    }
  }
  const QByteArray bytes = keyAt(12345).toRfc4122();
  const QString first = *db::keyText(bytes);
  const QString again = *db::keyText(bytes);
  EXPECT_EQ(first.constData(), again.constData());
}

TEST(SharedKeyTextsTest, BytesOfAnotherLengthAreNoKey) {
  const db::SharedTexts scope;
  EXPECT_FALSE(db::keyText(QByteArray(15, 'a')));
  EXPECT_FALSE(db::keyText(QByteArray()));
  EXPECT_FALSE(db::keyText(QByteArray(17, 'a')));
}
