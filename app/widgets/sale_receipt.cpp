/*
 * Draws a sale receipt or an out pass as a widget of fixed width. The constructor first turns the
 * input into ready texts and flags, and the helpers then add their parts to one column, so the
 * order of the calls is the order on paper. An out pass differs by its accent colour, narrower
 * margins and an extra box for driver and vehicle. Once all parts are in place the height is
 * measured and fixed, so anything added later would not be counted.
 */
#include "widgets/sale_receipt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/receipt_table.h"
#include "widgets/stamp_image.h"

namespace {
// Deep orange is the accent of an ordinary receipt and also marks a balance that is owed; dark
// orange is the accent of an out pass, and green marks a balance that is not owed.
const char* kDeepOrange = "#FF5722";
const char* kDarkOrange = "#E65100";
const char* kGreen = "#2E7D32";

QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setStyleSheet(style);
  // A wrapped label grows taller as it gets narrower. That makes the receipt's height depend on
  // its width, which the constructor allows for when it measures.
  label->setWordWrap(true);
  return label;
}

// The receipt's parts, top to bottom; each adds itself to `column` inside `box`.

void addAppName(const SaleReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  // Leaves out the spacing as well, so without an app name the heading moves up to the top margin.
  if (content.appName.isEmpty()) return;
  QLabel* name = text(content.appName, QStringLiteral("font-size: 22px; font-weight: bold;"), box);
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  column->addSpacing(12);
}

void addHeading(const SaleReceiptContent& content, const QString& accent, QWidget* box,
                QVBoxLayout* column) {
  auto* heading = new QHBoxLayout;
  QLabel* title = new QLabel(content.heading, box);
  title->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(accent));
  // The title takes all spare width and pushes the facts to the right edge.
  heading->addWidget(title, 1);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(0);
  QStringList factLines{content.receiptNoText, content.dateText};
  // The registration line is optional, so the block has two or three lines.
  if (content.taxRegistrationText) factLines << *content.taxRegistrationText;
  for (const QString& line : factLines) {
    QLabel* label = text(line, QStringLiteral("font-size: 12px;"), box);
    label->setAlignment(Qt::AlignRight);
    facts->addWidget(label);
  }
  heading->addLayout(facts);
  column->addLayout(heading);
}

// A grey rule in the middle of `height` pixels of space.
void addDivider(int height, QWidget* box, QVBoxLayout* column) {
  // The rule itself is 2 pixels high and the rest is split evenly: 24 gives 11 + 2 + 11, and 20
  // gives 9 + 2 + 9. The division drops a remainder, so an odd height comes out one pixel short;
  // pass even ones.
  column->addSpacing((height - 2) / 2);
  auto* line = new QFrame(box);
  line->setFixedHeight(2);
  line->setStyleSheet(QStringLiteral("background: #BDBDBD; border: none;"));
  column->addWidget(line);
  column->addSpacing((height - 2) / 2);
}

// The out pass's driver and vehicle, in an orange box.
void addOutPassBox(const SaleReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* passBox = new QFrame(box);
  passBox->setObjectName(QStringLiteral("outPassBox"));
  passBox->setStyleSheet(QStringLiteral(
      "#outPassBox { background: #FFF3E0; border: 1px solid #FB8C00; border-radius: 6px; }"));
  auto* passLines = new QVBoxLayout(passBox);
  passLines->setContentsMargins(10, 6, 10, 6);
  passLines->setSpacing(2);
  for (const QString& line : {content.driverText, content.vehicleText}) {
    auto* label = new QLabel(line, passBox);
    label->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
    // Driver and vehicle are shown literally, even if the text looks like markup.
    label->setTextFormat(Qt::PlainText);
    // With the Ignored policy the text's length has no say in the width, so a long line is cut off
    // at the box instead of widening the receipt.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    passLines->addWidget(label);
  }
  column->addWidget(passBox);
}

QFrame* customerBalanceBox(const SaleReceiptContent& content, QWidget* box) {
  auto* balanceBox = new QFrame(box);
  balanceBox->setObjectName(QStringLiteral("balanceBox"));
  balanceBox->setStyleSheet(
      QStringLiteral("#balanceBox { background: #ECEFF1; border-radius: 10px; }"));
  auto* balanceLines = new QVBoxLayout(balanceBox);
  balanceLines->setContentsMargins(10, 6, 10, 6);
  balanceLines->setSpacing(2);
  // A free function has no tr() of its own; going through SaleReceipt files the text under that
  // class's translation context.
  auto* balanceTitle = new QLabel(SaleReceipt::tr("Customer Balance"), balanceBox);
  balanceTitle->setStyleSheet(QStringLiteral("font-size: 12px;"));
  auto* balance = new QLabel(content.balanceText, balanceBox);
  balance->setObjectName(QStringLiteral("receiptBalance"));
  balance->setAlignment(Qt::AlignRight);
  balance->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                             .arg(content.balanceOwes ? kDeepOrange : kGreen));
  balanceLines->addWidget(balanceTitle);
  balanceLines->addWidget(balance);
  return balanceBox;
}

