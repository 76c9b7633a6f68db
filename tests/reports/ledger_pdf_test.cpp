// The two report documents, opened with QtPdf: pages, the text a reader sees, and pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextLayout>
#include <functional>

#include "reports/pdf_reader.h"
#include "services/ledger_pdf_service.h"
#include "support/painted_texts.h"
#include "utils/pdf_glyph_text.h"
#include "utils/urdu_line.h"

namespace {

const DateTime kToday = DateTime::local(2024, 3, 7, 15);

const QStringList kNastaliq{"Noto Nastaliq Urdu", "DejaVu Sans"};

PdfEnvironment environment(const QStringList& urduFamilies = kNastaliq) {
  return PdfEnvironment{
      .today = kToday, .urduFamilies = urduFamilies, .stampOrigin = QUrl("http://127.0.0.1:1")};
}

LedgerDisplayRow row(const QString& item, const QString& party, double qty, double amount,
                     MovementType type, const QString& refType, bool affects, int day) {
  const DateTime date = DateTime::local(2024, 3, day, 10);
  return LedgerDisplayRow{.itemName = item,
                          .partyName = party,
                          .quantity = qty,
                          .amount = amount,
                          .inventoryQuantity = affects ? qty : 0,
                          .inventoryAmount = affects ? amount : 0,
                          .firstDate = date,
                          .lastDate = date,
                          .type = type,
                          .affectsInventory = affects,
                          .notAddedToInventory = type == MovementType::inwards && !affects,
                          .refType = refType};
}

PdfContents ledgerPdf(LedgerPdfRequest request, const QStringList& urduFamilies = kNastaliq) {
  return readPdf(
      QCoro::waitFor(LedgerPdfService().buildPdf(std::move(request), environment(urduFamilies))));
}

PdfContents stockPdf(StockReportPdfRequest request, const QStringList& urduFamilies = kNastaliq) {
  return readPdf(QCoro::waitFor(
      LedgerPdfService().buildStockReportPdf(std::move(request), environment(urduFamilies))));
}

QString stampDataUrl() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

TEST(LedgerPdf, FilterPanelOnlyInSummaryOrWithFilters) {
  const PdfContents detail = ledgerPdf({.appName = "Quorvane", .viewMode = LedgerViewMode::detail});
  ASSERT_EQ(detail.pages, 1);
  EXPECT_TRUE(detail.all().contains("Mode: Detail"));
  EXPECT_EQ(detail.all().count("Detail"), 1);

  const PdfContents summary =
      ledgerPdf({.appName = "Quorvane", .viewMode = LedgerViewMode::summary});
  EXPECT_TRUE(summary.all().contains("Mode: Summary"));
  EXPECT_EQ(summary.all().count("Summary"), 2);
  EXPECT_FALSE(summary.all().contains("Detail"));

  const PdfContents filtered = ledgerPdf({.itemFilter = "ric", .viewMode = LedgerViewMode::detail});
  EXPECT_EQ(filtered.all().count("Detail"), 2);
  EXPECT_TRUE(filtered.all().contains("ric"));
}

TEST(LedgerPdf, NoRows) {
  const PdfContents pdf = ledgerPdf({.appName = "Quorvane"});
  ASSERT_EQ(pdf.pages, 1);
  const QString text = pdf.all();
  EXPECT_TRUE(text.contains("0 entries"));
  EXPECT_TRUE(text.contains("Date Item Party Type Qty Amount"));
  EXPECT_TRUE(text.contains("Profit: 0.00"));
  EXPECT_TRUE(text.contains("+0.00"));
  EXPECT_TRUE(text.contains("Date: 2024-03-07"));
  EXPECT_TRUE(text.contains("Thank you!"));
  EXPECT_FALSE(pdf.hasImage());
}

TEST(LedgerPdf, RowsBoxesAndTotals) {
  const PdfContents pdf = ledgerPdf(
      {.appName = "Quorvane",
       .rows = {row("Rice", "Ali", 10, 50, MovementType::inwards, "purchase", true, 6),
                row("Rice", "Bilal", 4, 300, MovementType::outwards, "sale", true, 7),
                row("Oil", "Zafar", 2, 40, MovementType::inwards, "purchase", false, 5)}});
  const QString text = pdf.all();
  for (const char* expected : {"Quorvane",
                               "Ledger Report",
                               "3 entries",
                               "2024-03-06",
                               "Rice",
                               "Ali",
                               "IN",
                               "+10.0",
                               "50.00",
                               "OUT",
                               "-4.0",
                               "300.00",
                               "PURCHASE",
                               "Oil (Not added to inventory)",
                               "Purchase: 40.00",
                               "Items: 50.00",
                               "Sale: 300.00",
                               "Profit: 250.00",
                               "+250.00",
                               "+2.0",
                               "-4.0",
                               "Thank you!"}) {
    EXPECT_TRUE(text.contains(expected)) << expected;
  }
}

// The summary names purchases kept out of the inventory only when there are some, as the
// ledger screen's tiles do: purchases that went into the inventory are counted under "Items".
TEST(LedgerPdf, PurchaseFiguresOnlyWhenSomePurchaseStayedOutOfTheInventory) {
  struct Case {
    const char* what;
    QList<LedgerDisplayRow> rows;
    bool purchaseShown;
  } cases[] = {
      {"every purchase went into the inventory",
       {row("Rice", "Ali", 10, 50, MovementType::inwards, "purchase", true, 6),
        row("Rice", "Bilal", 4, 300, MovementType::outwards, "sale", true, 7)},
       false},
      {"no rows at all", {}, false},
      {"a purchase kept out of the inventory",
       {row("Rice", "Ali", 10, 50, MovementType::inwards, "purchase", true, 6),
        row("Oil", "Zafar", 2, 40, MovementType::inwards, "purchase", false, 5)},
       true},
  };
  for (const Case& c : cases) {
    const QString text = ledgerPdf({.appName = "Quorvane", .rows = c.rows}).all();
    EXPECT_EQ(text.contains("Purchase: "), c.purchaseShown) << c.what << ": " << text.toStdString();
    EXPECT_EQ(text.contains(QRegularExpression(QStringLiteral("\\b\\d+ Purchase\\b"))),
              c.purchaseShown)
        << c.what << ": " << text.toStdString();
    EXPECT_TRUE(text.contains("Items: ")) << c.what;
    EXPECT_TRUE(text.contains("Sale: ")) << c.what;
  }
}

TEST(LedgerPdf, NegativeProfit) {
  const PdfContents pdf =
      ledgerPdf({.rows = {row("Rice", "Ali", 10, 400, MovementType::inwards, "purchase", true, 6),
                          row("Rice", "Bilal", 4, 150, MovementType::outwards, "sale", true, 7)}});
  EXPECT_TRUE(pdf.all().contains("-250.00"));
  EXPECT_TRUE(pdf.all().contains("Profit: -250.00"));
}

TEST(LedgerPdf, LongTablesRepeatTheHeaderOnEveryPage) {
  LedgerPdfRequest request{.appName = "Quorvane"};
  for (int i = 1; i <= 120; ++i) {
    request.rows.append(row(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), "Ali", i,
                            i * 2, MovementType::inwards, "purchase", true, 1 + i % 28));
  }
  const PdfContents pdf = ledgerPdf(request);
  ASSERT_GE(pdf.pages, 3);
  for (int page = 0; page < pdf.pages; ++page) {
    EXPECT_TRUE(pdf.pageTexts[page].contains("Date Item Party Type Qty Amount")) << page;
  }
  const QString last = pdf.pageTexts.last();
  EXPECT_TRUE(last.contains("Item 120"));
  EXPECT_TRUE(last.contains("Thank you!"));
  // No row is lost or split between pages.
  for (int i = 1; i <= 120; ++i) {
    EXPECT_EQ(pdf.all().count(QStringLiteral("Item %1 ").arg(i, 3, 10, QLatin1Char('0'))), 1) << i;
  }
}

