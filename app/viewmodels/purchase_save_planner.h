#pragma once
// What the purchase form writes at its fixed moments: the line list built from the rows, the
// rule that skips a write that would change nothing, and the rows after the purchase changed
// elsewhere (unsaved rows kept, by line id).

#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/purchase.h"
#include "viewmodels/purchase_row.h"

namespace PurchaseSavePlanner {

// A row is written when its product is not blank and its quantity and rate are above 0.
bool rowCounts(const PurchaseRowUI& row);

// The lines to store, in row order: a row that counts gives its own line; one that does not
// keeps its stored live line unchanged, if any. Stored lines whose rows are gone drop out.
QList<PurchaseLine> plannedLines(const QList<PurchaseRowUI>& rows,
                                 const QList<PurchaseLine>& storedLines);
// The stored lines marked deleted, kept after the live ones.
QList<PurchaseLine> deletedLines(const QList<PurchaseLine>& storedLines);
QList<PurchaseLine> liveLines(const QList<PurchaseLine>& lines);
double paidSum(const QList<PurchaseLine>& lines);

bool sameInstant(const DateTime& a, const DateTime& b);
bool sameLine(const PurchaseLine& stored, const PurchaseLine& built);
bool sameLines(const QList<PurchaseLine>& stored, const QList<PurchaseLine>& built);
// Nothing to write: the reference's live lines equal the planned ones and its paid amount
// differs by less than 1e-6.
bool skipSave(const Purchase& reference, const QList<PurchaseLine>& planned, double paid);

// An unsaved row with a product typed keeps an emptied purchase alive.
bool anyUnsavedWithProduct(const QList<PurchaseRowUI>& rows);

// Whether leaving would lose typing: a row that is not written (rowCounts) holds texts
// other than its stored line's, or any text when it has none.
bool anyTypingNotKept(const QList<PurchaseRowUI>& rows, const QList<PurchaseLine>& storedLines);

// The rows after a reload: each live line in order takes the unsaved row with its id
// unchanged, else a row built from the line (unsaved lines open); unsaved rows no line claimed
// follow in their old order.
QList<PurchaseRowUI> mergeReloadedRows(const QList<PurchaseRowUI>& rows, const Purchase& purchase);

}  // namespace PurchaseSavePlanner
