#include "body_budget.h"

#include <malloc.h>
#include <QTimer>

namespace cloud {
namespace {

// A body from this size on has its memory handed back soon after it is let go.
constexpr int kLargeBodyBytes = 256 * 1024;
// Blocks from this size on are mapped on their own rather than carved from the heap. A table
// page (a few MB of result and of JSON) stays below it: mapping and faulting in fresh pages for
// every page read cost more than writing the page.
constexpr int kMappedBlockBytes = 16 * 1024 * 1024;
// Freed heap memory up to this size stays with the process for the next request, for the same
// reason; what large bodies leave behind still goes back through malloc_trim.
constexpr int kKeptFreeHeapBytes = 64 * 1024 * 1024;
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
  if (bytes >= kLargeBodyBytes) returnFreedMemorySoon();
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

void keepLargeBlocksOutOfTheHeap() {
  ::mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeHeapBytes);
}

}  // namespace cloud