TEST(LedgerPdf, StampFromADataUrlOnly) {
  const PdfContents withStamp = ledgerPdf({.stampImagePath = stampDataUrl()});
  EXPECT_TRUE(withStamp.hasImage());
  EXPECT_TRUE(withStamp.all().contains("Thank you!"));

  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(QByteArray::fromBase64(stampDataUrl().section(',', -1).toLatin1()));
  file.flush();
  EXPECT_FALSE(ledgerPdf({.stampImagePath = file.fileName()}).hasImage());
  EXPECT_FALSE(ledgerPdf({.stampImagePath = "data:image/png;base64,"}).hasImage());
}

TEST(StockReportPdf, EmptyAndNegativeRows) {
  const PdfContents empty = stockPdf({.appName = "Quorvane Foods"});
  const QString text = empty.all();
  for (const char* expected :
       {"QUORVANE FOODS", "STOCK REPORT", "DATE: ALL", "0 items", "TOTAL", "DESCRIPTION",
        "OPENING BALANCE", "CLOSING BALANCE", "Generated: 2024-03-07"}) {
    EXPECT_TRUE(text.contains(expected)) << expected;
  }
  EXPECT_FALSE(text.contains("Item filter"));

  const PdfContents rows = stockPdf(
      {.appName = "Quorvane",
       .fromDate = DateTime::local(2024, 3, 1),
       .itemFilter = " sa ",
       .rows = {{1, "Salt", "kg", 0, 0, 5, -5}, {2, "Sugar", "bag", 1, 0, 1.0004, -0.0004}},
       .toDate = kToday});
  const QString t = rows.all();
  for (const char* expected : {"DATE: 2024-03-01 TO 2024-03-07", "2 items", "Item filter: sa",
                               "Salt", "kg", "-5.0", "5.0", "Sugar", "bag", "1.0"}) {
    EXPECT_TRUE(t.contains(expected)) << expected;
  }
}

