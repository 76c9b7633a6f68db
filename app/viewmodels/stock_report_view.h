#pragma once
// The rules of the ledger page's stock-report mode: the default period, the table's stage and
// width, the number texts and the item filter applied to rows built without one.

#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_report_row.h"
#include "services/purchase_stock_source.h"

// The earliest day of a saved, live purchase line added to stock or sale line with a quantity
// above 0 (in live documents); today when there is none. With `purchaseStock` at purchaseBatches
// the live purchase batches stand for the purchase lines, as in the stock report.
DateTime stockReportDefaultFromDate(
    const QList<Purchase>& purchases, const QList<Sale>& sales, const DateTime& today,
    const QList<StockBatch>& stockBatches = {},
    PurchaseStockSource purchaseStock = PurchaseStockSource::purchaseLines);

enum class StockReportTableStage { pc, tablet, mobile };

struct StockReportTableLayout {
  StockReportTableStage stage;
  double headingFontSize;
  double cellFontSize;
  int columnSpacing;
  int horizontalMargin;
  int headingRowHeight;
  int dataRowMinHeight;
  int dataRowMaxHeight;
  int descriptionMaxWidth;
  QString serialLabel;
  QString openingLabel;
  QString receivedLabel;
  QString consumptionLabel;
  QString closingLabel;
};

// pc from 1024, tablet from 700, else mobile.
StockReportTableStage stockReportTableStage(double width);
StockReportTableLayout stockReportTableLayout(StockReportTableStage stage);
// The table's width for the available width: all of it up to 600, 94 % at 1024, 82 % from 1600,
// linear between, at most 1450.
double stockReportTableWidth(double width);

// "0.0" within ±0.0005, else one decimal.
QString formatReportQty(double value);
// A closing below −0.0005 shows in deep orange with a warning.
bool closingIsShort(double value);
// The four tiles stand in one row from 720 wide, else two per row.
int stockTilesPerRow(int width);
QString stockUnitText(const QString& unit);

// Rows whose description contains the trimmed, lower-cased filter, numbered again from 1.
QList<StockReportRow> filterStockRows(const QList<StockReportRow>& rows, const QString& filter);
