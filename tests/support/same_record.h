#pragma once
// Whole-record comparison for round-trip tests: `EXPECT_PRED_FORMAT2(sameRecord, actual,
// expected)`. On a difference it names each stored property whose value differs, from the
// records' JSON form, so a failure says which field came back wrong.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

namespace same_record_detail {
inline QString jsonText(const QJsonValue& value) {
  if (value.isUndefined()) return QStringLiteral("(absent)");
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}
}  // namespace same_record_detail

template <class T>
testing::AssertionResult sameRecord(const char* actualText, const char* expectedText,
                                    const T& actual, const T& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const QJsonObject a = T::schema().toJsonObject(actual);
  const QJsonObject e = T::schema().toJsonObject(expected);
  QStringList names = a.keys();
  for (const QString& name : e.keys()) {
    if (!a.contains(name)) names.append(name);
  }
  QStringList lines;
  for (const QString& name : names) {
    if (a.value(name) == e.value(name)) continue;
    lines.append(QStringLiteral("  %1: %2, expected %3")
                     .arg(name, same_record_detail::jsonText(a.value(name)),
                          same_record_detail::jsonText(e.value(name))));
  }
  if (lines.isEmpty()) lines.append(QStringLiteral("  (a field that is not stored differs)"));
  return testing::AssertionFailure() << actualText << " differs from " << expectedText << ":\n"
                                     << lines.join(QLatin1Char('\n')).toStdString();
}
