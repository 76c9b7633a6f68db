/*
 * Converts the expense sheet between typed rows and stored lines, and answers the page's questions
 * about both. A row keeps its amount as text, and value() parses it anew for the save check, the
 * total and the stored line. On a save, expenseLinesToStore turns rows into lines; after a change
 * elsewhere, mergeReloadedExpenseRows goes the other way and matches old rows against what
 * expenseRowFromLine gives. The link functions at the end only read the purchases.
 */
#include "viewmodels/expense_rows.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "state/validators.h"
#include "viewmodels/sale_row.h"

double FactoryExpenseRowUI::value() const {
  const double parsed = parseNumberText(valueText.trimmed());
  return parsed;
}

ExpenseLine expenseLineFromRow(const FactoryExpenseRowUI& row) {
  ExpenseLine line;
  line.name = Validators::sanitizeString(row.nameText);
  const double value = row.value();
  // A zero, negative or non-finite amount leaves expenseValue empty. Typed "0" is therefore stored
  // as no value and comes back as an empty text.
  if (std::isfinite(value) && value > 0) line.expenseValue = value;
  line.isSaved = row.isSaved;
  line.deleted = false;
  line.linkedPurchaseId = row.linkedPurchaseId;
  line.linkedPurchaseProduct = row.linkedPurchaseProduct;
  line.linkedPurchaseLineId = row.linkedPurchaseLineId;
  line.dateTime = row.dateTime;
  return line;
}

FactoryExpenseRowUI expenseRowFromLine(const ExpenseLine& line, int seq) {
  FactoryExpenseRowUI row;
  row.seq = seq;
  row.dateTime = line.dateTime;
  row.nameText = line.name;
  row.valueText = line.expenseValue ? numberText(*line.expenseValue) : QString();
  row.isSaved = line.isSaved;
  row.linkedPurchaseId = line.linkedPurchaseId;
  row.linkedPurchaseProduct = line.linkedPurchaseProduct;
  row.linkedPurchaseLineId = line.linkedPurchaseLineId;
  return row;
}

std::optional<QString> expenseRowSaveRefusal(const FactoryExpenseRowUI& row) {
  const double value = row.value();
  if (row.nameText.trimmed().isEmpty() || !std::isfinite(value) || !(value > 0)) {
    return QStringLiteral("Please enter name and value");
  }
  return std::nullopt;
}

bool expenseCanPop(const QList<FactoryExpenseRowUI>& rows) {
  return std::none_of(rows.begin(), rows.end(), [](const FactoryExpenseRowUI& row) {
    // Saved rows are passed over even when their text was changed; spaces alone do not count as
    // text.
    return !row.isSaved &&
           (!row.nameText.trimmed().isEmpty() || !row.valueText.trimmed().isEmpty());
  });
}

double expenseTotal(const QList<FactoryExpenseRowUI>& rows) {
  double total = 0;
  for (const FactoryExpenseRowUI& row : rows) {
    const double value = row.value();
    // Unsaved rows and negative amounts count as well. One infinite or NaN amount would spoil the
    // whole sum, so those are left out.
    if (std::isfinite(value)) total += value;
  }
  return total;
}

QList<ExpenseLine> expenseLinesToStore(const QList<FactoryExpenseRowUI>& rows,
                                       const QList<ExpenseLine>& storedLines) {
  QList<ExpenseLine> lines;
  for (const FactoryExpenseRowUI& row : rows) {
    if (row.isSaved) lines.append(expenseLineFromRow(row));
  }
  // Rows carry no deletion mark and the merge skips deleted lines, so a save made from the rows
  // alone would lose these.
  for (const ExpenseLine& line : storedLines) {
    if (line.deleted) lines.append(line);
  }
  return lines;
}

namespace {
// Compares in the form expenseRowFromLine gives, so amounts must agree as text, not just as
// numbers. The product name is left out: a row whose linked product was renamed still matches, and
// the merged row takes the new name from the line.
bool sameStoredRow(const FactoryExpenseRowUI& row, const FactoryExpenseRowUI& fromLine) {
  return row.isSaved && row.nameText == fromLine.nameText && row.valueText == fromLine.valueText &&
         row.dateTime == fromLine.dateTime && row.linkedPurchaseId == fromLine.linkedPurchaseId &&
         row.linkedPurchaseLineId == fromLine.linkedPurchaseLineId;
}
}  // namespace

