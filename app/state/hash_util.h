#pragma once
// Keeps the first value stored under a key.

#include <QHash>

template <class K, class V>
void insertFirst(QHash<K, V>& hash, const K& key, const V& value) {
  if (!hash.contains(key)) hash.insert(key, value);
}
