/*
 * Turns the filter inputs into the answers the filter card and summary bar need. Dates are
 * compared as local calendar days, so the range check, the preset tests and the preset ranges
 * agree whatever time of day a value carries. The other functions work out card layout and the
 * signed profit text from plain numbers and keep no state.
 */
#include "viewmodels/ledger_filters.h"

#include <cmath>

bool LedgerFilters::isEmpty() const {
  return !fromDate && !toDate && itemText.isEmpty() && partyText.isEmpty() && !typeFilter;
}

DateTime dateOnly(const DateTime& value) {
  const QDate day = value.toLocal().date();
  return DateTime::local(day.year(), day.month(), day.day());
}

std::optional<DateRange> applyDateRange(const std::optional<DateTime>& fromDate,
                                        const std::optional<DateTime>& toDate) {
  DateRange range;
  // Both ends are cut to their day before they are compared, so From 18:00 and To 09:00 on one day
  // is a valid one-day range.
  if (fromDate) range.fromDate = dateOnly(*fromDate);
  if (toDate) range.toDate = dateOnly(*toDate);
  if (range.fromDate && range.toDate && *range.toDate < *range.fromDate) return std::nullopt;
  return range;
}

bool isSameDay(const std::optional<DateTime>& a, const DateTime& b) {
  // An unset date matches no day, so a half-open range never counts as a preset.
  return a && a->toLocal().date() == b.toLocal().date();
}

bool isTodaySelected(const LedgerFilters& filters, const DateTime& today) {
  return isSameDay(filters.fromDate, today) && isSameDay(filters.toDate, today);
}

bool isThisMonthSelected(const LedgerFilters& filters, const DateTime& today) {
  const QDate day = today.toLocal().date();
  // On the 1st this equals today, so both presets read as selected.
  const DateTime first = DateTime::local(day.year(), day.month(), 1);
  return isSameDay(filters.fromDate, first) && isSameDay(filters.toDate, today);
}

DateRange todayRange(const DateTime& today) { return {dateOnly(today), dateOnly(today)}; }

DateRange thisMonthRange(const DateTime& today) {
  const QDate day = today.toLocal().date();
  return {DateTime::local(day.year(), day.month(), 1), dateOnly(today)};
}

bool clearFiltersShown(const LedgerFilters& filters, bool stockReportMode) {
  return stockReportMode || !filters.isEmpty();
}

bool purchaseCardShown(const LedgerDisplaySummary& summary) {
  return summary.hasPurchasesKeptOut();
}

int summaryCardsPerRow(int width, int cardCount) { return width >= 760 ? cardCount : 2; }

double summaryCardWidth(int width, int cardsPerRow) {
  // Four cards at 760 wide have three gaps of 8: (760 - 24) / 4 = 184. cardsPerRow must be at
  // least 1.
  return (width - (cardsPerRow - 1) * 8.0) / cardsPerRow;
}

bool profitIsGain(double profit) { return profit >= 0; }

QString profitText(double profit) {
  // The sign is written by hand, so the number goes in without its own: -250 gives "-250.00", not
  // "--250.00".
  return (profitIsGain(profit) ? QStringLiteral("+") : QStringLiteral("-")) +
         QString::number(std::fabs(profit), 'f', 2);
}
