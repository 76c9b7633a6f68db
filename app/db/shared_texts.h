#pragma once
// Texts that repeat across the rows of a large read (item names, categories, customer and
// batch keys) are held once instead of once per row: while a SharedTexts scope is open on a
// thread, each text or key read there is looked up in a table of recent ones, and an equal one
// is handed out again. QString shares its characters and copies them on the first write, so a
// change to one record's text never reaches another record.

#include <QByteArrayView>
#include <QString>
#include <QUtf8StringView>
#include <functional>

namespace db {

class SharedTexts {
 public:
  // Opens the table on this thread for the scope's lifetime; an inner scope uses the outer one.
  SharedTexts();
  ~SharedTexts();
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;

 private:
  bool opened_ = false;
};

// The text of these UTF-8 bytes, shared with an equal one read before in an open scope;
// `known`, when not null, already holds that text and is used instead of a new copy.
QString sharedText(QUtf8StringView utf8, const QString& known = QString());
// The text of the key kept as `bytes`, made by `makeText` unless an equal key was read before
// in an open scope.
QString sharedKeyText(QByteArrayView bytes, const std::function<QString()>& makeText);

}  // namespace db
