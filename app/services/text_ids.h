#pragma once
// Small numbers for distinct texts, compared exactly (code unit by code unit). The ledger asks
// for one for every movement: a few thousand names repeat hundreds of thousands of times, so
// the table keeps small slots and the texts' code units in one compact buffer, where a lookup
// mostly stays in the processor's near caches.

#include <QChar>
#include <QStringView>
#include <vector>

class TextIds {
 public:
  TextIds();

  // The id of `text`, given out as 0, 1, 2, … in order of first sight.
  int idOf(QStringView text);
  // The id of `text`, or -1 when it was never given one.
  int find(QStringView text) const;
  int count() const { return count_; }

 private:
  struct Slot {
    quint32 tag = 0;  // the low bits of the text's hash
    int id = -1;
    quint32 offset = 0;
    quint32 length = 0;
  };

  // The slot holding `text`, or the empty slot where it would go.
  size_t slotOf(QStringView text, size_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::vector<QChar> texts_;
  int count_ = 0;
};