// Column titles wrap only between words, so each reads whole, the narrowest column's included
// ("CONSUMPTION", not "CONSUMPTI ON").
TEST(PdfColumnTitles, EveryTitleReadsAsWholeWords) {
  const struct {
    const char* document;
    QString text;
    QStringList titles;
  } cases[] = {
      {"stock report",
       stockPdf({.appName = "Quorvane"}).all(),
       {"SR No", "DESCRIPTION", "UNIT", "OPENING BALANCE", "RECEIVED STOCK", "CONSUMPTION",
        "CLOSING BALANCE"}},
      {"ledger", ledgerPdf({}).all(), {"Date", "Item", "Party", "Type", "Qty", "Amount"}},
  };
  for (const auto& c : cases) {
    for (const QString& title : c.titles) {
      EXPECT_TRUE(c.text.contains(title)) << c.document << ": " << title.toStdString();
    }
  }
}

// The first page of a document drawn at kScale pixels to the point: where a text lies and
// where ink is, in points.
class RenderedPage {
 public:
  static constexpr double kScale = 4;

  explicit RenderedPage(const QByteArray& bytes) {
    if (!file_.open()) return;
    file_.write(bytes);
    file_.close();
    if (document_.load(file_.fileName()) != QPdfDocument::Error::None) return;
    size_ = document_.pagePointSize(0);
    image_ = document_.render(0, (size_ * kScale).toSize());
  }
  QSizeF size() const { return size_; }
  QRectF textBounds(const QString& text) {
    const int at = document_.getAllText(0).text().indexOf(text);
    if (at < 0) return {};
    return document_.getSelectionAtIndex(0, at, int(text.size())).boundingRectangle();
  }
  // The box around the dark pixels inside `area`; empty when there are none.
  QRectF inkIn(const QRectF& area) const {
    const QRect pixels =
        QRectF(area.topLeft() * kScale, area.size() * kScale).toRect() & image_.rect();
    QRect ink;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
      for (int x = pixels.left(); x <= pixels.right(); ++x) {
        const QRgb pixel = image_.pixel(x, y);
        if (qAlpha(pixel) > 128 && qGray(pixel) < 110) ink |= QRect(x, y, 1, 1);
      }
    }
    return QRectF(QPointF(ink.topLeft()) / kScale, QSizeF(ink.size()) / kScale);
  }
  // The tops of the dark lines that cross the whole width of `area`, top to bottom, in points.
  QList<double> linesAcross(const QRectF& area) const {
    const QRect pixels =
        QRectF(area.topLeft() * kScale, area.size() * kScale).toRect() & image_.rect();
    QList<double> lines;
    bool inLine = false;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
      bool across = pixels.width() > 0;
      for (int x = pixels.left(); x <= pixels.right() && across; ++x) {
        const QRgb pixel = image_.pixel(x, y);
        across = qAlpha(pixel) > 128 && qGray(pixel) < 110;
      }
      if (across && !inLine) lines.append(y / kScale);
      inLine = across;
    }
    return lines;
  }

 private:
  QTemporaryFile file_;
  QPdfDocument document_;
  QSizeF size_;
  QImage image_;
};

