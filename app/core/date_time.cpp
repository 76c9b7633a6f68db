/*
 * Turns a signed count of microseconds since 1970 into calendar fields and text, and back.
 * Calendar work goes through QDateTime, which holds milliseconds, so the digits below that are
 * split off by floor division and added again afterwards. The UTC flag only chooses the zone in
 * which fields are read and written; it does not change the instant. parse() tries a hand-written
 * reader for zoned text first and then a general pattern.
 */
#include "core/date_time.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

#include "core/id.h"

namespace {

// Rounds toward minus infinity, where C++ division rounds toward zero, so floorMod() stays within
// 0 to b - 1 for a positive b. For -1 and 1000 the quotient is -1 and the remainder 999: one
// microsecond before 1970 reads as 23:59:59.999 plus 999 microseconds in UTC.
qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

QString pad(qint64 value, int width) {
  return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

}  // namespace

DateTime DateTime::fromMicrosSinceEpoch(qint64 micros, bool utc) { return DateTime(micros, utc); }

// Only a time spec of Qt::UTC sets the flag; a value with another offset or zone keeps its instant
// but reads as local.
DateTime DateTime::fromQDateTime(const QDateTime& value) {
  return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC);
}

// The microseconds are added after the conversion because QTime has no field for them.
static DateTime fromParts(bool utc, int year, int month, int day, int hour, int minute, int second,
                          int millisecond, int microsecond) {
  const QDateTime base(QDate(year, month, day), QTime(hour, minute, second, millisecond),
                       utc ? Qt::UTC : Qt::LocalTime);
  return DateTime::fromMicrosSinceEpoch(base.toMSecsSinceEpoch() * 1000 + microsecond, utc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
  return fromParts(false, year, month, day, hour, minute, second, millisecond, microsecond);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
  return fromParts(true, year, month, day, hour, minute, second, millisecond, microsecond);
}

DateTime DateTime::now() {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return DateTime(static_cast<qint64>(micros), false);
}

DateTime DateTime::defaultNow() { return recordDefaultsSuppressed() ? storeNull() : now(); }

DateTime DateTime::storeNull() { return DateTime(0, false); }

qint64 DateTime::millisecondsSinceEpoch() const { return floorDiv(micros_, 1000); }

// Each field getter makes this conversion anew, so code that needs several fields should take them
// from one result, as the text writers below do.
QDateTime DateTime::wholeMillis() const {
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), utc_ ? Qt::UTC : Qt::LocalTime);
}

int DateTime::year() const { return wholeMillis().date().year(); }
int DateTime::month() const { return wholeMillis().date().month(); }
int DateTime::day() const { return wholeMillis().date().day(); }
int DateTime::hour() const { return wholeMillis().time().hour(); }
int DateTime::minute() const { return wholeMillis().time().minute(); }
int DateTime::second() const { return wholeMillis().time().second(); }
int DateTime::millisecond() const { return wholeMillis().time().msec(); }
int DateTime::microsecond() const { return static_cast<int>(floorMod(micros_, 1000)); }
int DateTime::weekday() const { return wholeMillis().date().dayOfWeek(); }
QDate DateTime::date() const { return wholeMillis().date(); }
QTime DateTime::time() const { return wholeMillis().time(); }

// Midnight is rebuilt from the date, not reached by subtracting hours, because a local day can
// last 23 or 25 hours.
DateTime DateTime::startOfDay() const {
  const QDate d = date();
  return fromParts(utc_, d.year(), d.month(), d.day(), 0, 0, 0, 0, 0);
}

// QDateTime steps the calendar, so a local time keeps its wall-clock hour across a clock change
// where that hour exists; adding 24 hours would shift it. The microseconds are lost in
// wholeMillis() and put back here.
DateTime DateTime::addDays(int days) const {
  const QDateTime moved = wholeMillis().addDays(days);
  return DateTime(moved.toMSecsSinceEpoch() * 1000 + microsecond(), utc_);
}

QDateTime DateTime::toQDateTime() const { return wholeMillis(); }

QString DateTime::toCloudText() const {
  const DateTime u = toUtc();
  const QDateTime q = u.wholeMillis();
  const QDate d = q.date();
  const QTime t = q.time();
  QString text = pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') +
                 pad(d.day(), 2) + QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') +
                 pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2) + QLatin1Char('.') +
                 pad(t.msec(), 3);
  // The padding keeps the place value: 791 milliseconds and 54 microseconds give ".791054", while
  // 0 microseconds leave ".791".
  if (u.microsecond() != 0) text += pad(u.microsecond(), 3);
  return text + QLatin1Char('Z');
}

