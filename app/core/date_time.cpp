#include "core/date_time.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

#include "core/id.h"

namespace {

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

DateTime DateTime::fromQDateTime(const QDateTime& value) {
  return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC);
}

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

DateTime DateTime::startOfDay() const {
  const QDate d = date();
  return fromParts(utc_, d.year(), d.month(), d.day(), 0, 0, 0, 0, 0);
}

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
  if (u.microsecond() != 0) text += pad(u.microsecond(), 3);
  return text + QLatin1Char('Z');
}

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

std::optional<DateTime> DateTime::parse(const QString& text) {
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
  if (m.captured(4).isEmpty()) return local(year, month, day);

  const int hour = m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Fractions beyond microseconds are cut, not rounded.
  const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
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
    offsetMinutes = (oh * 60 + om) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  const DateTime asUtc = utc(year, month, day, hour, minute, second, 0, 0);
  return fromMicrosSinceEpoch(
      asUtc.microsecondsSinceEpoch() + fractionMicros - offsetMinutes * 60 * 1000000, true);
}
