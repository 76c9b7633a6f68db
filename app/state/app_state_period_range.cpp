// The dashboard's periods as date ranges. Steps are calendar days, so a clock change neither
// moves a boundary nor loses a day.
#include "state/app_state.h"

std::optional<PeriodRange> AppState::_getDateRangeForFilter(const QString& periodKey) const {
  const DateTime today = now().toLocal().startOfDay();
  const DateTime tomorrow = today.addDays(1);
  const DateTime monday = today.addDays(1 - today.date().dayOfWeek());
  const DateTime firstOfMonth = DateTime::local(today.year(), today.month(), 1);
  if (periodKey == QLatin1String("today")) return PeriodRange{today, tomorrow};
  if (periodKey == QLatin1String("this_week")) return PeriodRange{monday, tomorrow};
  if (periodKey == QLatin1String("last_week")) return PeriodRange{monday.addDays(-7), monday};
  if (periodKey == QLatin1String("this_month")) return PeriodRange{firstOfMonth, tomorrow};
  if (periodKey == QLatin1String("last_month")) {
    const QDate previous = firstOfMonth.date().addMonths(-1);
    return PeriodRange{DateTime::local(previous.year(), previous.month(), 1), firstOfMonth};
  }
  if (periodKey == QLatin1String("this_year")) {
    return PeriodRange{DateTime::local(today.year(), 1, 1), tomorrow};
  }
  return std::nullopt;
}

bool AppState::_isDateInRange(const DateTime& date, const DateTime& start, const DateTime& end) {
  // Start inclusive, end exclusive: a moment just before midnight belongs to its own day.
  return !(date < start) && date < end;
}
