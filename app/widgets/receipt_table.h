#pragma once
// The bordered table of the printed documents (sale, purchase and expense receipts): columns
// in proportion, bold header cells, names on up to two lines and then cut with an ellipsis, and
// numbers never cut (the table font shrinks until they fit).

#include <QList>
#include <QString>
#include <QStringList>

class QFrame;
class QWidget;

struct ReceiptTableContent {
  QStringList columns;
  QList<double> columnWidths;
  QList<QStringList> cells;
  // Columns from this one on hold numbers: right-aligned and never cut.
  int firstNumberColumn = 2;
};

// The table laid out `tableWidth` wide inside `parent`.
QFrame* buildReceiptTable(const ReceiptTableContent& content, int tableWidth, QWidget* parent);
