#include "services/recorded_changes_text.h"

#include "db/change_record.h"

namespace {

// Not a character of base64, so no plain text starts with it.
const QString kDeflatedMark = QStringLiteral("deflated:");

// Quick deflate: the values a change holds twice sit close together, which any level finds.
constexpr int kDeflateLevel = 1;
// Below this, deflating (whose set-up alone costs about what a small command's other work does)
// saves less than the row's page holds anyway.
constexpr qsizetype kDeflatedFrom = 1024;

}  // namespace

namespace RecordedChangesText {

QString toStored(const QByteArray& changes) {
  if (changes.isEmpty()) return {};
  const QString plain = QString::fromLatin1(changes.toBase64());
  if (changes.size() < kDeflatedFrom) return plain;
  const QString deflated =
      kDeflatedMark + QString::fromLatin1(qCompress(changes, kDeflateLevel).toBase64());
  return deflated.size() < plain.size() ? deflated : plain;
}

QByteArray fromStored(const QString& stored) {
  if (!stored.startsWith(kDeflatedMark)) return QByteArray::fromBase64(stored.toLatin1());
  const QByteArray deflated =
      QByteArray::fromBase64(QStringView(stored).mid(kDeflatedMark.size()).toLatin1());
  const QByteArray changes = qUncompress(deflated);
  return changes.isEmpty() ? deflated : changes;
}

QString joined(const QString& earlier, const QString& later) {
  if (earlier.isEmpty()) return later;
  if (later.isEmpty()) return earlier;
  return toStored(db::concatChanges(fromStored(earlier), fromStored(later)));
}

}  // namespace RecordedChangesText