QList<FactoryExpenseRowUI> mergeReloadedExpenseRows(const QList<FactoryExpenseRowUI>& rows,
                                                    const QList<ExpenseLine>& sheetLines,
                                                    int& nextSeq) {
  QList<FactoryExpenseRowUI> merged;
  // Marks old rows already claimed. Two identical lines then match two different rows in order,
  // instead of both taking the key of the first.
  QList<bool> used(rows.size(), false);
  for (const ExpenseLine& line : sheetLines) {
    if (line.deleted) continue;
    // The 0 is a placeholder; the key is set below, from the matching row or from nextSeq.
    FactoryExpenseRowUI fresh = expenseRowFromLine(line, 0);
    bool matched = false;
    for (qsizetype i = 0; i < rows.size() && !matched; ++i) {
      if (used[i] || !sameStoredRow(rows[i], fresh)) continue;
      used[i] = true;
      matched = true;
      fresh.seq = rows[i].seq;
      fresh.isExpanded = rows[i].isExpanded;
      fresh.showLinkPicker = rows[i].showLinkPicker;
      fresh.linkPickerParty = rows[i].linkPickerParty;
    }
    if (!matched) fresh.seq = nextSeq++;
    merged.append(fresh);
  }
  // Runs upward because i is a position in the old list, and earlier insertions have already moved
  // later rows along. Old rows A, x, B with x unsaved, and a sheet holding A and B: merged starts
  // as A, B, and x goes in at 1, giving A, x, B. If the sheet is now empty, min(1, 0) puts x at 0.
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows[i].isSaved) continue;
    merged.insert(std::min(i, merged.size()), rows[i]);
  }
  return merged;
}

namespace {
bool sameLine(const ExpenseLine& a, const ExpenseLine& b) {
  return a.name == b.name && a.expenseValue == b.expenseValue && a.isSaved == b.isSaved &&
         a.deleted == b.deleted && a.dateTime == b.dateTime &&
         a.linkedPurchaseId == b.linkedPurchaseId &&
         a.linkedPurchaseProduct == b.linkedPurchaseProduct &&
         a.linkedPurchaseLineId == b.linkedPurchaseLineId;
}
}  // namespace

bool sameSheet(const FactoryExpense& a, const FactoryExpense& b) {
  // The sizes must be found equal before the loop, which uses one index for both lists. Lines are
  // compared by position, so the same lines in another order count as a change.
  if (a.factoryExpenseId != b.factoryExpenseId || a.updatedAt != b.updatedAt ||
      a.deleted != b.deleted || a.lines.size() != b.lines.size()) {
    return false;
  }
  for (qsizetype i = 0; i < a.lines.size(); ++i) {
    if (!sameLine(a.lines[i], b.lines[i])) return false;
  }
  return true;
}

bool isStaleLink(const FactoryExpenseRowUI& row, const QList<Purchase>& purchases) {
  // Before the working set is loaded nothing can be judged.
  if (!row.isLinked() || purchases.isEmpty()) return false;
  for (const Purchase& purchase : purchases) {
    // A deleted purchase is passed over, so a link to it reaches the final return and is stale. A
    // live purchase settles the answer at once: the line's own mark if the line is there, stale if
    // it is not.
    if (purchase.purchaseId != row.linkedPurchaseId || purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.lineId == row.linkedPurchaseLineId) return line.deleted;
    }
    return true;
  }
  return true;
}

namespace {
bool linkable(const PurchaseLine& line) { return line.isSaved && !line.deleted; }
}  // namespace

QStringList linkPickerParties(const QList<Purchase>& purchases) {
  QSet<QString> seen;
  QStringList parties;
  for (const Purchase& purchase : purchases) {
    // A party is marked as seen only once a linkable line turns up, so a first purchase without
    // one does not hide the party's later purchases.
    if (purchase.deleted || seen.contains(purchase.partyName)) continue;
    if (std::any_of(purchase.lines.begin(), purchase.lines.end(), linkable)) {
      seen.insert(purchase.partyName);
      parties.append(purchase.partyName);
    }
  }
  std::sort(parties.begin(), parties.end(),
            [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  return parties;
}

QList<LinkPickerLine> linkPickerLines(const QList<Purchase>& purchases, const QString& party) {
  QList<LinkPickerLine> result;
  for (const Purchase& purchase : purchases) {
    // The party is compared exactly, so pass a name just as linkPickerParties returned it.
    if (purchase.deleted || purchase.partyName != party) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (!linkable(line)) continue;
      result.append({purchase.purchaseId, line.lineId, line.product,
                     QStringLiteral("Receipt #") + QString::number(purchase.receiptNo) +
                         QStringLiteral(" | Qty: ") + fixedText(line.quantity, 1) +
                         QStringLiteral(" | Rs. ") + fixedText(line.quantity * line.price, 2)});
    }
  }
  return result;
}
