#pragma once
// The ledger page's filters and the rules of its filter card and summary bar.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"

// What the page filters by. Dates are local midnights; texts are passed exactly as typed.
struct LedgerFilters {
  std::optional<DateTime> fromDate;
  std::optional<DateTime> toDate;
  QString itemText;
  QString partyText;
  std::optional<MovementType> typeFilter;

  // True when no criterion is set: the whole ledger is shown.
  bool isEmpty() const;
  friend bool operator==(const LedgerFilters&, const LedgerFilters&) = default;
};

// Local midnight of the value's local calendar day.
DateTime dateOnly(const DateTime& value);

struct DateRange {
  std::optional<DateTime> fromDate;
  std::optional<DateTime> toDate;
};
// Both dates cut to their day; none when both are set and the last day is before the first.
std::optional<DateRange> applyDateRange(const std::optional<DateTime>& fromDate,
                                        const std::optional<DateTime>& toDate);
inline const QString kToBeforeFromMessage =
    QStringLiteral("To date cannot be earlier than From date.");

bool isSameDay(const std::optional<DateTime>& a, const DateTime& b);
// Today to today.
bool isTodaySelected(const LedgerFilters& filters, const DateTime& today);
// The first of today's month to today.
bool isThisMonthSelected(const LedgerFilters& filters, const DateTime& today);
DateRange todayRange(const DateTime& today);
DateRange thisMonthRange(const DateTime& today);
// "Clear Filters" shows while a text, a date or a type is set, or in stock-report mode.
bool clearFiltersShown(const LedgerFilters& filters, bool stockReportMode);

// The summary bar: "Purchase" shows when the not-added amount is at least 0.0005 either way.
bool purchaseCardShown(const LedgerDisplaySummary& summary);
// All cards in one row from 760 wide, else two per row.
int summaryCardsPerRow(int width, int cardCount);
// (width − (cards per row − 1) × 8) / cards per row.
double summaryCardWidth(int width, int cardsPerRow);
// "+250.00" / "-250.00"; 0 counts as a gain.
QString profitText(double profit);
bool profitIsGain(double profit);
