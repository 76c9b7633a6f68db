#include "widgets/receipt_table.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>

#include "utils/two_line_text.h"

namespace {
constexpr int kCellPadding = 6;
constexpr int kTableFontPx = 11;
constexpr int kSmallestTableFontPx = 7;

QLabel* cell(const QString& value, bool header, Qt::Alignment align, int fontPx, int width,
             QWidget* parent) {
  QFont font = parent->font();
  font.setPixelSize(fontPx);
  font.setBold(header);
  // Names wrap to a second line and then give way with an ellipsis; numbers never do (the table
  // font shrinks for them).
  const QString shown =
      align == Qt::AlignLeft ? twoLineElided(value, QFontMetrics(font), width) : value;
  auto* label = new QLabel(shown, parent);
  label->setFont(font);
  label->setToolTip(value);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("padding: 4px %1px; border-right: 1px solid #D6D6D6; "
                                      "border-bottom: 1px solid #D6D6D6; %2")
                           .arg(kCellPadding)
                           .arg(header ? QStringLiteral("background: #EEEEEE;") : QString()));
  label->setAlignment(align | Qt::AlignVCenter);
  // The cell's padding is the only gap: a label with a border would otherwise keep half an "x"
  // beside its text as well, which the widths measured above leave no room for.
  label->setIndent(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(1);
  return label;
}

// The text width each column offers, and the largest table font at which every number fits.
struct TableMetrics {
  QList<int> textWidths;
  int fontPx = kTableFontPx;
};

TableMetrics measureTable(const ReceiptTableContent& content, int tableWidth, const QFont& base) {
  TableMetrics metrics;
  double sum = 0;
  for (double w : content.columnWidths) sum += w;
  for (double w : content.columnWidths) {
    metrics.textWidths << static_cast<int>(tableWidth * w / sum) - 2 * kCellPadding - 1;
  }
  QFont font = base;
  for (; metrics.fontPx > kSmallestTableFontPx; --metrics.fontPx) {
    font.setPixelSize(metrics.fontPx);
    const QFontMetrics fm(font);
    bool fits = true;
    for (const QStringList& row : content.cells) {
      for (int c = content.firstNumberColumn; c < row.size(); ++c) {
        if (fm.horizontalAdvance(row[c]) > metrics.textWidths[c]) fits = false;
      }
    }
    if (fits) break;
  }
  return metrics;
}
}  // namespace

QFrame* buildReceiptTable(const ReceiptTableContent& content, int tableWidth, QWidget* parent) {
  auto* tableFrame = new QFrame(parent);
  tableFrame->setObjectName(QStringLiteral("receiptTable"));
  tableFrame->setStyleSheet(QStringLiteral(
      "#receiptTable { border-left: 1px solid #D6D6D6; border-top: 1px solid #D6D6D6; }"));
  auto* table = new QGridLayout(tableFrame);
  table->setContentsMargins(0, 0, 0, 0);
  table->setSpacing(0);
  const TableMetrics metrics = measureTable(content, tableWidth, parent->font());
  const auto alignOf = [&content](int c) {
    return c < content.firstNumberColumn ? Qt::AlignLeft : Qt::AlignRight;
  };
  for (int c = 0; c < content.columns.size(); ++c) {
    table->addWidget(cell(content.columns[c], true, alignOf(c), metrics.fontPx,
                          metrics.textWidths[c], tableFrame),
                     0, c);
    table->setColumnStretch(c, static_cast<int>(content.columnWidths[c] * 100));
  }
  for (int r = 0; r < content.cells.size(); ++r) {
    for (int c = 0; c < content.cells[r].size(); ++c) {
      table->addWidget(cell(content.cells[r][c], false, alignOf(c), metrics.fontPx,
                            metrics.textWidths[c], tableFrame),
                       r + 1, c);
    }
  }
  return tableFrame;
}
