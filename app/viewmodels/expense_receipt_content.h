#pragma once
// Everything an expense receipt prints, worked out before any drawing.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/expense.h"

struct ExpenseReceiptInput {
  QList<ExpenseLine> lines;
  DateTime date;
  std::optional<QString> stampImagePath;
  QString appName;
};

struct ExpenseReceiptContent {
  QString appName;
  QString heading;  // "Expense Receipt"
  QString dateText;
  QStringList columns;
  QList<double> columnWidths;
  QList<QStringList> cells;
  QString totalText;
  std::optional<QString> stampSource;
  QString closingWords;
};

ExpenseReceiptContent buildExpenseReceiptContent(const ExpenseReceiptInput& input);
// "07/03/2024 14:05": the date-time's own fields, 24-hour clock.
QString expenseReceiptDateTime(const DateTime& value);
