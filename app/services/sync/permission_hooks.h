#pragma once
// The permission questions a sync run asks: reload after access rows arrived, and whether the
// signed-in staff user may touch stock rows.

#include <qcoro/qcorotask.h>
#include <QString>

class PermissionHooks {
 public:
  virtual ~PermissionHooks() = default;

  virtual QCoro::Task<> reloadIfChanged() = 0;
  virtual bool hasPermission(const QString& name) const = 0;
};