// An Urdu name in a table is drawn at the table's text size where the other names stand: its
// ink is about as tall as the ink of a Latin name in the same place, and starts where that
// starts, at the cell's left.
TEST(ReportPdfNames, AnUrduNameIsDrawnAtTheTablesTextSizeWhereTheOtherNamesStand) {
  if (QFontDatabase::families(QFontDatabase::Arabic).isEmpty()) {
    GTEST_SKIP() << "no installed font has Arabic script";
  }
  const double ledgerWidth = 595.28 - 64;
  const double stockWidth = 595.28 - 48;
  const struct {
    const char* document;
    std::function<QByteArray(const QString&)> make;
    double columnLeft, columnRight;
    const char* heading;  // the lowest text of the header row
    const char* below;    // the first text under the table in that column, or none
  } documents[] = {
      {"ledger",
       [](const QString& name) {
         return ledgerPdf(
                    {.rows = {row(name, "Ali", 7, 70, MovementType::outwards, "sale", true, 6)}})
             .bytes;
       },
       32 + ledgerWidth * 1.0 / 5.3, 32 + ledgerWidth * 2.2 / 5.3, "Party", nullptr},
      {"stock report",
       [](const QString& name) {
         return stockPdf({.rows = {{1, name, "bag", 0, 7, 2, 5}}}).bytes;
       },
       24 + stockWidth * 0.45 / 7.6, 24 + stockWidth * 2.75 / 7.6, "BALANCE", "TOTAL"},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.document);
    QRectF ink[2];
    for (int urdu = 0; urdu < 2; ++urdu) {
      RenderedPage page(d.make(urdu ? u"چینی 1kg"_qs : u"Rice 1kg"_qs));
      const QRectF heading = page.textBounds(QString::fromLatin1(d.heading));
      ASSERT_FALSE(heading.isEmpty());
      // Inside the cells, clear of the table's lines.
      const double top = heading.bottom() + 8;
      const double bottom =
          d.below ? page.textBounds(QString::fromLatin1(d.below)).top() - 8 : page.size().height();
      ink[urdu] =
          page.inkIn(QRectF(d.columnLeft + 2, top, d.columnRight - d.columnLeft - 4, bottom - top));
    }
    const QRectF& latin = ink[0];
    const QRectF& urdu = ink[1];
    ASSERT_FALSE(latin.isEmpty());
    ASSERT_FALSE(urdu.isEmpty());
    // "چینی 1kg" beside "Rice 1kg": the same " 1kg" and a word of about the same width.
    EXPECT_GE(urdu.width(), 0.7 * latin.width())
        << "Urdu ink " << urdu.width() << " pt wide, Latin " << latin.width();
    EXPECT_GE(urdu.height(), 0.8 * latin.height())
        << "Urdu ink " << urdu.height() << " pt high, Latin " << latin.height();
    EXPECT_LE(urdu.height(), 2.5 * latin.height())
        << "Urdu ink " << urdu.height() << " pt high, Latin " << latin.height();
    EXPECT_NEAR(urdu.left(), latin.left(), 2.0) << "the Urdu name is not where the names stand";
  }
}

