#include "widgets/sale_receipt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/receipt_table.h"
#include "widgets/stamp_image.h"

namespace {
const char* kDeepOrange = "#FF5722";
const char* kDarkOrange = "#E65100";
const char* kGreen = "#2E7D32";

QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setStyleSheet(style);
  label->setWordWrap(true);
  return label;
}

}  // namespace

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

  if (!content_.appName.isEmpty()) {
    QLabel* name =
        text(content_.appName, QStringLiteral("font-size: 22px; font-weight: bold;"), box);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addSpacing(12);
  }

  auto* heading = new QHBoxLayout;
  QLabel* title = new QLabel(content_.heading, box);
  title->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(accent));
  heading->addWidget(title, 1);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(0);
  QStringList factLines{content_.receiptNoText, content_.dateText};
  if (content_.taxRegistrationText) factLines << *content_.taxRegistrationText;
  for (const QString& line : factLines) {
    QLabel* label = text(line, QStringLiteral("font-size: 12px;"), box);
    label->setAlignment(Qt::AlignRight);
    facts->addWidget(label);
  }
  heading->addLayout(facts);
  column->addLayout(heading);

  const auto divider = [&](int height) {
    column->addSpacing((height - 2) / 2);
    auto* line = new QFrame(box);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: #BDBDBD; border: none;"));
    column->addWidget(line);
    column->addSpacing((height - 2) / 2);
  };
  divider(24);

  if (content_.isOutPass) {
    auto* passBox = new QFrame(box);
    passBox->setObjectName(QStringLiteral("outPassBox"));
    passBox->setStyleSheet(QStringLiteral(
        "#outPassBox { background: #FFF3E0; border: 1px solid #FB8C00; border-radius: 6px; }"));
    auto* passLines = new QVBoxLayout(passBox);
    passLines->setContentsMargins(10, 6, 10, 6);
    passLines->setSpacing(2);
    for (const QString& line : {content_.driverText, content_.vehicleText}) {
      auto* label = new QLabel(line, passBox);
      label->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
      label->setTextFormat(Qt::PlainText);
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      passLines->addWidget(label);
    }
    column->addWidget(passBox);
    divider(20);
  }

  auto* customer = new QHBoxLayout;
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  who->addWidget(
      text(content_.customerName, QStringLiteral("font-size: 15px; font-weight: 600;"), box));
  if (content_.phoneText)
    who->addWidget(text(*content_.phoneText, QStringLiteral("font-size: 12px;"), box));
  customer->addLayout(who, 1);
  auto* balanceBox = new QFrame(box);
  balanceBox->setObjectName(QStringLiteral("balanceBox"));
  balanceBox->setStyleSheet(
      QStringLiteral("#balanceBox { background: #ECEFF1; border-radius: 10px; }"));
  auto* balanceLines = new QVBoxLayout(balanceBox);
  balanceLines->setContentsMargins(10, 6, 10, 6);
  balanceLines->setSpacing(2);
  auto* balanceTitle = new QLabel(tr("Customer Balance"), balanceBox);
  balanceTitle->setStyleSheet(QStringLiteral("font-size: 12px;"));
  auto* balance = new QLabel(content_.balanceText, balanceBox);
  balance->setObjectName(QStringLiteral("receiptBalance"));
  balance->setAlignment(Qt::AlignRight);
  balance->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                             .arg(content_.balanceOwes ? kDeepOrange : kGreen));
  balanceLines->addWidget(balanceTitle);
  balanceLines->addWidget(balance);
  customer->addWidget(balanceBox);
  column->addLayout(customer);
  column->addSpacing(16);

  const int tableWidth = kWidth - 2 * 12 - 2 * margin - 2;
  QFrame* tableFrame = buildReceiptTable(
      {content_.columns, content_.columnWidths, content_.cells, 2}, tableWidth, box);
  column->addWidget(tableFrame);
  column->addSpacing(16);

  QLabel* total = new QLabel(content_.totalText, box);
  total->setObjectName(QStringLiteral("receiptTotal"));
  total->setAlignment(Qt::AlignRight);
  total->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
  column->addWidget(total);
  if (content_.includesTax) {
    QLabel* incl = new QLabel(tr("Incl. Tax"), box);
    incl->setAlignment(Qt::AlignRight);
    incl->setStyleSheet(QStringLiteral("font-size: 11px; color: grey;"));
    column->addWidget(incl);
  }
  if (content_.creditSale) {
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    QLabel* credit = new QLabel(tr("Credit Sale"), box);
    credit->setStyleSheet(
        QStringLiteral("font-size: 11px; color: white; background: #FB8C00; border-radius: 4px; "
                       "padding: 2px 6px;"));
    badgeRow->addWidget(credit);
    column->addLayout(badgeRow);
  }
  column->addSpacing(60);

  auto* footer = new QHBoxLayout;
  if (content_.stampSource) {
    footer->addWidget(new StampImage(*content_.stampSource, 85, 85, StampImage::Fit::cover, [] {
      auto* gap = new QWidget;
      gap->setFixedSize(72, 72);
      return gap;
    }));
  }
  footer->addStretch(1);
  QLabel* closing = new QLabel(content_.closingWords, box);
  closing->setStyleSheet(
      QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(accent));
  footer->addWidget(closing);
  column->addLayout(footer);
  column->addStretch(1);

  setFixedWidth(kWidth);
  outer->activate();
  const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(kWidth)
                                                : outer->totalSizeHint().height();
  setFixedSize(kWidth, std::max(kMinimumHeight, needed));
}
