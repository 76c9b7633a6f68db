#include "db/shared_texts.h"

#include <QHash>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace db {
namespace {

// Slots hold the last text that hashed to them: a fixed size, so a read of many different
// values (record keys) costs no more memory than one of a few.
constexpr size_t kSlots = 16384;

// A key's bytes are held in its slot itself: most keys of a large read are read once, and a
// copy on the heap cost an allocation for each and a wait on memory for each comparison.
constexpr qsizetype kHeldKeyBytes = 16;

struct KeySlot {
  std::array<char, kHeldKeyBytes> bytes{};
  qsizetype size = 0;
  QString text;
};

struct Table {
  std::vector<QString> texts = std::vector<QString>(kSlots);
  std::vector<KeySlot> keys = std::vector<KeySlot>(kSlots);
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
  if (!open || bytes.isEmpty() || bytes.size() > kHeldKeyBytes) return makeText();
  KeySlot& slot = open->keys[slotOf(bytes)];
  const bool same = !slot.text.isNull() && slot.size == bytes.size() &&
                    std::memcmp(slot.bytes.data(), bytes.data(), bytes.size()) == 0;
  if (!same) {
    // Made first: a text that fails to be made leaves the slot as it was.
    QString made = makeText();
    std::memcpy(slot.bytes.data(), bytes.data(), bytes.size());
    slot.size = bytes.size();
    slot.text = std::move(made);
  }
  return slot.text;
}

}  // namespace db
