#pragma once
// Reading a kind's own cloud rows: typed access to the values of one row, where a
// value of the wrong JSON type fails with an error naming the kind, the key and the row.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "core/errors.h"

// A cloud row that cannot become a record. The sync layer skips such a row and goes on, so the
// message names everything needed to find it again.
class CloudRowError : public AppError {
 public:
  CloudRowError(const QString& kind, const QString& key, const QString& rowId,
                const QString& problem);
  const QString& kind() const { return kind_; }
  const QString& key() const { return key_; }
  const QString& rowId() const { return rowId_; }

 private:
  QString kind_;
  QString key_;
  QString rowId_;
};

// The time a row without a readable change time is given: older than anything the app wrote,
// so such a row never wins a newer-wins merge against a real edit. The other cloud row readers
// use the same instant.
DateTime cloudRowOldestTime();

// Writes a time as the cloud's UTC text, or null.
QJsonValue cloudTimeValue(const std::optional<DateTime>& time);
QJsonValue cloudTextValue(const std::optional<QString>& text);

class CloudRowReader {
 public:
  CloudRowReader(QString kind, const QJsonObject& row, const QString& idKey);

  // The row's key text, or a stand-in for the error messages when it has none.
  const QString& rowId() const { return rowId_; }
  [[noreturn]] void fail(const QString& key, const QString& problem) const;

  QString requiredText(const QString& key) const;
  QString text(const QString& key, const QString& fallback) const;
  std::optional<QString> optionalText(const QString& key) const;
  bool boolean(const QString& key, bool fallback) const;
  double requiredNumber(const QString& key) const;
  double number(const QString& key, double fallback) const;
  // Any number, the fraction dropped toward zero.
  qint64 truncatedInteger(const QString& key, qint64 fallback) const;
  // A number without a fraction.
  qint64 requiredWholeNumber(const QString& key) const;
  qint64 wholeNumber(const QString& key, qint64 fallback) const;
  QStringList textList(const QString& key) const;
  // A date or date-time text; missing, null or unreadable give none, another JSON type fails.
  std::optional<DateTime> dateTime(const QString& key) const;
  // A change time: missing, null or unreadable give cloudRowOldestTime().
  DateTime changeTime(const QString& key) const;

 private:
  // The value under `key`, or nothing when it is missing or null.
  std::optional<QJsonValue> present(const QString& key) const;
  [[noreturn]] void wrongType(const QString& key, const QString& expected,
                              const QJsonValue& value) const;

  QString kind_;
  QJsonObject row_;
  QString rowId_;
};
