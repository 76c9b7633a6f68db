#pragma once
// The totals above the ledger list: the "Purchase", "Items", "Profit" and "Sale" cards of the
// ledger, or the "Opening", "Received", "Consumption" and "Closing" tiles of the stock report.
// Painted; its height follows its width (one row when wide, else two cards per row).

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "models/inventory_ledger_display_row.h"
#include "models/stock_report_row.h"

class LedgerSummaryBar : public QWidget {
  Q_OBJECT

 public:
  struct Card {
    QString amount;    // the bold line
    QString quantity;  // the coloured line under it; empty for none
    QString caption;   // the small grey line; empty for none
    QString icon;
    QColor color;
  };

  explicit LedgerSummaryBar(QWidget* parent = nullptr);

  void showLedger(const LedgerDisplaySummary& summary);
  void showStockReport(const StockReportSummary& summary);
  const QList<Card>& cards() const { return cards_; }
  int cardsPerRow() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void heightChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setCards(QList<Card> cards, bool stock);
  int perRowAt(int width) const;
  int cardHeight() const { return stock_ ? 86 : 100; }

  QList<Card> cards_;
  bool stock_ = false;
};
