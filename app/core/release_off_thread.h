#pragma once
// Frees a large value on a pool thread, so that dropping it does not hold up the event loop
// (a replaced working set of a big book takes a noticeable while to free).

#include <QThreadPool>
#include <memory>
#include <utility>

// Only for values whose parts may be released on another thread while copies of them live on
// here: Qt's implicitly shared strings and containers count their references atomically. The
// application waits for the pool's threads when it ends.
template <class T>
void releaseOffThread(T value) {
  auto held = std::make_shared<T>(std::move(value));
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}
