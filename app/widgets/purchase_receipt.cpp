#include "widgets/purchase_receipt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/receipt_table.h"
#include "widgets/stamp_image.h"

namespace {
const char* kBlue = "#1E90FF";
const char* kDarkOrange = "#E65100";
const char* kDeepOrange = "#FF5722";

QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setStyleSheet(style);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}
}  // namespace

PurchaseReceipt::PurchaseReceipt(const PurchaseReceiptInput& input, QWidget* parent)
    : QFrame(parent), content_(buildPurchaseReceiptContent(input)) {
  setObjectName(QStringLiteral("purchaseReceipt"));
  setStyleSheet(QStringLiteral("#purchaseReceipt { background: white; }"));
  const QString accent = content_.isOutPass ? kDarkOrange : kBlue;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("receiptBox"));
  box->setStyleSheet(QStringLiteral(
      "#receiptBox { border: 1px solid #DADADA; border-radius: 16px; background: white; }"));
  outer->addWidget(box);
  auto* column = new QVBoxLayout(box);
  const int margin = content_.isOutPass ? 24 : 40;
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);

  if (!content_.appName.isEmpty()) {
    QLabel* name = text(content_.appName,
                        QStringLiteral("font-size: 22px; font-weight: bold; color: #212121;"), box);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addSpacing(12);
  }

  auto* heading = new QHBoxLayout;
  QLabel* title =
      text(content_.heading,
           QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(accent), box);
  title->setObjectName(QStringLiteral("receiptHeading"));
  heading->addWidget(title, 1);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(4);
  QLabel* number =
      text(content_.receiptNoText, QStringLiteral("font-size: 13px; font-weight: 500;"), box);
  number->setAlignment(Qt::AlignRight);
  QLabel* date = text(content_.dateText, QStringLiteral("font-size: 12px;"), box);
  date->setAlignment(Qt::AlignRight);
  facts->addWidget(number);
  facts->addWidget(date);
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
    passLines->setSpacing(4);
    for (const QString& line : {content_.driverText, content_.vehicleText}) {
      QLabel* label =
          text(line,
               QStringLiteral("font-size: 13px; font-weight: 600; color: %1; border: none;")
                   .arg(kDarkOrange),
               passBox);
      label->setWordWrap(false);
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      passLines->addWidget(label);
    }
    column->addWidget(passBox);
    divider(20);
  }

  auto* party = new QHBoxLayout;
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  who->addWidget(
      text(content_.partyName, QStringLiteral("font-size: 15px; font-weight: 600;"), box));
  if (content_.phoneText) {
    QLabel* phone = text(*content_.phoneText, QStringLiteral("font-size: 12px;"), box);
    phone->setWordWrap(false);
    who->addWidget(phone);
  }
  party->addLayout(who, 1);
  auto* balanceBox = new QFrame(box);
  balanceBox->setObjectName(QStringLiteral("balanceBox"));
  balanceBox->setStyleSheet(
      QStringLiteral("#balanceBox { background: #ECEFF1; border-radius: 10px; }"));
  auto* balanceLines = new QVBoxLayout(balanceBox);
  balanceLines->setContentsMargins(10, 6, 10, 6);
  balanceLines->setSpacing(2);
  QLabel* balanceTitle =
      text(tr("Pending Balance"), QStringLiteral("font-size: 10px;"), balanceBox);
  balanceTitle->setAlignment(Qt::AlignRight);
  QLabel* balance = text(content_.balanceText,
                         QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                             .arg(content_.balanceOwes ? kDeepOrange : kBlue),
                         balanceBox);
  balance->setObjectName(QStringLiteral("receiptBalance"));
  balance->setAlignment(Qt::AlignRight);
  balanceLines->addWidget(balanceTitle);
  balanceLines->addWidget(balance);
  party->addWidget(balanceBox);
  column->addLayout(party);
  column->addSpacing(16);

  const int tableWidth = kWidth - 2 * 12 - 2 * margin - 2;
  column->addWidget(buildReceiptTable({content_.columns, content_.columnWidths, content_.cells, 2},
                                      tableWidth, box));
  column->addSpacing(16);

  QLabel* paid =
      text(content_.totalPaidText, QStringLiteral("font-size: 15px; font-weight: bold;"), box);
  paid->setObjectName(QStringLiteral("receiptTotalPaid"));
  paid->setAlignment(Qt::AlignRight);
  column->addWidget(paid);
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
  QLabel* closing =
      text(content_.closingWords,
           QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(accent), box);
  closing->setObjectName(QStringLiteral("closingWords"));
  closing->setWordWrap(false);
  footer->addWidget(closing);
  column->addLayout(footer);
  column->addStretch(1);

  setFixedWidth(kWidth);
  outer->activate();
  const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(kWidth)
                                                : outer->totalSizeHint().height();
  setFixedSize(kWidth, std::max(kMinimumHeight, needed));
}
