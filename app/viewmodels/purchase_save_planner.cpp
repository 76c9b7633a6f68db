/*
 * Decides what a save of the purchase form writes and what the form shows after a reload. Rows
 * pass through plannedLines to become the new line list, and skipSave compares that list with the
 * live lines of the reference purchase to avoid a write without effect. Rows that do not count
 * never overwrite their stored line, and anyTypingNotKept reports the text that would be lost that
 * way. Rows and lines are matched by line id throughout, and the functions hold no state between
 * calls.
 */
#include "viewmodels/purchase_save_planner.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace PurchaseSavePlanner {

namespace {
// Absorbs floating-point noise, such as 0.1 + 0.2 against 0.3. A NaN on either side compares as
// different, which leads to a write rather than a skipped one.
bool near(double a, double b) { return std::abs(a - b) < 1e-6; }
}  // namespace

bool rowCounts(const PurchaseRowUI& row) {
  const double qty = row.quantity();
  const double rate = row.rate();
  return !row.productText.trimmed().isEmpty() && std::isfinite(qty) && qty > 0 &&
         std::isfinite(rate) && rate > 0;
}

QList<PurchaseLine> plannedLines(const QList<PurchaseRowUI>& rows,
                                 const QList<PurchaseLine>& storedLines) {
  // The pointers refer into storedLines, which must stay unchanged while the map is in use. If two
  // live lines share an id, the later one wins.
  QHash<QString, const PurchaseLine*> stored;
  for (const PurchaseLine& line : storedLines) {
    if (!line.deleted) stored.insert(line.lineId, &line);
  }
  QList<PurchaseLine> lines;
  for (const PurchaseRowUI& row : rows) {
    if (rowCounts(row)) {
      lines.append(purchaseLineFromRow(row));
    } else if (const PurchaseLine* kept = stored.value(row.lineId)) {
      lines.append(*kept);
    }
  }
  return lines;
}

QList<PurchaseLine> deletedLines(const QList<PurchaseLine>& storedLines) {
  QList<PurchaseLine> result;
  for (const PurchaseLine& line : storedLines) {
    if (line.deleted) result.append(line);
  }
  return result;
}

QList<PurchaseLine> liveLines(const QList<PurchaseLine>& lines) {
  QList<PurchaseLine> result;
  for (const PurchaseLine& line : lines) {
    if (!line.deleted) result.append(line);
  }
  return result;
}

double paidSum(const QList<PurchaseLine>& lines) {
  double sum = 0;
  for (const PurchaseLine& line : lines) sum += line.paidAmount;
  return sum;
}

bool sameInstant(const DateTime& a, const DateTime& b) {
  return a.toUtc().microsecondsSinceEpoch() == b.toUtc().microsecondsSinceEpoch();
}

// The stored side folds syncedToInventory into addToInventory because purchaseRowFromLine does so.
// Otherwise a line stored as synced but not added would look changed each time it was loaded.
bool sameLine(const PurchaseLine& stored, const PurchaseLine& built) {
  return stored.lineId == built.lineId && stored.product == built.product &&
         stored.category == built.category && near(stored.quantity, built.quantity) &&
         near(stored.price, built.price) && near(stored.salePrice, built.salePrice) &&
         near(stored.paidAmount, built.paidAmount) &&
         (stored.addToInventory || stored.syncedToInventory) == built.addToInventory &&
         stored.isSaved == built.isSaved && stored.syncedToInventory == built.syncedToInventory &&
         sameInstant(stored.dateTime, built.dateTime);
}

// Compared position by position, so the same lines in another order count as a change.
bool sameLines(const QList<PurchaseLine>& stored, const QList<PurchaseLine>& built) {
  if (stored.size() != built.size()) return false;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    if (!sameLine(stored[i], built[i])) return false;
  }
  return true;
}

// Deleted lines are left out of the reference because plannedLines never returns them; counting
// them would make the sizes differ and force a write.
bool skipSave(const Purchase& reference, const QList<PurchaseLine>& planned, double paid) {
  return sameLines(liveLines(reference.lines), planned) && near(reference.paidAmount, paid);
}

bool anyUnsavedWithProduct(const QList<PurchaseRowUI>& rows) {
  for (const PurchaseRowUI& row : rows) {
    if (!row.isSaved && !row.productText.trimmed().isEmpty()) return true;
  }
  return false;
}

namespace {

// The five texts a person types into a row.
QStringList typedTexts(const PurchaseRowUI& row) {
  return {row.productText.trimmed(), row.qtyText.trimmed(), row.rateText.trimmed(),
          row.payText.trimmed(), row.salePriceText.trimmed()};
}

}  // namespace

bool anyTypingNotKept(const QList<PurchaseRowUI>& rows, const QList<PurchaseLine>& storedLines) {
  for (const PurchaseRowUI& row : rows) {
    if (rowCounts(row)) continue;
    const QStringList typed = typedTexts(row);
    const PurchaseLine* stored = nullptr;
    for (const PurchaseLine& line : storedLines) {
      // The search runs on after a match, so with duplicate ids the last live line wins, just as
      // in plannedLines.
      if (!line.deleted && line.lineId == row.lineId) stored = &line;
    }
    if (stored) {
      // Its stored line is kept as it was: only texts that differ from it are lost.
      if (typed != typedTexts(purchaseRowFromLine(*stored, false))) return true;
    } else if (!typed.join(QString()).isEmpty()) {
      return true;
    }
  }
  return false;
}

// Take saved row A, unsaved rows B and C, and a purchase that now has live lines B and D. The
// result is B as typed, D built from its line, then C; A is dropped because its line is gone. An
// unsaved row whose line was deleted elsewhere also stays, since no live line claims it.
QList<PurchaseRowUI> mergeReloadedRows(const QList<PurchaseRowUI>& rows, const Purchase& purchase) {
  QHash<QString, qsizetype> unsaved;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!rows[i].isSaved) unsaved.insert(rows[i].lineId, i);
  }
  QList<PurchaseRowUI> result;
  QSet<QString> claimed;
  for (const PurchaseLine& line : purchase.lines) {
    if (line.deleted) continue;
    const auto found = unsaved.constFind(line.lineId);
    if (found != unsaved.constEnd()) {
      result.append(rows[*found]);
      claimed.insert(line.lineId);
    } else {
      result.append(purchaseRowFromLine(line, true));
    }
  }
  for (const PurchaseRowUI& row : rows) {
    if (!row.isSaved && !claimed.contains(row.lineId)) result.append(row);
  }
  return result;
}

}  // namespace PurchaseSavePlanner
