/*
 * Builds a receipt or an out pass once, in the constructor, from the content worked out from the
 * input. The helpers each append their part to the same column, so the order of the calls is the
 * order on paper. `isOutPass` chooses the accent colour, the margin and whether the driver and
 * vehicle box appears. When all parts are in, the layout is measured and the widget is fixed to
 * the size it needs.
 */
#include "widgets/purchase_receipt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/receipt_table.h"
#include "widgets/stamp_image.h"

namespace {
// Blue and dark orange are the accents of a receipt and an out pass; the pending balance is deep
// orange when `balanceOwes` is set and blue otherwise.
const char* kBlue = "#1E90FF";
const char* kDarkOrange = "#E65100";
const char* kDeepOrange = "#FF5722";

// Plain text shows characters such as "<" in a name as typed. Wrapping makes a label's height
// depend on its width, which is why the constructor asks for a height for width; callers switch it
// off for texts that must stay on one line.
QLabel* text(const QString& value, const QString& style, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setStyleSheet(style);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The receipt's parts, top to bottom; each adds itself to `column` inside `box`.

void addAppName(const PurchaseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  if (content.appName.isEmpty()) return;
  QLabel* name = text(content.appName,
                      QStringLiteral("font-size: 22px; font-weight: bold; color: #212121;"), box);
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  column->addSpacing(12);
}

void addHeading(const PurchaseReceiptContent& content, const QString& accent, QWidget* box,
                QVBoxLayout* column) {
  auto* heading = new QHBoxLayout;
  QLabel* title =
      text(content.heading,
           QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(accent), box);
  title->setObjectName(QStringLiteral("receiptHeading"));
  // The stretch gives the title the width that the number and date leave, which keeps those two at
  // the right edge.
  heading->addWidget(title, 1);
  auto* facts = new QVBoxLayout;
  facts->setSpacing(4);
  QLabel* number =
      text(content.receiptNoText, QStringLiteral("font-size: 13px; font-weight: 500;"), box);
  number->setAlignment(Qt::AlignRight);
  QLabel* date = text(content.dateText, QStringLiteral("font-size: 12px;"), box);
  date->setAlignment(Qt::AlignRight);
  facts->addWidget(number);
  facts->addWidget(date);
  heading->addLayout(facts);
  column->addLayout(heading);
}

// A grey rule in the middle of `height` pixels of space.
void addDivider(int height, QWidget* box, QVBoxLayout* column) {
  // For a height of 24 this leaves 11 pixels above and 11 below the 2-pixel line; an odd height
  // comes out one pixel short through the integer division.
  column->addSpacing((height - 2) / 2);
  auto* line = new QFrame(box);
  line->setFixedHeight(2);
  line->setStyleSheet(QStringLiteral("background: #BDBDBD; border: none;"));
  column->addWidget(line);
  column->addSpacing((height - 2) / 2);
}

// The out pass's driver and vehicle, in an orange box.
void addOutPassBox(const PurchaseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* passBox = new QFrame(box);
  passBox->setObjectName(QStringLiteral("outPassBox"));
  passBox->setStyleSheet(QStringLiteral(
      "#outPassBox { background: #FFF3E0; border: 1px solid #FB8C00; border-radius: 6px; }"));
  auto* passLines = new QVBoxLayout(passBox);
  passLines->setContentsMargins(10, 6, 10, 6);
  passLines->setSpacing(4);
  for (const QString& line : {content.driverText, content.vehicleText}) {
    QLabel* label =
        text(line,
             QStringLiteral("font-size: 13px; font-weight: 600; color: %1; border: none;")
                 .arg(kDarkOrange),
             passBox);
    label->setWordWrap(false);
    // An unwrapped label would otherwise demand the full width of its text. Ignoring that hint
    // keeps a long driver or vehicle line from widening the box; what does not fit is cut off.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    passLines->addWidget(label);
  }
  column->addWidget(passBox);
}

QFrame* pendingBalanceBox(const PurchaseReceiptContent& content, QWidget* box) {
  auto* balanceBox = new QFrame(box);
  balanceBox->setObjectName(QStringLiteral("balanceBox"));
  balanceBox->setStyleSheet(
      QStringLiteral("#balanceBox { background: #ECEFF1; border-radius: 10px; }"));
  auto* balanceLines = new QVBoxLayout(balanceBox);
  balanceLines->setContentsMargins(10, 6, 10, 6);
  balanceLines->setSpacing(2);
  QLabel* balanceTitle =
      text(PurchaseReceipt::tr("Pending Balance"), QStringLiteral("font-size: 10px;"), balanceBox);
  balanceTitle->setAlignment(Qt::AlignRight);
  QLabel* balance = text(content.balanceText,
                         QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                             .arg(content.balanceOwes ? kDeepOrange : kBlue),
                         balanceBox);
  balance->setObjectName(QStringLiteral("receiptBalance"));
  balance->setAlignment(Qt::AlignRight);
  balanceLines->addWidget(balanceTitle);
  balanceLines->addWidget(balance);
  return balanceBox;
}

// The party's name and phone on the left, the pending balance on the right.
void addParty(const PurchaseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  auto* party = new QHBoxLayout;
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  who->addWidget(
      text(content.partyName, QStringLiteral("font-size: 15px; font-weight: 600;"), box));
  // Without a phone no label is added, so no empty line is left under the name.
  if (content.phoneText) {
    QLabel* phone = text(*content.phoneText, QStringLiteral("font-size: 12px;"), box);
    phone->setWordWrap(false);
    who->addWidget(phone);
  }
  party->addLayout(who, 1);
  party->addWidget(pendingBalanceBox(content, box));
  column->addLayout(party);
}

void addTotalPaid(const PurchaseReceiptContent& content, QWidget* box, QVBoxLayout* column) {
  QLabel* paid =
      text(content.totalPaidText, QStringLiteral("font-size: 15px; font-weight: bold;"), box);
  paid->setObjectName(QStringLiteral("receiptTotalPaid"));
  paid->setAlignment(Qt::AlignRight);
  column->addWidget(paid);
}

// The stamp, if any, on the left and the closing words on the right.
void addFooter(const PurchaseReceiptContent& content, const QString& accent, QWidget* box,
               QVBoxLayout* column) {
  auto* footer = new QHBoxLayout;
  if (content.stampSource) {
    // The stamp is created without a parent and gets `box` as its parent when the footer joins
    // `column` below. The callback supplies a blank widget of 72 by 72, smaller than the 85 by 85
    // asked for the stamp.
    footer->addWidget(new StampImage(*content.stampSource, 85, 85, StampImage::Fit::cover, [] {
      auto* gap = new QWidget;
      gap->setFixedSize(72, 72);
      return gap;
    }));
  }
  // Keeps the closing words at the right edge even when there is no stamp before them.
  footer->addStretch(1);
  QLabel* closing =
      text(content.closingWords,
           QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(accent), box);
  closing->setObjectName(QStringLiteral("closingWords"));
  closing->setWordWrap(false);
  footer->addWidget(closing);
  column->addLayout(footer);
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

  addAppName(content_, box, column);
  addHeading(content_, accent, box, column);
  addDivider(24, box, column);
  if (content_.isOutPass) {
    addOutPassBox(content_, box, column);
    addDivider(20, box, column);
  }
  addParty(content_, box, column);
  column->addSpacing(16);
  // The table needs its width in advance to choose its font and cut names. Taken off are the outer
  // margins of 12, the column's own margins and 1 pixel of box border on each side: 420 - 24 - 80
  // - 2 = 314 for a receipt, 420 - 24 - 48 - 2 = 346 for an out pass. Changing a margin or the
  // border above means changing this sum too.
  const int tableWidth = kWidth - 2 * 12 - 2 * margin - 2;
  column->addWidget(buildReceiptTable({content_.columns, content_.columnWidths, content_.cells, 2},
                                      tableWidth, box));
  column->addSpacing(16);
  addTotalPaid(content_, box, column);
  column->addSpacing(60);
  addFooter(content_, accent, box, column);
  // Takes up the spare height of a receipt shorter than the minimum, so the parts above keep their
  // spacing instead of being spread out.
  column->addStretch(1);

  setFixedWidth(kWidth);
  outer->activate();
  // This must come after every part is added. Wrapped labels grow taller as they get narrower, so
  // the height is asked for at exactly `kWidth`; the plain size hint could assume another width
  // and cut off the bottom. A needed height of 500 still gives 594, while 700 gives 700.
  const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(kWidth)
                                                : outer->totalSizeHint().height();
  setFixedSize(kWidth, std::max(kMinimumHeight, needed));
}
