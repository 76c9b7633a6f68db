/*
 * Turns ledger or stock totals into a list of coloured cards and paints them as a grid. Both show
 * functions end in setCards, which swaps the cards and the mode together and reports when the
 * space needed may have changed. Sizing and painting use the same cards per row, card height and
 * gap, so the rows painted fit the height asked for.
 */
#include "pages/inventory/ledger_summary_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "viewmodels/ledger_filters.h"
#include "viewmodels/stock_report_view.h"
#include "widgets/app_icons.h"

namespace {
constexpr int kGap = 8;
}  // namespace

LedgerSummaryBar::LedgerSummaryBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ledgerSummaryBar"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Layouts consult heightForWidth only when the policy says so; the fixed vertical policy then
  // keeps the bar at exactly that height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LedgerSummaryBar::showLedger(const LedgerDisplaySummary& s) {
  QList<Card> cards;
  // This card is optional, so the ledger has three or four cards, and their count feeds into how
  // many fit in a row.
  if (purchaseCardShown(s)) {
    cards.append({QString::number(s.notAddedAmount, 'f', 2),
                  QStringLiteral("+") + QString::number(s.notAddedQuantity, 'f', 1),
                  QStringLiteral("%1 Purchase").arg(s.notAddedEntries),
                  QStringLiteral("document-print-preview-symbolic"), QColor(0xEF, 0x6C, 0x00)});
  }
  cards.append({QString::number(s.inwardAmount, 'f', 2),
                QStringLiteral("+") + QString::number(s.inwardQuantity, 'f', 1),
                QStringLiteral("%1 Items").arg(s.inwardEntries),
                QStringLiteral("package-x-generic-symbolic"), QColor(0x1E, 0x90, 0xFF)});
  const bool gain = profitIsGain(s.profit());
  // Profit has neither quantity nor caption; painting skips empty lines, so only the amount shows.
  cards.append({profitText(s.profit()), QString(), QString(),
                gain ? QStringLiteral("go-up-symbolic") : QStringLiteral("go-down-symbolic"),
                gain ? QColor(0x00, 0x79, 0x6B) : QColor(0xE6, 0x4A, 0x19)});
  cards.append({QString::number(s.outwardAmount, 'f', 2),
                QStringLiteral("-") + QString::number(s.outwardQuantity, 'f', 1),
                QStringLiteral("%1 Sale").arg(s.outwardEntries), QStringLiteral("go-up-symbolic"),
                QColor(0x38, 0x8E, 0x3C)});
  setCards(cards, false);
}

void LedgerSummaryBar::showStockReport(const StockReportSummary& s) {
  const bool shortage = closingIsShort(s.totalClosing);
  // The empty second value is the quantity, which moves the caption up to the line under the
  // figure. Only the closing tile changes its icon and colour, when the stock is short.
  setCards({{formatReportQty(s.totalOpening),
             {},
             tr("Opening"),
             QStringLiteral("package-x-generic-symbolic"),
             QColor(0x45, 0x5A, 0x64)},
            {formatReportQty(s.totalReceived),
             {},
             tr("Received"),
             QStringLiteral("go-down-symbolic"),
             QColor(0x1E, 0x90, 0xFF)},
            {formatReportQty(s.totalConsumption),
             {},
             tr("Consumption"),
             QStringLiteral("go-up-symbolic"),
             QColor(0x38, 0x8E, 0x3C)},
            {formatReportQty(s.totalClosing),
             {},
             tr("Closing"),
             shortage ? QStringLiteral("dialog-warning-symbolic")
                      : QStringLiteral("package-x-generic-symbolic"),
             shortage ? QColor(0xE6, 0x4A, 0x19) : QColor(0x00, 0x79, 0x6B)}},
           true);
}

void LedgerSummaryBar::setCards(QList<Card> cards, bool stock) {
  // Measured before the swap, since heightForWidth reads the very members replaced below.
  const int before = heightForWidth(width());
  const bool layoutChanged = stock != stock_ || cards.size() != cards_.size();
  cards_ = std::move(cards);
  stock_ = stock;
  if (layoutChanged || heightForWidth(width()) != before) {
    updateGeometry();
    Q_EMIT heightChanged();
  }
  // Needed even when the shape is unchanged, as the figures may differ.
  update();
}

int LedgerSummaryBar::perRowAt(int width) const {
  if (stock_) return stockTilesPerRow(width);
  return summaryCardsPerRow(width, static_cast<int>(cards_.size()));
}

int LedgerSummaryBar::cardsPerRow() const { return perRowAt(width()); }

int LedgerSummaryBar::heightForWidth(int width) const {
  if (cards_.isEmpty()) return 0;
  const int perRow = std::max(1, perRowAt(width));
  // Rounds up: three ledger cards at two per row give (3 + 2 - 1) / 2 = 2 rows, so 2 * 100 + 8 =
  // 208 pixels.
  const int rows = static_cast<int>((cards_.size() + perRow - 1) / perRow);
  return rows * cardHeight() + (rows - 1) * kGap;
}

QSize LedgerSummaryBar::sizeHint() const {
  return {width() > 0 ? width() : 760, heightForWidth(width() > 0 ? width() : 760)};
}

void LedgerSummaryBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Emits only on a mismatch, so a resize that lands on the wanted height ends the exchange.
  if (height() != heightForWidth(width())) Q_EMIT heightChanged();
}

void LedgerSummaryBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int perRow = std::max(1, cardsPerRow());
  const double cardWidth = summaryCardWidth(width(), perRow);
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSizeF(font().pointSizeF() * 1.15);
  QFont small = font();
  small.setPointSizeF(font().pointSizeF() * 0.9);
  for (int i = 0; i < cards_.size(); ++i) {
    const Card& card = cards_[i];
    // Card 3 at two per row lands in column 1, row 1; in the ledger its top is 1 * (100 + 8) =
    // 108.
    const QRectF box((i % perRow) * (cardWidth + kGap), (i / perRow) * (cardHeight() + kGap),
                     cardWidth, cardHeight());
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    QColor tint = card.color;
    tint.setAlphaF(0.08f);
    // White goes under the faint tint so that the card's colour does not depend on what lies
    // behind the bar.
    painter.fillPath(path, Qt::white);
    painter.fillPath(path, tint);
    QColor edge = card.color;
    edge.setAlphaF(0.25f);
    painter.setPen(edge);
    painter.drawPath(path);
    painter.drawPixmap(QPointF(box.left() + 12, box.top() + 10),
                       AppIcons::tinted(card.icon, card.color, 22));
    const QRectF text = box.adjusted(12, 36, -12, -6);
    painter.setFont(bold);
    painter.setPen(card.color);
    const QFontMetrics boldMetrics(bold);
    painter.drawText(QRectF(text.left(), text.top(), text.width(), 22), Qt::AlignVCenter,
                     boldMetrics.elidedText(card.amount, Qt::ElideRight, int(text.width())));
    // The lines stack downwards from here. A full ledger card ends at 36 + 22 + 20 + 18 = 96 of
    // its 100 pixels, a stock tile without quantity at 76 of 86.
    double y = text.top() + 22;
    if (!card.quantity.isEmpty()) {
      painter.setFont(font());
      // The pen still has the card's colour from the amount; the caption changes it to grey.
      painter.drawText(QRectF(text.left(), y, text.width(), 20), Qt::AlignVCenter, card.quantity);
      y += 20;
    }
    if (!card.caption.isEmpty()) {
      painter.setFont(small);
      painter.setPen(Qt::darkGray);
      painter.drawText(QRectF(text.left(), y, text.width(), 18), Qt::AlignVCenter, card.caption);
    }
  }
}