// A figure is never broken across lines: in its column it stays whole on one line, set smaller
// when the column is too narrow for it.
TEST(ReportPdfFigures, AFigureStaysWholeInsideItsColumn) {
  const double ledgerWidth = 595.28 - 64;
  const double stockWidth = 595.28 - 48;
  const struct {
    const char* figure;
    QByteArray pdf;
    double columnLeft, columnRight;
  } cases[] = {
      {"+999999.0",
       ledgerPdf({.rows = {row("Rice", "Ali", 999999, 999998990000.01, MovementType::inwards,
                               "purchase", true, 6),
                           row("Oil", "Ali", 1, 1, MovementType::inwards, "purchase", true, 6)}})
           .bytes,
       32 + ledgerWidth * 3.9 / 5.3, 32 + ledgerWidth * 4.5 / 5.3},
      {"999998990000.01",
       ledgerPdf({.rows = {row("Rice", "Ali", 999999, 999998990000.01, MovementType::inwards,
                               "purchase", true, 6),
                           row("Oil", "Ali", 1, 1, MovementType::inwards, "purchase", true, 6)}})
           .bytes,
       32 + ledgerWidth * 4.5 / 5.3, 32 + ledgerWidth},
      {"999999999999.0", stockPdf({.rows = {{1, "Rice", "bag", 999999999999, 0, 0, 5}}}).bytes,
       24 + stockWidth * 3.45 / 7.6, 24 + stockWidth * 4.45 / 7.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.figure);
    RenderedPage page(c.pdf);
    const QString figure = QString::fromLatin1(c.figure);
    EXPECT_TRUE(readPdf(c.pdf).all().contains(figure)) << readPdf(c.pdf).all().toStdString();
    const QRectF at = page.textBounds(figure);
    if (at.isEmpty()) {
      ADD_FAILURE() << "not found whole on the page";
      continue;
    }
    EXPECT_GE(at.left(), c.columnLeft - 0.5);
    EXPECT_LE(at.right(), c.columnRight + 0.5);
    EXPECT_LT(at.height(), 12) << "on one line";
  }
}

// The line of an Urdu name with a number reads as typed: right to left, "1kg" stands to the
// left of "چینی", not "1" before it and "kg" after it. Read from the runs the line hands a
// painter, each placed where it is drawn.
TEST(UrduLine, ANameWithANumberKeepsItsOrder) {
  QFont font;
  font.setFamilies({"Noto Nastaliq Urdu", "DejaVu Sans"});
  font.setPixelSize(33);
  for (const QString& name : {u"چینی 1kg"_qs, u"چینی 1kg (Not added to inventory)"_qs}) {
    QTextLayout layout;
    layOutUrduLine(layout, name, font);
    ASSERT_EQ(layout.lineCount(), 1);
    PaintedTexts painted(QSize(2000, 100));
    {
      QPainter painter(&painted);
      layout.draw(&painter, QPointF(0, 0));
    }
    const QString runs = painted.texts().join(QStringLiteral(" | "));
    const int word = painted.leftOfRunHolding(u"چینی"_qs);
    const int unit = painted.leftOfRunHolding(QStringLiteral("kg"));
    ASSERT_GE(word, 0) << runs.toStdString();
    ASSERT_GE(unit, 0) << runs.toStdString();
    EXPECT_LT(unit, word) << runs.toStdString();
  }
}

