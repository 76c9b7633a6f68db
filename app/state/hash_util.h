#pragma once
// Keeps the first value stored under a key; drops a position from a key's list of positions.

#include <QHash>
#include <QList>

template <class K, class V>
void insertFirst(QHash<K, V>& hash, const K& key, const V& value) {
  if (!hash.contains(key)) hash.insert(key, value);
}

template <class K>
void removePosition(QHash<K, QList<qsizetype>>& index, const K& key, qsizetype position) {
  auto found = index.find(key);
  if (found == index.end()) return;
  found->removeOne(position);
  if (found->isEmpty()) index.erase(found);
}
