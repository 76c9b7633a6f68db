// The retry of a failed sync run: a growing delay, cut short when the connection comes back.
#include <algorithm>
#include <utility>

#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/sync/sync_retry_timer.h"
#include "services/sync/sync_service.h"

namespace {

constexpr std::chrono::milliseconds kFirstRetry = std::chrono::seconds(5);
constexpr std::chrono::milliseconds kLongestRetry = std::chrono::minutes(5);

}  // namespace

std::chrono::milliseconds SyncService::retryDelay(int failedRuns) {
  std::chrono::milliseconds delay = kFirstRetry;
  for (int i = 1; i < failedRuns && delay < kLongestRetry; ++i) delay *= 2;
  return std::min(delay, kLongestRetry);
}

void SyncService::scheduleRetry(const QString& ownerUid) {
  if (!hooks_.retryTimer) return;
  ++failedRuns_;
  retryOwnerUid_ = ownerUid;
  const std::chrono::milliseconds delay = retryDelay(failedRuns_);
  qCInfo(syncLog).noquote() << "Sync retries in" << delay.count() / 1000 << "s";
  hooks_.retryTimer->start(delay, [this] { retryNow(); });
}

void SyncService::endRetries() {
  failedRuns_ = 0;
  retryOwnerUid_.reset();
  if (hooks_.retryTimer) hooks_.retryTimer->stop();
}

bool SyncService::isRetryWaiting() const {
  return hooks_.retryTimer && hooks_.retryTimer->isActive();
}

void SyncService::retryNow() {
  if (!retryOwnerUid_) return;
  const QString ownerUid = *std::exchange(retryOwnerUid_, std::nullopt);
  if (hooks_.retryTimer) hooks_.retryTimer->stop();
  // The user may have signed out or switched business since the failure.
  if (hooks_.session.syncOwnerUid() != ownerUid) {
    failedRuns_ = 0;
    return;
  }
  requestSync(ownerUid);
}
