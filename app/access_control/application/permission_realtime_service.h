#pragma once
// Keeps the device in step with the owner's access tables and settings row: bursts of changes
// are gathered for a short while, then a sync runs and the permissions reload, or the user is
// signed out when their own user row was deactivated, deleted or moved to another role.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "access_control/application/ended_access.h"
#include "services/backend/realtime_channel.h"

// What one change means for the next flush. A sign-out carries why the user's access ended.
struct AccessEventEffect {
  bool accessChanged = false;
  std::optional<AccessEndReason> signOutRequested;
  bool settingsChanged = false;

  friend bool operator==(const AccessEventEffect&, const AccessEventEffect&) = default;
};

class PermissionRealtimeService {
 public:
  static constexpr std::chrono::milliseconds kDefaultDebounce{400};

  static PermissionRealtimeService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  QCoro::Task<> start(QString ownerUid);
  // Never fails; cancels a flush that has not run yet.
  QCoro::Task<> stop();

  void setDebounceInterval(std::chrono::milliseconds interval) { debounce_.setInterval(interval); }
  bool isListening() const { return !channel_.isNull(); }
  bool isJoined() const { return channel_ && channel_->isJoined(); }
  const std::optional<QString>& ownerUid() const { return ownerUid_; }

  // The meaning of one change for the user the permission service holds (none: nobody).
  static AccessEventEffect effectOf(const QString& table, const RealtimeChange& change,
                                    const std::optional<QString>& currentUserId);
  // Feeds one change as the channel would; the realtime callbacks land here.
  void _onAccessTableEvent(const QString& table, const RealtimeChange& change);
  // A closed or refused channel of a staff session has the session checked at once.
  void _onChannelStatus(RealtimeSubscribeStatus status, const QString& error);

 private:
  PermissionRealtimeService();
  void _flush();
  QCoro::Task<> _runFlush(AccessEventEffect flags, QString ownerUid);

  QPointer<RealtimeChannel> channel_;
  std::optional<QString> ownerUid_;
  QTimer debounce_;
  AccessEventEffect pending_;
};
