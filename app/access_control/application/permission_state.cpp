/*
 * Builds permission snapshots and hands them to listeners. The factories fill a PermissionState,
 * the queries read its permission set, and the notifier compares a new snapshot with the held one
 * before it signals.
 */
#include "access_control/application/permission_state.h"

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

const PermissionState& PermissionState::signedOut() {
  static const PermissionState state;
  return state;
}

PermissionState PermissionState::loading(const QString& userId, PermissionSet permissions,
                                         PermissionSet moduleAccesses) {
  // Fields left out keep the header's defaults, so version is 0 and error is empty, while the
  // permissions passed in already answer can().
  return PermissionState{.isAuthenticated = true,
                         .isLoading = true,
                         .userId = userId,
                         .permissions = std::move(permissions),
                         .moduleAccesses = std::move(moduleAccesses)};
}

PermissionState PermissionState::authenticated(const QString& userId, PermissionSet permissions,
                                               PermissionSet moduleAccesses, qint64 version,
                                               bool isOffline, std::optional<QString> error) {
  return PermissionState{.isAuthenticated = true,
                         .userId = userId,
                         .permissions = std::move(permissions),
                         .moduleAccesses = std::move(moduleAccesses),
                         .version = version,
                         .isOffline = isOffline,
                         .error = std::move(error)};
}

// An empty list gives false, the opposite of canAll, where no name can fail and the answer is
// true.
bool PermissionState::canAny(const QStringList& names) const {
  for (const QString& name : names) {
    if (can(name)) return true;
  }
  return false;
}

bool PermissionState::canAll(const QStringList& names) const {
  for (const QString& name : names) {
    if (!can(name)) return false;
  }
  return true;
}

QString PermissionState::toString() const {
  return QStringLiteral("PermissionState(isAuthenticated: ") + boolText(isAuthenticated) +
         QStringLiteral(", isLoading: ") + boolText(isLoading) + QStringLiteral(", userId: ") +
         userId.value_or(QStringLiteral("null")) + QStringLiteral(", permissions: ") +
         QString::number(permissions.size()) + QStringLiteral(", version: ") +
         QString::number(version) + QStringLiteral(", moduleAccesses: ") +
         QString::number(moduleAccesses.size()) + QStringLiteral(", isOffline: ") +
         boolText(isOffline) + QStringLiteral(", isStale: ") + boolText(isStale) +
         QStringLiteral(", error: ") + error.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

void PermissionStateNotifier::setValue(PermissionState value) {
  // The defaulted comparison covers each field, but the sets compare by membership alone: a value
  // whose permissions differ only in order is dropped, and the old order stays.
  if (value == value_) return;
  // Stored before the signal, so a directly connected slot that reads value() gets the new state.
  value_ = std::move(value);
  Q_EMIT changed();
}
