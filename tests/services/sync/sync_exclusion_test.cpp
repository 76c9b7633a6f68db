// The lock between sync runs and a reset.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <qcoro/qcorotimer.h>

#include "backend/support/run_task.h"
#include "services/sync/sync_exclusion.h"

namespace {

// The task starts running at the call, so each call takes the lock or joins the queue before it
// returns. The name is passed by value because the coroutine frame must keep it after the caller's
// temporary is gone.
QCoro::Task<> holdBriefly(SyncExclusion& exclusion, QStringList& log, QString name) {
  SyncExclusion::Guard guard = co_await exclusion.acquire();
  log << name + QStringLiteral(" in");
  // Let everyone else queue up while this one holds the lock.
  co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  // The guard is released after this line, when the frame ends, so "out" is logged before the next
  // holder's "in".
  log << name + QStringLiteral(" out");
}

}  // namespace

TEST(SyncExclusion, AcquirersAreServedOneAtATimeInArrivalOrder) {
  SyncExclusion exclusion;
  QStringList log;
  auto a = holdBriefly(exclusion, log, QStringLiteral("a"));
  auto b = holdBriefly(exclusion, log, QStringLiteral("b"));
  auto c = holdBriefly(exclusion, log, QStringLiteral("c"));
  // The holder is not counted: a has the lock, b and c wait.
  EXPECT_EQ(exclusion.waiting(), 2);
  ASSERT_TRUE(waitUntil([&] { return log.size() == 6; }));
  EXPECT_EQ(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
  EXPECT_FALSE(exclusion.isLocked());
}

TEST(SyncExclusion, ANewcomerWaitsBehindTheQueueEvenRightAfterARelease) {
  SyncExclusion exclusion;
  // Held in an optional so that reset() can release it at a chosen point.
  std::optional<SyncExclusion::Guard> first = runTask(exclusion.acquire());
  QStringList log;
  auto queued = holdBriefly(exclusion, log, QStringLiteral("queued"));
  first.reset();
  // The lock passed to the queued waiter, so it is still taken.
  EXPECT_TRUE(exclusion.isLocked());
  auto late = holdBriefly(exclusion, log, QStringLiteral("late"));
  ASSERT_TRUE(waitUntil([&] { return log.size() == 4; }));
  EXPECT_EQ(log, (QStringList{"queued in", "queued out", "late in", "late out"}));
}

TEST(SyncExclusion, AMovedGuardReleasesOnce) {
  SyncExclusion exclusion;
  {
    SyncExclusion::Guard guard = runTask(exclusion.acquire());
    SyncExclusion::Guard moved = std::move(guard);
    EXPECT_FALSE(guard.ownsLock());
    EXPECT_TRUE(moved.ownsLock());
    EXPECT_TRUE(exclusion.isLocked());
  }
  EXPECT_FALSE(exclusion.isLocked());
  // A second acquire shows that destroying both guards, one of them empty, left the lock usable.
  SyncExclusion::Guard again = runTask(exclusion.acquire());
  EXPECT_TRUE(again.ownsLock());
}
