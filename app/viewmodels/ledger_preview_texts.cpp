/*
 * Builds the count and filter line for the movement preview and for the stock preview. Each
 * summary collects its parts in a list, starting with a fixed first part and adding one for each
 * criterion that is set, then joins them. Criteria that are unset leave no gap or stray separator.
 * The two summaries share the date and text helpers but use different separators, arrows and marks
 * for a missing date.
 */
#include "viewmodels/ledger_preview_texts.h"

#include <QStringList>

#include "core/config.h"

namespace {
QString dateOr(const std::optional<DateTime>& date, const QString& missing) {
  return date ? formatDate(*date) : missing;
}
// An empty text counts as no filter, the same as an absent one.
bool isSet(const std::optional<QString>& text) { return text && !text->isEmpty(); }
}  // namespace

QString ledgerPreviewCount(qsizetype rows) {
  // Just 1 takes the singular, so an empty report reads "0 movements".
  return QStringLiteral("%1 %2").arg(rows).arg(rows == 1 ? QStringLiteral("movement")
                                                         : QStringLiteral("movements"));
}

QString stockReportPreviewCount(qsizetype rows) {
  return QStringLiteral("%1 %2").arg(rows).arg(rows == 1 ? QStringLiteral("item")
                                                         : QStringLiteral("items"));
}

QString ledgerPreviewFilterSummary(LedgerViewMode mode, std::optional<MovementType> typeFilter,
                                   const std::optional<QString>& itemFilter,
                                   const std::optional<QString>& partyFilter,
                                   const std::optional<DateTime>& fromDate,
                                   const std::optional<DateTime>& toDate) {
  // The mode is always present, so the joined line is never empty even without filters.
  QStringList parts{mode == LedgerViewMode::summary ? QStringLiteral("Summary")
                                                    : QStringLiteral("Detail")};
  if (typeFilter) {
    // Any type other than inwards is shown as "Sales".
    parts << (*typeFilter == MovementType::inwards ? QStringLiteral("Purchases")
                                                   : QStringLiteral("Sales"));
  }
  // The typed text is appended rather than passed through arg(), so a "%1" in it stays as typed.
  if (isSet(itemFilter)) parts << QStringLiteral("Item: ") + *itemFilter;
  if (isSet(partyFilter)) parts << QStringLiteral("Party: ") + *partyFilter;
  if (fromDate || toDate) {
    // One set date is enough to show the range; the open side gets the mark, as in "… →
    // 2024-03-07".
    const QString missing = QStringLiteral("…");
    parts << dateOr(fromDate, missing) + QStringLiteral(" → ") + dateOr(toDate, missing);
  }
  return parts.join(QStringLiteral("  •  "));
}

QString stockReportPreviewFilterSummary(const std::optional<QString>& itemFilter,
                                        const std::optional<DateTime>& fromDate,
                                        const std::optional<DateTime>& toDate) {
  QStringList parts{QStringLiteral("Items")};
  if (isSet(itemFilter)) parts << QStringLiteral("Item: ") + *itemFilter;
  if (fromDate || toDate) {
    // Here the open side is three plain dots, and the arrow and separators are plain ASCII too.
    const QString missing = QStringLiteral("...");
    parts << dateOr(fromDate, missing) + QStringLiteral(" -> ") + dateOr(toDate, missing);
  }
  return parts.join(QStringLiteral("  |  "));
}
