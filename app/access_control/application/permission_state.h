#pragma once
// The published permissions of the signed-in user: immutable, compared by value so that
// listeners hear only real changes.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "access_control/application/permission_set.h"

struct PermissionState {
  bool isAuthenticated = false;
  bool isLoading = false;
  std::optional<QString> userId;
  PermissionSet permissions;
  PermissionSet moduleAccesses;
  qint64 version = 0;
  bool isOffline = false;
  bool isStale = false;
  std::optional<QString> error;

  static const PermissionState& signedOut();
  static PermissionState loading(const QString& userId, PermissionSet permissions,
                                 PermissionSet moduleAccesses);
  static PermissionState authenticated(const QString& userId, PermissionSet permissions,
                                       PermissionSet moduleAccesses, qint64 version,
                                       bool isOffline = false,
                                       std::optional<QString> error = std::nullopt);

  bool can(const QString& name) const { return permissions.contains(name); }
  bool canAny(const QStringList& names) const;
  bool canAll(const QStringList& names) const;
  QString toString() const;

  friend bool operator==(const PermissionState&, const PermissionState&) = default;
};

// The value holder the gates and the home screen listen to.
class PermissionStateNotifier : public QObject {
  Q_OBJECT

 public:
  const PermissionState& value() const { return value_; }
  // Replaces the value; notifies only when it differs.
  void setValue(PermissionState value);

 Q_SIGNALS:
  void changed();

 private:
  PermissionState value_ = PermissionState::signedOut();
};
