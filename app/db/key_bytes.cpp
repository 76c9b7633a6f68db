#include "db/key_bytes.h"

#include <QUuid>

#include "db/shared_texts.h"

namespace db {

std::optional<QByteArray> keyBytes(const QString& key) {
  if (key.size() != 36) return std::nullopt;
  const QUuid uuid = QUuid::fromString(key);
  if (uuid.isNull()) return std::nullopt;
  // Upper-case or otherwise spelled keys stay texts: their bytes would read back spelled
  // differently.
  if (uuid.toString(QUuid::WithoutBraces) != key) return std::nullopt;
  return uuid.toRfc4122();
}

std::optional<QString> keyText(const QByteArray& bytes) {
  if (bytes.size() != kKeyBytes) return std::nullopt;
  return sharedKeyText(
      bytes, [&bytes] { return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces); });
}

}  // namespace db