// Local text carries no offset, so parse() gives back the same instant only in the same time zone,
// and an hour repeated by a clock change is ambiguous.
QString DateTime::toIso8601() const {
  const QDateTime q = wholeMillis();
  const QDate d = q.date();
  const QTime t = q.time();
  QString text = pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') +
                 pad(d.day(), 2) + QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') +
                 pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2) + QLatin1Char('.') +
                 pad(t.msec(), 3);
  if (microsecond() != 0) text += pad(microsecond(), 3);
  if (utc_) text += QLatin1Char('Z');
  return text;
}

namespace {

// Returns -1 as soon as a character is not an ASCII digit. The caller must ensure that the range
// lies within the text.
int digitsAt(const QString& text, qsizetype at, qsizetype count) {
  int value = 0;
  for (qsizetype i = at; i < at + count; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The form every cloud row and stored text uses, "2026-12-15T02:34:39.791054+00:00" (or with
// "Z", or without a fraction), read by hand: it is read for every time of every pulled row, and
// the general pattern below costs several times more. Nothing when the text has another form.
std::optional<DateTime> parseZonedTime(const QString& text) {
  const qsizetype n = text.size();
  // Date and time take 19 characters and the shortest zone one more. The length test comes first,
  // so the fixed positions read here and below exist.
  if (n < 20 || text.at(4) != u'-' || text.at(7) != u'-' ||
      (text.at(10) != u'T' && text.at(10) != u't' && text.at(10) != u' ') || text.at(13) != u':' ||
      text.at(16) != u':') {
    return std::nullopt;
  }
  const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  qsizetype at = 19;
  qint64 fractionMicros = 0;
  if (at < n && (text.at(at) == u'.' || text.at(at) == u',')) {
    ++at;
    int digits = 0;
    for (; at < n && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at, ++digits) {
      // Fractions beyond microseconds are cut, not rounded.
      if (digits < 6) fractionMicros = fractionMicros * 10 + (text.at(at).unicode() - u'0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to microseconds: ".5" was read as 5 and becomes 500000.
    for (; digits < 6; ++digits) fractionMicros *= 10;
  }
  qint64 offsetMinutes = 0;
  // The zone must end the text exactly, and the length tests also guard the reads after them. Text
  // without a zone is refused here and left to the pattern.
  if (at + 1 == n && (text.at(at) == u'Z' || text.at(at) == u'z')) {
    // UTC
  } else if (at + 6 == n && (text.at(at) == u'+' || text.at(at) == u'-') &&
             text.at(at + 3) == u':') {
    const int oh = digitsAt(text, at + 1, 2), om = digitsAt(text, at + 4, 2);
    if (oh < 0 || om < 0 || om > 59) return std::nullopt;
    offsetMinutes = (oh * 60 + om) * (text.at(at) == u'-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  constexpr qint64 kUnixEpochJulianDay = 2440588;
  // The offset is subtracted because the written time is UTC plus the offset: 02:34 at +05:30 has
  // 330 offset minutes and becomes 21:04 UTC on the day before.
  const qint64 seconds = (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + hour * 3600 +
                         minute * 60 + second - offsetMinutes * 60;
  return DateTime::fromMicrosSinceEpoch(seconds * 1000000 + fractionMicros, true);
}

}  // namespace

// Whatever the fast reader refuses is tried again with the pattern, which also takes outer blanks,
// signed or longer years, and times that stop after the hour or minute.
std::optional<DateTime> DateTime::parse(const QString& text) {
  if (auto zoned = parseZonedTime(text)) return zoned;
  static const QRegularExpression pattern(QStringLiteral(
      R"(^\s*([+-]?\d{4,6})-(\d\d)-(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(\s*(?:([zZ])|([+-])(\d\d)(?::?(\d\d))?)?)?\s*$)"));
  const auto m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;

  const int year = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int day = m.captured(3).toInt();
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  // The pattern allows a zone only after a time, so a date alone has no zone that could be ignored
  // here.
  if (m.captured(4).isEmpty()) return local(year, month, day);

  const int hour = m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Fractions beyond microseconds are cut, not rounded.
  const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
  // The text has six digits by now: a fraction of "5" became "500000" and a missing one "000000".
  const qint64 fractionMicros = fraction.toLongLong();

  const bool zulu = !m.captured(8).isEmpty();
  const bool offset = !m.captured(9).isEmpty();
  if (!zulu && !offset) {
    return local(year, month, day, hour, minute, second, 0, 0).addMicroseconds(fractionMicros);
  }
  qint64 offsetMinutes = 0;
  if (offset) {
    const int oh = m.captured(10).toInt();
    const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
    if (om > 59) return std::nullopt;
    // Missing offset minutes count as 0, so "+05" gives 300 and "-0330" gives -210.
    offsetMinutes = (oh * 60 + om) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  const DateTime asUtc = utc(year, month, day, hour, minute, second, 0, 0);
  // The result is flagged UTC for "Z" and offsets alike; the offset written in the text is not
  // kept.
  return fromMicrosSinceEpoch(
      asUtc.microsecondsSinceEpoch() + fractionMicros - offsetMinutes * 60 * 1000000, true);
}