// A Nastaliq family gives its bold face the regular weight too; a name is drawn in the regular
// face all the same, at the weight of the other cells.
TEST(UrduLine, ANastaliqNameTakesTheRegularFace) {
  if (!QFontDatabase::styles("Noto Nastaliq Urdu").contains("Regular")) {
    GTEST_SKIP() << "Noto Nastaliq Urdu is not installed";
  }
  QTextLayout layout;
  layOutUrduLine(layout, u"چینی 1kg"_qs, urduLineFont(kNastaliq, 9));
  bool nastaliq = false;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    if (run.rawFont().familyName() != "Noto Nastaliq Urdu") continue;
    nastaliq = true;
    EXPECT_EQ(run.rawFont().styleName().toStdString(), "Regular");
  }
  EXPECT_TRUE(nastaliq);
}

// An Urdu name in a table stands as the row's other texts do, in the Nastaliq face and in the
// system's alike: on their baseline, in a row no taller than a Latin name makes, and in the
// document's text, where a reader finds and copies it.
TEST(ReportPdfNames, AnUrduNameSitsOnTheRowsBaselineAndStaysInTheText) {
  if (QFontDatabase::families(QFontDatabase::Arabic).isEmpty()) {
    GTEST_SKIP() << "no installed font has Arabic script";
  }
  const double ledgerWidth = 595.28 - 64;
  const double stockWidth = 595.28 - 48;
  const struct {
    const char* font;
    QStringList families;
  } fonts[] = {{"Noto Nastaliq Urdu", {"Noto Nastaliq Urdu", "Poppins"}},
               {"Default (System)", {"Poppins"}}};
  const struct {
    const char* document;
    std::function<QByteArray(const QString&, const QStringList&)> make;
    double firstLeft, firstRight;  // the first column, figures only
    double nameLeft;
    const char* heading;  // the lowest text of the header row
    const char* after;    // the first text under the row, across the page
  } documents[] = {
      {"ledger item",
       [](const QString& name, const QStringList& families) {
         return ledgerPdf(
                    {.rows = {row(name, "Ali", 7, 70, MovementType::outwards, "sale", true, 6)}},
                    families)
             .bytes;
       },
       32, 32 + ledgerWidth * 1.0 / 5.3, 32 + ledgerWidth * 1.0 / 5.3, "Party", "Profit:"},
      {"ledger party",
       [](const QString& name, const QStringList& families) {
         return ledgerPdf(
                    {.rows = {row("Rice", name, 7, 70, MovementType::outwards, "sale", true, 6)}},
                    families)
             .bytes;
       },
       32, 32 + ledgerWidth * 1.0 / 5.3, 32 + ledgerWidth * 2.2 / 5.3, "Party", "Profit:"},
      {"stock report",
       [](const QString& name, const QStringList& families) {
         return stockPdf({.rows = {{1, name, "bag", 0, 7, 2, 5}}}, families).bytes;
       },
       24, 24 + stockWidth * 0.45 / 7.6, 24 + stockWidth * 0.45 / 7.6, "BALANCE", "TOTAL"},
  };
  // "ہے" joins into forms that a system font for Arabic may not map back to its letters.
  const QStringList words{u"چائے"_qs, u"ہے"_qs};
  const QString name = words.join(' ') + " 10";
  for (const auto& f : fonts) {
    for (const auto& d : documents) {
      SCOPED_TRACE(std::string(f.font) + ", " + d.document);
      const QByteArray latinBytes = d.make("Rice 10", f.families);
      const QByteArray urduBytes = d.make(name, f.families);
      RenderedPage latin(latinBytes);
      RenderedPage urdu(urduBytes);
      const QRectF latinAfter = latin.textBounds(QString::fromLatin1(d.after));
      const QRectF urduAfter = urdu.textBounds(QString::fromLatin1(d.after));
      ASSERT_FALSE(latinAfter.isEmpty());
      ASSERT_FALSE(urduAfter.isEmpty());
      EXPECT_NEAR(urduAfter.top(), latinAfter.top(), 0.25) << "the row is taller";

      // Inside the row, clear of the table's lines: "10" stands at the name's left (read right
      // to left), its foot on the baseline like the first column's figures.
      const double top = urdu.textBounds(QString::fromLatin1(d.heading)).bottom() + 8;
      const double bottom = std::min(urduAfter.top(), top + 30) - 8;
      const QRectF figures =
          urdu.inkIn(QRectF(d.firstLeft + 2, top, d.firstRight - d.firstLeft - 4, bottom - top));
      const QRectF nameFigures = urdu.inkIn(QRectF(d.nameLeft + 2, top, 11, bottom - top));
      ASSERT_FALSE(figures.isEmpty());
      ASSERT_FALSE(nameFigures.isEmpty());
      EXPECT_NEAR(nameFigures.bottom(), figures.bottom(), 0.5) << "off the row's baseline";

      const PdfContents pdf = readPdf(urduBytes);
      const QString text = pdf.all().normalized(QString::NormalizationForm_KC);
      for (const QString& word : words) EXPECT_EQ(text.count(word), 1) << text.toStdString();
      EXPECT_FALSE(pdf.hasImage()) << "drawn as a picture";
    }
  }
}

