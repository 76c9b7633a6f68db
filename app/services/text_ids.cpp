/*
 * Numbers distinct texts through a linear-probing hash table whose slots point into one shared
 * buffer of code units, so growing the table rebuilds the slots and leaves the texts in place.
 */
#include "services/text_ids.h"

#include <QHashFunctions>
#include <algorithm>

TextIds::TextIds() : slots_(1024) {}

size_t TextIds::slotOf(QStringView text, size_t hash) const {
  const auto tag = quint32(hash);
  // Masking replaces a modulo only because the slot count is a power of two: 1024, then doubled.
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.id < 0) return at;
    if (slot.tag == tag && slot.length == quint32(text.size()) &&
        std::equal(text.begin(), text.end(), texts_.begin() + slot.offset)) {
      return at;
    }
  }
}

int TextIds::idOf(QStringView text) {
  const size_t hash = qHash(text);
  const size_t at = slotOf(text, hash);
  if (slots_[at].id >= 0) return slots_[at].id;
  const int id = count_++;
  slots_[at] = {quint32(hash), id, quint32(texts_.size()), quint32(text.size())};
  texts_.insert(texts_.end(), text.begin(), text.end());
  // Grows above five eighths full, so 1024 slots double at the 641st text; slotOf() needs an empty
  // slot to stop on.
  if (size_t(count_) * 8 > slots_.size() * 5) grow();
  return id;
}

int TextIds::find(QStringView text) const { return slots_[slotOf(text, qHash(text))].id; }

void TextIds::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id < 0) continue;
    const QStringView text(texts_.data() + slot.offset, qsizetype(slot.length));
    // The held texts are distinct, so the first empty slot will do without comparing.
    size_t at = qHash(text) & mask;
    while (slots_[at].id >= 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}