// The customer's name and phone on the left, their balance on the right.
void addCustomer(const SaleReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* customer = new QHBoxLayout;
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  who->addWidget(
      text(content.customerName, QStringLiteral("font-size: 15px; font-weight: 600;"), box));
  // A customer without a phone gets no empty line in its place.
  if (content.phoneText)
    who->addWidget(text(*content.phoneText, QStringLiteral("font-size: 12px;"), box));
  // The name column takes the spare width and can wrap there, while the balance box stays as wide
  // as its own contents.
  customer->addLayout(who, 1);
  customer->addWidget(customerBalanceBox(content, box));
  column->addLayout(customer);
}

// The total, the tax note and the credit badge, right-aligned under the table.
void addTotals(const SaleReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  QLabel* total = new QLabel(content.totalText, box);
  total->setObjectName(QStringLiteral("receiptTotal"));
  total->setAlignment(Qt::AlignRight);
  total->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
  column->addWidget(total);
  if (content.includesTax) {
    QLabel* incl = new QLabel(SaleReceipt::tr("Incl. Tax"), box);
    incl->setAlignment(Qt::AlignRight);
    incl->setStyleSheet(QStringLiteral("font-size: 11px; color: grey;"));
    column->addWidget(incl);
  }
  if (content.creditSale) {
    // The badge needs a row of its own with a stretch before it. Added straight to the column, the
    // label would fill the whole width and its orange background with it.
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    QLabel* credit = new QLabel(SaleReceipt::tr("Credit Sale"), box);
    credit->setStyleSheet(
        QStringLiteral("font-size: 11px; color: white; background: #FB8C00; border-radius: 4px; "
                       "padding: 2px 6px;"));
    badgeRow->addWidget(credit);
    column->addLayout(badgeRow);
  }
}

// The stamp, if any, on the left and the closing words on the right.
void addFooter(const SaleReceiptContent& content, const QString& accent, QWidget* box,
               QVBoxLayout* column) {
  auto* footer = new QHBoxLayout;
  if (content.stampSource) {
    // The stamp gets 85 by 85 pixels. The callback supplies a blank widget of 72 by 72 and gives
    // it no parent, leaving that to whoever calls it.
    footer->addWidget(new StampImage(*content.stampSource, 85, 85, StampImage::Fit::cover, [] {
      auto* gap = new QWidget;
      gap->setFixedSize(72, 72);
      return gap;
    }));
  }
  // Keeps the closing words at the right edge whether or not there is a stamp.
  footer->addStretch(1);
  QLabel* closing = new QLabel(content.closingWords, box);
  closing->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(accent));
  footer->addWidget(closing);
  column->addLayout(footer);
}

}  // namespace

// content_ is built before the body runs, and every part below reads from it rather than from the
// input.
SaleReceipt::SaleReceipt(const SaleReceiptInput& input, QWidget* parent)
    : QFrame(parent), content_(buildSaleReceiptContent(input)) {
  setObjectName(QStringLiteral("saleReceipt"));
  setStyleSheet(QStringLiteral("#saleReceipt { background: white; }"));
  const QString accent = content_.isOutPass ? kDarkOrange : kDeepOrange;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("receiptBox"));
  box->setStyleSheet(QStringLiteral(
      "#receiptBox { border: 1px solid #E0E0E0; border-radius: 16px; background: white; }"));
  outer->addWidget(box);
  auto* column = new QVBoxLayout(box);
  const int margin = content_.isOutPass ? 24 : 40;
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);

  addAppName(content_, box, column);
  addHeading(content_, accent, box, column);
  addDivider(24, box, column);
  if (content_.isOutPass) {
    addOutPassBox(content_, box, column);
    addDivider(20, box, column);
  }
  addCustomer(content_, box, column);
  column->addSpacing(16);
  // The table is given its exact width, so this must follow the layout above: 2 * 12 for the outer
  // margins, 2 * margin for the inner ones and 2 for the box's one-pixel border on each side. That
  // takes 106 pixels off kWidth for an ordinary receipt and 74 for an out pass. Change a margin
  // here and the sum has to change too.
  const int tableWidth = kWidth - 2 * 12 - 2 * margin - 2;
  column->addWidget(buildReceiptTable({content_.columns, content_.columnWidths, content_.cells, 2},
                                      tableWidth, box));
  column->addSpacing(16);
  addTotals(content_, box, column);
  column->addSpacing(60);
  addFooter(content_, accent, box, column);
  // Takes up the spare height when the receipt is shorter than the minimum, so the parts stay
  // together at the top instead of spreading out.
  column->addStretch(1);

  // The width is fixed before measuring, as wrapped text needs a known width to have a height.
  // activate() makes the layout take in the parts just added.
  setFixedWidth(kWidth);
  outer->activate();
  // With wrapped labels the plain size hint may assume another width, so the height is asked for
  // at kWidth whenever the layout supports that.
  const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(kWidth)
                                                : outer->totalSizeHint().height();
  // The minimum is only a lower bound: a receipt with many lines grows past it and is not cut off.
  setFixedSize(kWidth, std::max(kMinimumHeight, needed));
}
