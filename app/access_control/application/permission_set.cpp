/*
 * Keeps a hash set and an ordered list in step: insertion and removal touch both, and bulk inserts
 * go through the single insert, so a repeated name keeps its first position.
 */
#include "access_control/application/permission_set.h"

PermissionSet::PermissionSet(std::initializer_list<QString> names) {
  for (const QString& name : names) insert(name);
}

PermissionSet::PermissionSet(const QStringList& names) { insertAll(names); }

bool PermissionSet::insert(const QString& name) {
  if (members_.contains(name)) return false;
  members_.insert(name);
  order_.append(name);
  return true;
}

void PermissionSet::insertAll(const PermissionSet& other) { insertAll(other.order_); }

void PermissionSet::insertAll(const QStringList& names) {
  for (const QString& name : names) insert(name);
}

void PermissionSet::remove(const QString& name) {
  if (members_.remove(name)) order_.removeOne(name);
}
