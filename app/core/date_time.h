#pragma once
// An instant to the microsecond with a UTC/local flag. QDateTime holds only milliseconds,
// while stored and cloud times keep microseconds.

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <compare>
#include <optional>

class DateTime {
 public:
  // 1 January 1970 00:00 UTC, as a UTC value.
  DateTime() = default;

  static DateTime fromMicrosSinceEpoch(qint64 micros, bool utc = false);
  static DateTime fromQDateTime(const QDateTime& value);
  // A wall-clock time in the current local time zone.
  static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
  static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0, int microsecond = 0);
  // The current time, local.
  static DateTime now();
  // Record default for "now": the epoch while records are rebuilt from storage, so that
  // reading never consults the clock.
  static DateTime defaultNow();
  // The store's null date-time: 1 January 1970 00:00 UTC as a local time.
  static DateTime storeNull();

  qint64 microsecondsSinceEpoch() const { return micros_; }
  qint64 millisecondsSinceEpoch() const;
  bool isUtc() const { return utc_; }
  DateTime toUtc() const { return fromMicrosSinceEpoch(micros_, true); }
  DateTime toLocal() const { return fromMicrosSinceEpoch(micros_, false); }

  // Calendar fields in this value's own zone (UTC or local).
  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int millisecond() const;
  int microsecond() const;
  // 1 = Monday … 7 = Sunday.
  int weekday() const;
  QDate date() const;
  QTime time() const;
  // Midnight of this value's calendar day, in its own zone.
  DateTime startOfDay() const;

  DateTime addMicroseconds(qint64 micros) const {
    return fromMicrosSinceEpoch(micros_ + micros, utc_);
  }
  DateTime addMilliseconds(qint64 ms) const { return addMicroseconds(ms * 1000); }
  DateTime addSeconds(qint64 s) const { return addMicroseconds(s * 1000000); }
  DateTime addDays(int days) const;  // calendar days in its own zone
  qint64 microsecondsTo(const DateTime& other) const { return other.micros_ - micros_; }

  // Millisecond precision; for display and calendar arithmetic.
  QDateTime toQDateTime() const;

  // UTC text "YYYY-MM-DDTHH:MM:SS.mmm[uuu]Z"; the microsecond digits only when not zero.
  QString toCloudText() const;
  // ISO-8601 in its own zone: local without a designator, UTC with "Z".
  QString toIso8601() const;
  // Lenient reader: a date alone is local midnight; "Z" or an offset (+hh, +hhmm, +hh:mm)
  // gives that instant; no zone is local time; anything else is absent.
  static std::optional<DateTime> parse(const QString& text);

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.micros_ == b.micros_; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a.micros_ <=> b.micros_;
  }

 private:
  DateTime(qint64 micros, bool utc) : micros_(micros), utc_(utc) {}
  QDateTime wholeMillis() const;

  qint64 micros_ = 0;
  bool utc_ = true;
};

Q_DECLARE_METATYPE(DateTime)