// A Nastaliq name's tallest letters stay inside its row: "ک" rises far above a Latin line, and
// the row grows so that it does not cross the row's top border (nor its foot the bottom one).
TEST(ReportPdfNames, ANastaliqNameStaysInsideItsRowsBorders) {
  if (!QFontDatabase::families().contains("Noto Nastaliq Urdu")) {
    GTEST_SKIP() << "Noto Nastaliq Urdu is not installed";
  }
  const double stockWidth = 595.28 - 48;
  const double left = 24 + stockWidth * 0.45 / 7.6;
  const double right = 24 + stockWidth * 2.75 / 7.6;
  for (const QString& name : {u"احمد کریانہ 1kg"_qs, u"کک"_qs}) {
    SCOPED_TRACE(name.toStdString());
    RenderedPage page(
        stockPdf({.rows = {{1, name, "bag", 0, 7, 2, 5}}}, {"Noto Nastaliq Urdu", "Poppins"})
            .bytes);
    const QRectF heading = page.textBounds(QStringLiteral("BALANCE"));
    ASSERT_FALSE(heading.isEmpty());
    // Clear of the column's own borders at its sides.
    const double from = left + 2;
    const double to = right - 2;
    const QList<double> lines = page.linesAcross(QRectF(from, heading.bottom(), to - from, 200));
    ASSERT_GE(lines.size(), 2) << "the row's top and bottom borders";
    const double top = lines[0];
    const double bottom = lines[1];
    const QRectF above =
        page.inkIn(QRectF(from, heading.bottom() + 0.5, to - from, top - heading.bottom() - 1));
    EXPECT_TRUE(above.isEmpty()) << "the name reaches " << top - above.top()
                                 << " pt above the row's top border";
    const QRectF ink = page.inkIn(QRectF(from, top + 1, to - from, bottom - top - 2));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.top(), top + 1) << "the name touches the row's top border";
    EXPECT_LT(ink.bottom(), bottom - 1) << "the name touches the row's bottom border";
  }
}

// A face whose character map reaches its joined shapes only through the presentation forms
// (DejaVu Sans) does not count as giving its glyphs back as letters: drawn as they are, the
// document's text would hold those forms in place of "چینی". Its lone letters do count.
TEST(ReportPdfNames, JoinedShapesReachedOnlyThroughPresentationFormsAreNotGivenBackAsLetters) {
  QFont face(QStringLiteral("DejaVu Sans"));
  if (QFontInfo(face).family() != QStringLiteral("DejaVu Sans")) {
    GTEST_SKIP() << "DejaVu Sans is not installed";
  }
  const auto runsOf = [&face](const QString& text) {
    QTextLayout layout(text, face);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
  };
  EXPECT_FALSE(writerMapsEveryGlyph(runsOf(u"چینی"_qs)));
  EXPECT_TRUE(writerMapsEveryGlyph(runsOf(u"چ ی ن"_qs)));
  EXPECT_TRUE(writerMapsEveryGlyph(runsOf(QStringLiteral("Rice 10"))));
}

}  // namespace
