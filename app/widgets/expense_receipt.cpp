/*
 * Builds a receipt of fixed size from content worked out beforehand. The constructor first turns
 * the input into content_, then lets the add functions append their parts to one column, so the
 * order of those calls is the order on the receipt. Only when the column is complete is the height
 * measured and the size fixed; a part added after that would not be counted.
 */
#include "widgets/expense_receipt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/receipt_table.h"
#include "widgets/stamp_image.h"

namespace {
const char* kDeepOrange = "#FF5722";
constexpr int kOuterMargin = 16;
constexpr int kInnerMargin = 42;

// Plain text makes markup in a value appear as typed. Wrapping is on by default, so a long value
// grows the receipt downwards; callers turn it off where a line must stay whole.
QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setStyleSheet(style);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The receipt's parts, top to bottom; each adds itself to `column` inside `box`.

void addAppName(const ExpenseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  // Leaves out the spacing along with the label, so the heading moves up to the top of the box.
  if (content.appName.isEmpty()) return;
  QLabel* name = text(content.appName,
                      QStringLiteral("font-size: 22px; font-weight: bold; color: #212121;"), box);
  name->setObjectName(QStringLiteral("receiptAppName"));
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  column->addSpacing(16);
}

// The heading on the left, the date on the right.
void addHeading(const ExpenseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* heading = new QHBoxLayout;
  QLabel* title =
      text(content.heading,
           QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(kDeepOrange), box);
  title->setObjectName(QStringLiteral("receiptHeading"));
  // The title takes the spare width and may wrap, while the date beside it keeps to one line.
  heading->addWidget(title, 1);
  heading->addSpacing(16);
  QLabel* date = text(content.dateText, QStringLiteral("font-size: 13px; font-weight: 500;"), box);
  date->setObjectName(QStringLiteral("receiptDate"));
  date->setWordWrap(false);
  date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  heading->addWidget(date);
  column->addLayout(heading);
}

// A grey rule, with more space under it than above, where the table starts.
void addDivider(QWidget* box, QVBoxLayout* column) {
  column->addSpacing(15);
  auto* line = new QFrame(box);
  line->setFixedHeight(2);
  line->setStyleSheet(QStringLiteral("background: #BDBDBD; border: none;"));
  column->addWidget(line);
  column->addSpacing(15 + 20);
}

void addTotal(const ExpenseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  QLabel* total =
      text(content.totalText, QStringLiteral("font-size: 16px; font-weight: bold;"), box);
  total->setObjectName(QStringLiteral("receiptTotal"));
  total->setAlignment(Qt::AlignRight);
  column->addWidget(total);
}

// The stamp, if any, on the left and the closing words on the right.
void addFooter(const ExpenseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* footer = new QHBoxLayout;
  if (content.stampSource) {
    // The function given to StampImage makes a blank widget as large as the stamp, so the footer
    // keeps its shape when that is used instead of a picture.
    footer->addWidget(new StampImage(*content.stampSource, 100, 100, StampImage::Fit::cover, [] {
      auto* gap = new QWidget;
      gap->setFixedSize(100, 100);
      return gap;
    }));
  }
  // The stretch holds the closing words at the right edge even when there is no stamp.
  footer->addStretch(1);
  QLabel* closing =
      text(content.closingWords,
           QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(kDeepOrange), box);
  closing->setObjectName(QStringLiteral("closingWords"));
  closing->setWordWrap(false);
  footer->addWidget(closing);
  column->addLayout(footer);
}

}  // namespace

ExpenseReceipt::ExpenseReceipt(const ExpenseReceiptInput& input, QWidget* parent)
    : QFrame(parent), content_(buildExpenseReceiptContent(input)) {
  setObjectName(QStringLiteral("expenseReceipt"));
  setStyleSheet(QStringLiteral("#expenseReceipt { background: white; }"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("receiptBox"));
  box->setStyleSheet(QStringLiteral(
      "#receiptBox { border: 1px solid #DADADA; border-radius: 24px; background: white; }"));
  outer->addWidget(box);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(kInnerMargin, kInnerMargin, kInnerMargin, kInnerMargin);
  // With no automatic spacing, the gaps between the parts are just those added by hand.
  column->setSpacing(0);

  addAppName(content_, box, column);
  addHeading(content_, box, column);
  addDivider(box, column);
  // The width left inside both margins and the box's one-pixel border on each side: 420 - 32 - 84
  // - 2 = 302.
  const int tableWidth = kWidth - 2 * kOuterMargin - 2 * kInnerMargin - 2;
  // The date and the amount are never cut.
  column->addWidget(buildReceiptTable({content_.columns, content_.columnWidths, content_.cells, 1},
                                      tableWidth, box));
  column->addSpacing(24);
  addTotal(content_, box, column);
  column->addSpacing(8);
  // Takes up the spare height of a short receipt, which keeps the footer at the bottom.
  column->addStretch(1);
  addFooter(content_, box, column);

  setFixedWidth(kWidth);
  // Wrapped labels make the height depend on the width, so the layout is asked for its height at
  // 420. A need of 500 gives the minimum of 594, and a need of 700 gives 700.
  outer->activate();
  const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(kWidth)
                                                : outer->totalSizeHint().height();
  setFixedSize(kWidth, std::max(kMinimumHeight, needed));
}
