#pragma once
// Frees a large value on a pool thread, so that dropping it does not hold up the event loop
// (a replaced working set of a big book takes a noticeable while to free).

#include <QThreadPool>
#include <memory>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Only for values whose parts may be released on another thread while copies of them live on
// here: Qt's implicitly shared strings and containers count their references atomically. The
// application waits for the pool's threads when it ends.
template <class T>
void releaseOffThread(T value) {
  auto held = std::make_shared<T>(std::move(value));
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
    held.reset();
#if defined(__GLIBC__)
    // The allocator merges the freed pieces on its next request, wherever that comes from (a
    // save or a paint on the event loop); merging them here, and handing the free pages back
    // to the system, keeps that work on this thread.
    malloc_trim(0);
#endif
  });
}
