#include "access_control/application/permission_realtime_service.h"

#include <QDebug>
#include <memory>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "services/backend/backend_client.h"

namespace {
std::unique_ptr<PermissionRealtimeService>& slot() {
  static std::unique_ptr<PermissionRealtimeService> service;
  return service;
}

const QStringList kTables = {
    QStringLiteral("roles"),
    QStringLiteral("role_permissions"),
    QStringLiteral("user_permission_overrides"),
    QStringLiteral("app_users"),
    QStringLiteral("user_settings"),
};

QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble());
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

bool present(const QJsonObject& row, const QString& key) {
  const QJsonValue v = row.value(key);
  return !v.isUndefined() && !v.isNull();
}
}  // namespace

PermissionRealtimeService::PermissionRealtimeService() {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDefaultDebounce);
  QObject::connect(&debounce_, &QTimer::timeout, [this] { _flush(); });
}

PermissionRealtimeService& PermissionRealtimeService::instance() {
  if (!slot()) slot().reset(new PermissionRealtimeService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void PermissionRealtimeService::resetForTests() { static_cast<void>(slot().release()); }

void PermissionRealtimeService::release() { slot().reset(); }

AccessEventEffect PermissionRealtimeService::effectOf(const QString& table,
                                                      const RealtimeChange& change,
                                                      const std::optional<QString>& currentUserId) {
  AccessEventEffect effect;
  if (table == QLatin1String("user_settings")) {
    effect.settingsChanged = true;
    return effect;
  }
  effect.accessChanged = true;
  if (table != QLatin1String("app_users") || !currentUserId) return effect;
  const QString key = QStringLiteral("user_id");
  const QJsonValue userId =
      present(change.newRow, key) ? change.newRow.value(key) : change.oldRow.value(key);
  if (textOf(userId) != *currentUserId) return effect;

  const bool deactivated = change.newRow.value(QLatin1String("is_active")) == QJsonValue(false);
  const bool deleted = change.eventType == QLatin1String("DELETE");
  // Only an update can move a user: an insert is the row's first appearance (the owner's own
  // first push among them), and an old row without a role says nothing about the old role.
  const QString roleKey = QStringLiteral("role_id");
  const bool roleMoved =
      change.eventType == QLatin1String("UPDATE") && present(change.newRow, roleKey) &&
      present(change.oldRow, roleKey) &&
      textOf(change.newRow.value(roleKey)) != textOf(change.oldRow.value(roleKey));
  if (deleted) {
    effect.signOutRequested = AccessEndReason::deleted;
  } else if (deactivated) {
    effect.signOutRequested = AccessEndReason::deactivated;
  } else if (roleMoved) {
    effect.signOutRequested = AccessEndReason::roleChanged;
  }
  return effect;
}

QCoro::Task<> PermissionRealtimeService::start(QString ownerUid) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty()) co_return;
  if (channel_ && ownerUid_ == owner) co_return;
  co_await stop();
  RealtimeChannel* channel =
      BackendClient::instance().channel(QStringLiteral("access-control:") + owner);
  const QString filter = QStringLiteral("owner_uid=eq.") + owner;
  for (const QString& table : kTables) {
    channel->onRowChanges(
        QStringLiteral("*"), table, filter,
        [this, table](const RealtimeChange& change) { _onAccessTableEvent(table, change); });
  }
  channel->subscribe([this](RealtimeSubscribeStatus status, const QString& error) {
    _onChannelStatus(status, error);
  });
  channel_ = channel;
  ownerUid_ = owner;
}

QCoro::Task<> PermissionRealtimeService::stop() {
  debounce_.stop();
  pending_ = {};
  if (channel_) {
    try {
      if (BackendClient::isInitialized()) {
        co_await BackendClient::instance().removeChannel(channel_.data());
      }
    } catch (const std::exception& e) {
      qWarning() << "Access-control channel could not be removed:" << e.what();
    }
  }
  channel_.clear();
  ownerUid_.reset();
}

void PermissionRealtimeService::_onAccessTableEvent(const QString& table,
                                                    const RealtimeChange& change) {
  const AccessEventEffect effect = effectOf(table, change, PermissionService::instance().userId());
  pending_.accessChanged |= effect.accessChanged;
  // Within one burst the gravest reason is the one told: deleted, then deactivated, then moved.
  if (effect.signOutRequested &&
      (!pending_.signOutRequested || *effect.signOutRequested > *pending_.signOutRequested)) {
    pending_.signOutRequested = effect.signOutRequested;
  }
  pending_.settingsChanged |= effect.settingsChanged;
  debounce_.start();
}

void PermissionRealtimeService::_onChannelStatus(RealtimeSubscribeStatus status,
                                                 const QString& error) {
  // The hub closes a session's channels the moment the owner ends it, and refuses to join them
  // again. A lost connection says nothing of the session; anything else is a reason to ask the
  // server about it now (the sync run does, and ends a refused staff session with its sentence)
  // rather than at the next write.
  const bool ended = status == RealtimeSubscribeStatus::Closed ||
                     (status == RealtimeSubscribeStatus::ChannelError &&
                      error != QLatin1String("connection lost"));
  if (!ended || !AuthService::instance().isQRUser()) return;
  pending_.accessChanged = true;
  debounce_.start();
}

void PermissionRealtimeService::_flush() {
  const AccessEventEffect flags = pending_;
  pending_ = {};
  if (flags == AccessEventEffect{} || !ownerUid_) return;
  startDetached(_runFlush(flags, *ownerUid_), QStringLiteral("Access-control refresh"));
}

QCoro::Task<> PermissionRealtimeService::_runFlush(AccessEventEffect flags, QString ownerUid) {
  AccessControlHooks& hooks = AccessControlHooks::instance();
  if (!flags.accessChanged && !flags.signOutRequested) {
    try {
      co_await hooks.refreshSettingsFromCloudIfStale(std::chrono::milliseconds(0));
    } catch (const std::exception& e) {
      qWarning() << "Settings refresh after a change failed:" << e.what();
    }
    co_return;
  }
  try {
    co_await hooks.syncOwner(ownerUid);
  } catch (const std::exception& e) {
    qWarning() << "Sync after an access change failed:" << e.what();
  }
  try {
    if (flags.signOutRequested) {
      co_await endAccess(*flags.signOutRequested);
    } else {
      co_await PermissionService::instance().reloadIfChanged();
    }
  } catch (const std::exception& e) {
    qWarning() << "Applying an access change failed:" << e.what();
  }
}
