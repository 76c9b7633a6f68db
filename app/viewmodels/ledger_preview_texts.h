#pragma once
// The strip under the title of the two report previews: the row count and the filters.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_movement.h"
#include "models/ledger_view_mode.h"

// "1 movement" / "3 movements".
QString ledgerPreviewCount(qsizetype rows);
// "1 item" / "3 items".
QString stockReportPreviewCount(qsizetype rows);

// "Detail  •  Purchases  •  Item: x  •  Party: y  •  2024-03-01 → …".
QString ledgerPreviewFilterSummary(LedgerViewMode mode, std::optional<MovementType> typeFilter,
                                   const std::optional<QString>& itemFilter,
                                   const std::optional<QString>& partyFilter,
                                   const std::optional<DateTime>& fromDate,
                                   const std::optional<DateTime>& toDate);
// "Items  |  Item: x  |  2024-03-01 -> 2024-03-07".
QString stockReportPreviewFilterSummary(const std::optional<QString>& itemFilter,
                                        const std::optional<DateTime>& fromDate,
                                        const std::optional<DateTime>& toDate);
