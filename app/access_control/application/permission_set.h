#pragma once
// A set of permission names that remembers insertion order: lists built from it come out in
// catalogue order, while membership stays a hash lookup.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <initializer_list>

class PermissionSet {
 public:
  PermissionSet() = default;
  PermissionSet(std::initializer_list<QString> names);
  explicit PermissionSet(const QStringList& names);

  bool contains(const QString& name) const { return members_.contains(name); }
  bool isEmpty() const { return order_.isEmpty(); }
  qsizetype size() const { return order_.size(); }
  // Adds at the end unless already present; answers whether it was added.
  bool insert(const QString& name);
  void insertAll(const PermissionSet& other);
  void insertAll(const QStringList& names);
  void remove(const QString& name);
  const QStringList& toList() const { return order_; }
  QStringList::const_iterator begin() const { return order_.begin(); }
  QStringList::const_iterator end() const { return order_.end(); }

  // Equal members; order does not matter.
  friend bool operator==(const PermissionSet& a, const PermissionSet& b) {
    return a.members_ == b.members_;
  }

 private:
  QStringList order_;
  QSet<QString> members_;
};
