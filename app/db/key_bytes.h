#pragma once
// The stored form of record keys: a key in the canonical lower-case UUID text form (what
// newId() draws) is kept as its 16 bytes, a third of the text's size in rows and indexes.
// Any other text is kept as it is, so every key reads back exactly as it was written.

#include <QByteArray>
#include <QString>
#include <optional>

namespace db {

inline constexpr int kKeyBytes = 16;

// The 16 bytes of `key` when it is a canonical lower-case UUID text; nothing otherwise.
std::optional<QByteArray> keyBytes(const QString& key);
// The canonical text of 16 key bytes; nothing when `bytes` is not 16 bytes long.
std::optional<QString> keyText(const QByteArray& bytes);

}  // namespace db
