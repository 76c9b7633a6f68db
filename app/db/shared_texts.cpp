#include "db/shared_texts.h"

#include <QHash>
#include <memory>
#include <utility>
#include <vector>

namespace db {
namespace {

// Slots hold the last text that hashed to them: a fixed size, so a read of many different
// values (record keys) costs no more memory than one of a few.
constexpr size_t kSlots = 16384;

struct Table {
  std::vector<QString> texts = std::vector<QString>(kSlots);
  std::vector<std::pair<QByteArray, QString>> keys =
      std::vector<std::pair<QByteArray, QString>>(kSlots);
};

thread_local std::unique_ptr<Table> open;

size_t slotOf(QByteArrayView bytes) { return qHash(bytes) & (kSlots - 1); }

}  // namespace

SharedTexts::SharedTexts() {
  if (open) return;
  open = std::make_unique<Table>();
  opened_ = true;
}

SharedTexts::~SharedTexts() {
  if (opened_) open.reset();
}

QString sharedText(QUtf8StringView utf8, const QString& known) {
  if (!open || utf8.isEmpty()) return known.isNull() ? utf8.toString() : known;
  QString& held = open->texts[slotOf(QByteArrayView(utf8.data(), utf8.size()))];
  if (held.isNull() || !QAnyStringView::equal(utf8, QStringView(held))) {
    held = known.isNull() ? utf8.toString() : known;
  }
  return held;
}

QString sharedKeyText(QByteArrayView bytes, const std::function<QString()>& makeText) {
  if (!open) return makeText();
  auto& [heldBytes, heldText] = open->keys[slotOf(bytes)];
  if (heldText.isNull() || QByteArrayView(heldBytes) != bytes) {
    heldBytes = bytes.toByteArray();
    heldText = makeText();
  }
  return heldText;
}

}  // namespace db
