/*
 * Builds the receipt's text in one pass over the lines, in the order given. The total sums the raw
 * values, not the formatted cells.
 */
#include "viewmodels/expense_receipt_content.h"

#include "core/config.h"
#include "viewmodels/sale_row.h"

QString expenseReceiptDateTime(const DateTime& value) {
  const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return two(value.day()) + QLatin1Char('/') + two(value.month()) + QLatin1Char('/') +
         QString::number(value.year()) + QLatin1Char(' ') + two(value.hour()) + QLatin1Char(':') +
         two(value.minute());
}

ExpenseReceiptContent buildExpenseReceiptContent(const ExpenseReceiptInput& input) {
  ExpenseReceiptContent content;
  content.appName = input.appName;
  content.heading = QStringLiteral("Expense Receipt");
  content.dateText = QStringLiteral("Date: ") + formatDate(input.date);
  content.columns = {QStringLiteral("Expense Name"), QStringLiteral("Date/Time"),
                     QStringLiteral("Amount")};
  // One width for each entry of columns, in the same order. The rows of cells below also have
  // three entries, so a new column means changing all three.
  content.columnWidths = {1.5, 1.0, 0.8};
  double total = 0;
  for (const ExpenseLine& line : input.lines) {
    // A line without a value still gets a row: it counts as 0.
    const double value = line.expenseValue.value_or(0);
    total += value;
    content.cells.append(
        {line.name.trimmed().isEmpty() ? QStringLiteral("Expense Item") : line.name,
         expenseReceiptDateTime(line.dateTime), fixedText(value, 2)});
  }
  content.totalText = QStringLiteral("Total: ") + fixedText(total, 2);
  // The trimmed copy only decides whether a path is present.
  const QString stamp = input.stampImagePath.value_or(QString()).trimmed();
  if (!stamp.isEmpty()) content.stampSource = input.stampImagePath;
  content.closingWords = QStringLiteral("Thank you!");
  return content;
}
