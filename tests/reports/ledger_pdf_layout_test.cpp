// The layout step of the two documents, as the previews run it on a worker: progress rises row
// by row to the row count, and a cancel stops it with no bytes.
#include <gtest/gtest.h>

#include "reports/pdf_reader.h"
#include "services/ledger_pdf_service.h"

namespace {

// Checks the layout calls of the ledger and stock reports directly, with no stamp picture.
// Generated rows go in, and a recorder collects each progress call while the layout runs. One test
// lets both layouts finish and compares the recorded steps with the row count. The other passes a
// cancel check that turns true after a set number of queries and expects empty output.
PdfEnvironment environment() {
  return PdfEnvironment{.today = DateTime::local(2024, 3, 7, 15),
                        .urduFamilies = {"Noto Nastaliq Urdu", "DejaVu Sans"}};
}

LedgerPdfRequest ledgerRequest(int rows) {
  LedgerPdfRequest request{.appName = "Quorvane"};
  for (int i = 0; i < rows; ++i) {
    // Days cycle through 1 to 7 March at 10:00, so no row is dated after the environment's 7 March
    // 15:00.
    const DateTime date = DateTime::local(2024, 3, 1 + i % 7, 10);
    request.rows.append(LedgerDisplayRow{.itemName = QStringLiteral("Item %1").arg(i),
                                         .partyName = QStringLiteral("Party"),
                                         .quantity = 2,
                                         .amount = 20,
                                         .firstDate = date,
                                         .lastDate = date,
                                         .refType = QStringLiteral("purchase")});
  }
  return request;
}

StockReportPdfRequest stockRequest(int rows) {
  StockReportPdfRequest request{.appName = "Quorvane"};
  for (int i = 0; i < rows; ++i) {
    // The figures balance as opening + received - consumption = closing: 1 + 2 - 1 = 2.
    request.rows.append({i + 1, QStringLiteral("Item %1").arg(i), "kg", 1, 2, 1, 2});
  }
  return request;
}

struct Watch {
  QList<qsizetype> done;
  // Stays -1 if progress is never reported, which no row count can match.
  qsizetype total = -1;
  PdfLayoutProgress progress() {
    // The callback holds a pointer to this Watch, so the Watch must outlive the layout call.
    return [this](qsizetype d, qsizetype t) {
      done.append(d);
      total = t;
    };
  }
};

// 1, 2, … count: one report per row laid out.
bool risesOneByOneTo(const QList<qsizetype>& done, qsizetype count) {
  if (done.size() != count) return false;
  for (qsizetype i = 0; i < done.size(); ++i) {
    if (done[i] != i + 1) return false;
  }
  return true;
}

TEST(PdfLayout, ProgressRisesToTheRowCount) {
  const LedgerPdfService service;
  Watch ledger;
  const QByteArray ledgerBytes =
      service.layoutPdf(ledgerRequest(120), environment(), QImage(), ledger.progress(), {});
  EXPECT_EQ(ledger.total, 120);
  EXPECT_TRUE(risesOneByOneTo(ledger.done, 120)) << ledger.done.size();
  EXPECT_GE(readPdf(ledgerBytes).pages, 2);

  Watch stock;
  const QByteArray stockBytes =
      service.layoutStockReportPdf(stockRequest(90), environment(), QImage(), stock.progress(), {});
  EXPECT_EQ(stock.total, 90);
  EXPECT_TRUE(risesOneByOneTo(stock.done, 90));
  EXPECT_GE(readPdf(stockBytes).pages, 1);
}

TEST(PdfLayout, ACancelStopsTheLayoutWithNoBytes) {
  const LedgerPdfService service;
  for (int cancelAfter : {0, 40}) {
    SCOPED_TRACE(cancelAfter);
    Watch ledger;
    int asked = 0;
    // With 40, the first 40 queries return false and the 41st true; with 0, the very first
    // cancels.
    const auto cancelled = [&] { return ++asked > cancelAfter; };
    EXPECT_TRUE(
        service.layoutPdf(ledgerRequest(120), environment(), QImage(), ledger.progress(), cancelled)
            .isEmpty());
    // Each reported row needs a query that let it through, so progress cannot pass cancelAfter.
    // The empty check is needed because last() requires an element.
    EXPECT_LE(ledger.done.isEmpty() ? 0 : ledger.done.last(), cancelAfter);

    Watch stock;
    // The lambda shares this counter by reference; without the reset the stock layout would be
    // cancelled at its first query, even in the 40 case.
    asked = 0;
    EXPECT_TRUE(service
                    .layoutStockReportPdf(stockRequest(90), environment(), QImage(),
                                          stock.progress(), cancelled)
                    .isEmpty());
    EXPECT_LE(stock.done.isEmpty() ? 0 : stock.done.last(), cancelAfter);
  }
}

}  // namespace
