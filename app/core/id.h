#pragma once
// Record keys and the defaults that record constructors draw.

#include <QString>

// A new record key: a random version-4 UUID in canonical lower-case text form.
QString newId();

// The default of a record's business key: a new key, except while a record is being rebuilt
// from storage, where nothing may be drawn (the stored value is assigned right after).
QString defaultKey();

// True while record defaults that draw keys or read the clock are suppressed.
bool recordDefaultsSuppressed();

// Suppresses (or, nested inside a suppressed scope, re-allows) those defaults for its lifetime.
class RecordDefaultsScope {
 public:
  explicit RecordDefaultsScope(bool suppressed);
  ~RecordDefaultsScope();
  RecordDefaultsScope(const RecordDefaultsScope&) = delete;
  RecordDefaultsScope& operator=(const RecordDefaultsScope&) = delete;

 private:
  bool previous_;
};
