#pragma once
// Turning a card's rows into the sale to store: the lines, the refusals that keep bad
// numbers out of the books, and the sale's tax fields. The card's own sale is never changed
// here; the save works on a copy so a refused save leaves nothing behind.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "models/item.h"
#include "models/sale.h"
#include "viewmodels/sale_row.h"

struct SaleLinesResult {
  QList<SaleLine> lines;
  // The message that stops the save; none when the lines may be stored.
  std::optional<QString> refusal;
  // True when no row had both a name and a quantity above 0 (a silent save says nothing).
  bool nothingToSave = false;
};

// One line per row with a name and a quantity above 0, in row order. Refuses a named row whose
// quantity reads below 0 or is not finite, and a saved row whose rate is not finite.
SaleLinesResult buildSaleLines(const QList<SaleRowValues>& rows, bool isLoan, const DateTime& date,
                               const QList<Item>& items, bool independentSales);

// A copy of `base` carrying the new lines, customer, date and tax fields. The owner's
// registration number is asked for only when the sale has tax and none of its own.
Sale saleForSave(const Sale& base, const QList<SaleLine>& lines, const QString& customerName,
                 const QString& phone, const DateTime& date,
                 const std::function<QString()>& ownerTaxRegistrationNumber);

// Lines of an unsaved sale shown on its receipt; never stored.
QList<SaleLine> previewLines(const QList<SaleRowValues>& rows, bool isLoan, const DateTime& date);
