#include "viewmodels/expense_rows.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "state/validators.h"
#include "viewmodels/sale_row.h"

double ExpenseRowUI::value() const {
  const double parsed = parseNumberText(valueText.trimmed());
  return parsed;
}

ExpenseLine expenseLineFromRow(const ExpenseRowUI& row) {
  ExpenseLine line;
  line.name = Validators::sanitizeString(row.nameText);
  const double value = row.value();
  if (std::isfinite(value) && value > 0) line.expenseValue = value;
  line.isSaved = row.isSaved;
  line.deleted = false;
  line.linkedPurchaseId = row.linkedPurchaseId;
  line.linkedPurchaseProduct = row.linkedPurchaseProduct;
  line.linkedPurchaseLineId = row.linkedPurchaseLineId;
  line.dateTime = row.dateTime;
  return line;
}

ExpenseRowUI expenseRowFromLine(const ExpenseLine& line, int seq) {
  ExpenseRowUI row;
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

QString expenseValueTextAfterEdit(const QString& text) {
  if (text.trimmed().isEmpty()) return text;
  const double value = parseNumberText(text);
  if (value < 0) return QStringLiteral("0");
  return text;
}

std::optional<QString> expenseRowSaveRefusal(const ExpenseRowUI& row) {
  const double value = row.value();
  if (row.nameText.trimmed().isEmpty() || !std::isfinite(value) || !(value > 0)) {
    return QStringLiteral("Please enter name and value");
  }
  return std::nullopt;
}

bool expenseCanPop(const QList<ExpenseRowUI>& rows) {
  return std::none_of(rows.begin(), rows.end(), [](const ExpenseRowUI& row) {
    return !row.isSaved &&
           (!row.nameText.trimmed().isEmpty() || !row.valueText.trimmed().isEmpty());
  });
}

double expenseTotal(const QList<ExpenseRowUI>& rows) {
  double total = 0;
  for (const ExpenseRowUI& row : rows) {
    const double value = row.value();
    if (std::isfinite(value)) total += value;
  }
  return total;
}

QList<ExpenseLine> expenseLinesToStore(const QList<ExpenseRowUI>& rows,
                                       const QList<ExpenseLine>& storedLines) {
  QList<ExpenseLine> lines;
  for (const ExpenseRowUI& row : rows) {
    if (row.isSaved) lines.append(expenseLineFromRow(row));
  }
  for (const ExpenseLine& line : storedLines) {
    if (line.deleted) lines.append(line);
  }
  return lines;
}

bool isStaleLink(const ExpenseRowUI& row, const QList<Purchase>& purchases) {
  // Before the working set is loaded nothing can be judged.
  if (!row.isLinked() || purchases.isEmpty()) return false;
  for (const Purchase& purchase : purchases) {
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
    if (purchase.deleted || purchase.partyName != party) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (!linkable(line)) continue;
      result.append({purchase.purchaseId, line.lineId, line.product,
                     QStringLiteral("Receipt #") + QString::number(purchase.receiptNo) +
                         QStringLiteral(" | Qty: ") + fixedText(line.quantity, 1) +
                         QStringLiteral(" | \u20B9") + fixedText(line.quantity * line.price, 2)});
    }
  }
  return result;
}
