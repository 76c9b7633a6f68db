#include "body_budget.h"

#include <malloc.h>
#include <QTimer>

namespace cloud {
namespace {

// Blocks from this size on are mapped on their own rather than carved from the heap.
constexpr int kLargeBlockBytes = 256 * 1024;
// Waits for the request's last copies (on worker threads) to be gone before trimming.
constexpr int kTrimDelayMs = 250;

}  // namespace

bool BodyBudget::reserve(const QString& address, qint64 bytes) {
  if (bytes <= 0) return true;
  qint64& mine = byAddress_[address];
  if (used_ + bytes > total_ || mine + bytes > perAddress_) {
    if (mine == 0) byAddress_.remove(address);
    return false;
  }
  mine += bytes;
  used_ += bytes;
  return true;
}

void BodyBudget::release(const QString& address, qint64 bytes) {
  if (bytes <= 0) return;
  used_ = qMax<qint64>(0, used_ - bytes);
  auto it = byAddress_.find(address);
  if (it != byAddress_.end() && (*it -= bytes) <= 0) byAddress_.erase(it);
  if (bytes >= kLargeBlockBytes) returnFreedMemorySoon();
}

void returnFreedMemorySoon() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  QTimer::singleShot(kTrimDelayMs, [] {
    pending = false;
    ::malloc_trim(0);
  });
}

void keepLargeBlocksOutOfTheHeap() { ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

}  // namespace cloud
