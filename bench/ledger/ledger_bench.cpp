// The ledger, the stock report and the two PDFs over a large book, each beside a bare pass over
// the same records in the same run. Run: build/ci/bench/ledger/ledger_bench
#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <numeric>
#include <random>

#include "db/large_buffer.h"
#include "services/inventory_ledger_service.h"
#include "services/ledger_pdf_service.h"
#include "support/ratio_reporter.h"

namespace {

// Builds one large book in memory and times the ledger service on it, from generation and the
// stock report to display rows, filtering and PDF output, with plain loops over the same data for
// comparison. book() holds the source records and ledger() the movements generated from them; both
// are built once and then only read, so the cases share their input. main builds both before the
// benchmarks run. The PDF cases use small row sets of their own and do not touch the book. The
// reporter in main pairs a service case with one or more bare ones by name.
struct Book {
  QList<FactoryExpense> expenses;
  QList<ItemEditHistory> edits;
  QList<Item> items;
  QList<Purchase> purchases;
  QList<Sale> sales;
  QList<StockBatch> batches;
};

// Names are drawn from the same range that the items are made from, so each movement refers to an
// item that exists.
constexpr int kItems = 10000;

QString itemName(int i) { return QStringLiteral("Item %1").arg(i); }

// 10,000 items (half batch-tracked), ~120,000 purchase lines, ~150,000 sale lines, 10,000
// stock-entry batches plus purchase batches, 10,000 edits and 10,000 linked expenses, dated
// over two years in shuffled order.
const Book& book() {
  // The lambda runs once, on the first call, and its result is const, so one benchmark cannot
  // alter what the next one sees.
  static const Book b = [] {
    Book out;
    // The seed is fixed, so the records are the same in each run. The order of the draws is part
    // of the data: an extra draw changes what comes after it.
    std::mt19937 random(42);
    const DateTime start = DateTime::local(2023, 1, 1);
    auto date = [&] {
      return start.addSeconds(static_cast<qint64>(random() % (2 * 365 * 24 * 3600)));
    };
    auto name = [&] { return itemName(static_cast<int>(random() % kItems)); };
    for (int i = 0; i < kItems; ++i) {
      Item item;
      item.name = itemName(i);
      item.quantity = 5;
      item.price = 3;
      item.createdAt = date();
      out.items.append(item);
      // Items 0, 2, 4 and so on get a batch of purchase kind, 5,000 in total. The two bare
      // movement passes skip that kind, while BareStockPass counts it.
      if (i % 2 == 0) {
        StockBatch batch;
        batch.productName = item.name;
        batch.sourceType = StockSourceType::purchase;
        batch.totalQuantity = 10;
        batch.createdAt = date();
        out.batches.append(batch);
      }
    }
    for (int p = 0; p < 30000; ++p) {
      Purchase purchase;
      purchase.purchaseId = QStringLiteral("P%1").arg(p);
      purchase.partyName = QStringLiteral("Party %1").arg(p % 300);
      purchase.receiptNo = p;
      // Four lines for each of 30,000 purchases make 120,000, with quantities from 1 to 50.
      for (int l = 0; l < 4; ++l) {
        purchase.lines.append(PurchaseLine({.lineId = QStringLiteral("L%1-%2").arg(p).arg(l),
                                            .product = name(),
                                            .category = "kg",
                                            .quantity = 1.0 + random() % 50,
                                            .price = 10,
                                            .isSaved = true,
                                            .syncedToInventory = random() % 5 != 0,
                                            .dateTime = date()}));
      }
      out.purchases.append(purchase);
    }
    for (int s = 0; s < 50000; ++s) {
      Sale sale;
      sale.saleId = QStringLiteral("S%1").arg(s);
      sale.customerName = QStringLiteral("Customer %1").arg(s % 500);
      sale.receiptNo = s;
      // Three lines for each of 50,000 sales make 150,000, with quantities from 1 to 10.
      for (int l = 0; l < 3; ++l) {
        SaleLine line;
        line.itemName = name();
        line.quantity = 1.0 + random() % 10;
        line.rate = 12;
        line.isSaved = true;
        line.dateTime = date();
        sale.lines.append(line);
      }
      out.sales.append(sale);
    }
    for (int i = 0; i < 10000; ++i) {
      StockBatch batch;
      batch.productName = name();
      // Every third batch, starting at 0, is an adjustment: 3,334 of them against 6,666 manual
      // entries.
      batch.sourceType = i % 3 == 0 ? StockSourceType::adjustment : StockSourceType::manualAdd;
      batch.totalQuantity = 5;
      batch.costPrice = 2;
      batch.createdAt = date();
      out.batches.append(batch);
      ItemEditHistory edit;
      edit.itemName = name();
      edit.previousQuantity = 10;
      // New quantities run from 5 to 15 around the previous 10, so edits go up, down or nowhere.
      edit.newQuantity = 10.0 + static_cast<int>(random() % 11) - 5;
      edit.editedAt = date();
      out.edits.append(edit);
    }
    for (int e = 0; e < 1000; ++e) {
      FactoryExpense expense;
      expense.factoryExpenseId = QStringLiteral("E%1").arg(e);
      for (int l = 0; l < 10; ++l) {
        // The expense line copies the ids and the product out of p and keeps no reference, so
        // shuffling the purchases afterwards does not break the link.
        const Purchase& p = out.purchases[static_cast<qsizetype>(random() % out.purchases.size())];
        ExpenseLine line;
        line.name = "Freight";
        line.expenseValue = 20;
        line.isSaved = true;
        line.dateTime = date();
        line.linkedPurchaseId = p.purchaseId;
        line.linkedPurchaseLineId = p.lines[0].lineId;
        line.linkedPurchaseProduct = p.lines[0].product;
        expense.lines.append(line);
      }
      out.expenses.append(expense);
    }
    // Shuffles whole purchases and sales; the lines inside one keep their order. This comes last
    // because it draws from the same generator as the records.
    std::shuffle(out.purchases.begin(), out.purchases.end(), random);
    std::shuffle(out.sales.begin(), out.sales.end(), random);
    return out;
  }();
  return b;
}

void GenerateLedger(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    // The result is local to the iteration, so freeing the 300,000 or so movements is part of the
    // measured time.
    auto ledger = LedgerService::instance().generateLedger(b.expenses, b.edits, b.items,
                                                           b.purchases, b.sales, b.batches);
    benchmark::DoNotOptimize(ledger);
  }
}
BENCHMARK(GenerateLedger)
    ->Name("GenerateLedger/300000_movements_10000_items")
    ->Unit(benchmark::kMillisecond);

struct BareMovement {
  QString name;
  double quantity;
  DateTime date;
};

// The floor of any date-ordered ledger: one plain value per qualifying line, one sort by date.
void BareLedgerPass(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    // No room is reserved, so the vector's repeated growth is part of this pass.
    std::vector<BareMovement> out;
    for (const Purchase& p : b.purchases) {
      // Copying a QString shares its text, so a record costs a reference count and no characters.
      for (const PurchaseLine& l : p.lines) out.push_back({l.product, l.quantity, l.dateTime});
    }
    for (const Sale& s : b.sales) {
      // Sales leave stock, hence the minus sign: a sale of 3 is stored as -3.
      for (const SaleLine& l : s.lines) out.push_back({l.itemName, -l.quantity, l.dateTime});
    }
    for (const StockBatch& batch : b.batches) {
      // With the 5,000 purchase batches left out, 10,000 batches remain and the pass holds 120,000
      // + 150,000 + 10,000 + 10,000 + 10,000 = 300,000 records.
      if (batch.sourceType != StockSourceType::purchase) {
        out.push_back({batch.productName, batch.totalQuantity, batch.createdAt});
      }
    }
    for (const ItemEditHistory& e : b.edits) {
      out.push_back({e.itemName, e.newQuantity - e.previousQuantity, e.editedAt});
    }
    for (const FactoryExpense& e : b.expenses) {
      // An expense adds cost but moves no stock, so its quantity is 0.
      for (const ExpenseLine& l : e.lines) out.push_back({l.linkedPurchaseProduct, 0, l.dateTime});
    }
    // Oldest first. std::sort does not keep the order of records with equal dates.
    std::sort(out.begin(), out.end(),
              [](const BareMovement& a, const BareMovement& c) { return a.date < c.date; });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BareLedgerPass)
    ->Name("BareLedgerPass/300000_movements_10000_items")
    ->Unit(benchmark::kMillisecond);

// BareLedgerPass writes a 40-byte record per line; the ledger writes a movement of seven texts
// and five figures (240 bytes) per line, newest first, and frees them again. This pass writes
// the same movements, with the same texts, from the same records, and orders them by date: one
// plain build in the order of the records and one stable order by date, with none of the
// ledger's rules (no trimming, skipping, balances or stock-entry kinds).
void BareMovementsPass(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    // An upper bound, not the exact count: it comes to 315,000, but the 5,000 purchase batches are
    // skipped below, so 310,000 movements are built. As the bound is not exceeded, the vector does
    // not move while it is filled.
    size_t expected = size_t(b.batches.size() + b.items.size() + b.edits.size());
    for (const Purchase& p : b.purchases) expected += size_t(p.lines.size());
    for (const Sale& s : b.sales) expected += size_t(s.lines.size());
    for (const FactoryExpense& e : b.expenses) expected += size_t(e.lines.size());
    std::vector<InventoryMovement> built;
    built.reserve(expected);
    // The hint goes to the reserved memory before the first movement is written, because a page
    // that has been touched has already been faulted in.
    db::adviseLargeBuffer(built.data(), expected * sizeof(InventoryMovement));
    for (const Purchase& p : b.purchases) {
      // The receipt number is formatted once for a purchase, and its lines share the text.
      const QString number = QString::number(p.receiptNo);
      for (const PurchaseLine& l : p.lines) {
        // runningBalance holds the line's own quantity, since no balance is carried from row to
        // row here. Unsynced lines are kept and only marked through affectsInventory.
        built.push_back({.itemName = l.product,
                         .partyName = p.partyName,
                         .quantity = l.quantity,
                         .amount = l.price * l.quantity,
                         .unit = l.category,
                         .salePrice = l.salePrice,
                         .date = l.dateTime,
                         .refNumber = number,
                         .refType = QStringLiteral("purchase"),
                         .runningBalance = l.quantity,
                         .purchaseId = p.purchaseId,
                         .lineId = l.lineId,
                         .affectsInventory = l.syncedToInventory});
      }
    }
    for (const Sale& s : b.sales) {
      const QString number = QString::number(s.receiptNo);
      for (const SaleLine& l : s.lines) {
        // The quantity stays positive and the direction is given by type; only runningBalance is
        // negative. A line of 3 at rate 12 gives an amount of 36 and a balance of -3.
        built.push_back({.itemName = l.itemName,
                         .partyName = s.customerName,
                         .quantity = l.quantity,
                         .amount = l.rate * l.quantity,
                         .date = l.dateTime,
                         .type = MovementType::outwards,
                         .refNumber = number,
                         .refType = QStringLiteral("sale"),
                         .runningBalance = -l.quantity});
      }
    }
    for (const StockBatch& batch : b.batches) {
      if (batch.sourceType == StockSourceType::purchase) continue;
      built.push_back({.itemName = batch.productName,
                       .partyName = QStringLiteral("Stock Adjustment"),
                       .quantity = batch.totalQuantity,
                       .amount = batch.costPrice * batch.totalQuantity,
                       .unit = batch.category,
                       .date = batch.createdAt,
                       .refNumber = QStringLiteral("-"),
                       .refType = QStringLiteral("adjustment"),
                       .runningBalance = batch.totalQuantity});
    }
    for (const Item& item : b.items) {
      // Items add 10,000 movements that BareLedgerPass does not have.
      built.push_back({.itemName = item.name,
                       .partyName = QStringLiteral("Direct Entry"),
                       .quantity = item.quantity,
                       .amount = item.price * item.quantity,
                       .unit = item.category,
                       .date = item.createdAt,
                       .refNumber = QStringLiteral("-"),
                       .refType = QStringLiteral("direct"),
                       .runningBalance = item.quantity});
    }
    for (const ItemEditHistory& e : b.edits) {
      // The quantity is the signed change and the balance is the new total: an edit from 10 to 7
      // gives -3 and 7.
      built.push_back({.itemName = e.itemName,
                       .partyName = QStringLiteral("Stock Adjustment"),
                       .quantity = e.newQuantity - e.previousQuantity,
                       .date = e.editedAt,
                       .refNumber = QStringLiteral("-"),
                       .refType = QStringLiteral("adjustment"),
                       .runningBalance = e.newQuantity});
    }
    for (const FactoryExpense& e : b.expenses) {
      for (const ExpenseLine& l : e.lines) {
        // Joining the prefix and the name allocates a new text for each line, unlike the shared
        // strings around it. No quantity is set, as the line only adds cost to the linked purchase
        // line.
        built.push_back({.itemName = l.linkedPurchaseProduct,
                         .partyName = QStringLiteral("Expense: ") + l.name,
                         .amount = l.amount(),
                         .date = l.dateTime,
                         .refNumber = e.factoryExpenseId,
                         .refType = QStringLiteral("expense"),
                         .purchaseId = l.linkedPurchaseId,
                         .lineId = l.linkedPurchaseLineId,
                         .affectsInventory = false});
      }
    }
    // Sorting eight-byte positions avoids moving 240-byte movements about during the sort; a
    // movement is then moved once, into its final place.
    std::vector<qsizetype> order(built.size());
    std::iota(order.begin(), order.end(), qsizetype{0});
    // The comparison puts the newest first, and the stable sort keeps build order for equal dates.
    // Dates 5, 9, 5 give the positions 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype c) {
      return built[size_t(a)].date > built[size_t(c)].date;
    });
    QList<InventoryMovement> out;
    // The exact size is reserved so that the appends stay within the block that the hint below
    // covers.
    out.reserve(qsizetype(built.size()));
    db::adviseLargeBuffer(out.data(), built.size() * sizeof(InventoryMovement));
    // A position occurs once in order, so no movement is taken twice. What stays behind in built
    // is moved-from and is only destroyed.
    for (qsizetype at : order) out.append(std::move(built[size_t(at)]));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BareMovementsPass)
    ->Name("BareMovementsPass/300000_movements_10000_items")
    ->Unit(benchmark::kMillisecond);

void StockReport(benchmark::State& state) {
  const Book& b = book();
  // The date lies about 17 months into the 24-month span, so the book has records on both sides of
  // it.
  const DateTime reportDate = DateTime::local(2024, 6, 1);
  for (auto _ : state) {
    auto rows = LedgerService::instance().buildStockReportRows(
        b.edits, std::nullopt, b.items, b.purchases, b.sales, b.batches, reportDate);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(StockReport)
    ->Name("StockReport/300000_movements_10000_items")
    ->Unit(benchmark::kMillisecond);

void BareStockPass(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    // Keeps one net total per normalised name. Looking up a missing key inserts 0.0, so the first
    // line of an item needs no special case.
    QHash<QString, double> totals;
    for (const Purchase& p : b.purchases) {
      // Trimming and lower-casing make " Item 7" and "item 7" the same key, and that work is
      // repeated for each line.
      for (const PurchaseLine& l : p.lines) totals[l.product.trimmed().toLower()] += l.quantity;
    }
    for (const Sale& s : b.sales) {
      for (const SaleLine& l : s.lines) totals[l.itemName.trimmed().toLower()] -= l.quantity;
    }
    for (const StockBatch& batch : b.batches) {
      // All 15,000 batches are added here, purchase kind included, and no date limit applies.
      totals[batch.productName.trimmed().toLower()] += batch.totalQuantity;
    }
    for (const ItemEditHistory& e : b.edits) {
      totals[e.itemName.trimmed().toLower()] += e.newQuantity - e.previousQuantity;
    }
    benchmark::DoNotOptimize(totals);
  }
}
BENCHMARK(BareStockPass)
    ->Name("BareStockPass/300000_movements_10000_items")
    ->Unit(benchmark::kMillisecond);

// Generated once from the book and kept for the whole run, so the cases that start from a finished
// ledger do not pay for making it.
const QList<InventoryMovement>& ledger() {
  static const QList<InventoryMovement> l = [] {
    const Book& b = book();
    return LedgerService::instance().generateLedger(b.expenses, b.edits, b.items, b.purchases,
                                                    b.sales, b.batches);
  }();
  return l;
}

void DisplayRows(benchmark::State& state) {
  // Argument 0 selects detail and any other value selects summary; the registrations below pass 0
  // and 1.
  const auto mode = state.range(0) == 0 ? LedgerViewMode::detail : LedgerViewMode::summary;
  for (auto _ : state) {
    auto rows = LedgerService::instance().buildDisplayRows(ledger(), mode);
    benchmark::DoNotOptimize(rows);
  }
}
// One function is registered twice under two names. The library adds the argument to the reported
// name, which then ends in detail/0 or summary/1.
BENCHMARK(DisplayRows)
    ->Name("DisplayRows/300000_movements/detail")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DisplayRows)
    ->Name("DisplayRows/300000_movements/summary")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The floor of any list of display rows over the kept ledger: one row of the same width per
// movement, taking the same texts and figures from it and referring to it, with no folding,
// merging, totals or ordering. BareLedgerPass writes 40-byte records from the documents; this
// is the same rows' width and count that a rebuild writes.
void BareRowsPass(benchmark::State& state) {
  const QList<InventoryMovement>& movements = ledger();
  for (auto _ : state) {
    QList<LedgerDisplayRow> rows;
    // Reserving the exact count first gives the hint its final block and keeps the appends from
    // reallocating.
    rows.reserve(movements.size());
    // The same huge-page hint the display rows get, so both pay the same first-touch faults.
    db::adviseLargeBuffer(rows.data(), size_t(movements.size()) * sizeof(LedgerDisplayRow));
    for (qsizetype i = 0; i < movements.size(); ++i) {
      const InventoryMovement& m = movements[i];
      // The texts are shared with the movement, so a row costs reference counts and plain copies.
      // firstDate and lastDate are equal because a row covers one movement.
      rows.append(LedgerDisplayRow{.itemName = m.itemName,
                                   .partyName = m.partyName,
                                   .quantity = m.quantity,
                                   .amount = m.amount,
                                   .firstDate = m.date,
                                   .lastDate = m.date,
                                   .type = m.type,
                                   .refType = m.refType,
                                   .movement = LedgerRowMovement(movements, i)});
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BareRowsPass)->Name("BareRowsPass/300000_movements")->Unit(benchmark::kMillisecond);

// What the ledger page redoes when a filter or the mode changes: the kept ledger, with no
// criterion, through display rows and their totals.
void LedgerRebuild(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? LedgerViewMode::detail : LedgerViewMode::summary;
  const LedgerService& service = LedgerService::instance();
  for (auto _ : state) {
    // The empty optionals set no criterion, so this measures the filter step when it has nothing
    // to match against.
    const auto movements = service.filterMovements(std::nullopt, std::nullopt, ledger(),
                                                   std::nullopt, std::nullopt, std::nullopt);
    const auto rows = service.buildDisplayRows(movements, mode);
    // The totals are computed from the rows and the rows from the movements, so keeping the
    // summary alive keeps the whole chain from being optimised away.
    auto summary = service.calculateDisplaySummary(rows);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(LedgerRebuild)
    ->Name("LedgerRebuild/300000_movements/detail")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LedgerRebuild)
    ->Name("LedgerRebuild/300000_movements/summary")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// One keystroke in "Item Name": the kept ledger filtered, then its detail rows and totals.
void LedgerFilter(benchmark::State& state) {
  const LedgerService& service = LedgerService::instance();
  // The digit 5 occurs in 3,439 of the 10,000 item names, as 9 x 9 x 9 x 9 = 6,561 have none. The
  // filter text is therefore neither rare nor shared by the whole book.
  const std::optional<QString> filter = QStringLiteral("5");
  for (auto _ : state) {
    const auto movements = service.filterMovements(std::nullopt, filter, ledger(), std::nullopt,
                                                   std::nullopt, std::nullopt);
    const auto rows = service.buildDisplayRows(movements, LedgerViewMode::detail);
    auto summary = service.calculateDisplaySummary(rows);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(LedgerFilter)->Name("LedgerFilter/300000_movements")->Unit(benchmark::kMillisecond);

// Encodes a plain red square as PNG in memory and returns it as a data URL, so the PDF case needs
// no image file on disk.
QString stampDataUrl() {
  QImage image(256, 256, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The format is named because a buffer has no file extension to take it from.
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

// Makes 10,000 rows by arithmetic alone, without the random book, so LedgerPdf and BarePdf get
// identical texts.
QList<LedgerDisplayRow> pdfRows() {
  QList<LedgerDisplayRow> rows;
  const QString urdu[] = {u"چاول"_qs, u"چینی"_qs, u"آٹا"_qs,  u"تیل"_qs, u"دال"_qs,
                          u"نمک"_qs,  u"گھی"_qs,  u"چائے"_qs, u"مرچ"_qs, u"ہلدی"_qs};
  for (int i = 0; i < 10000; ++i) {
    // One row in ten gets an Urdu word and a digit, which brings right-to-left shaping into the
    // PDF. Row 230 takes the word at index 3 and the digit 2; 10 words and 10 digits give 100
    // different names. Other rows are named by their number.
    const QString item = i % 10 == 0 ? urdu[(i / 10) % 10] + QString::number((i / 100) % 10)
                                     : QStringLiteral("Item %1").arg(i);
    // Days stop at 28, so the date is valid in any month, February included. Row 59 falls on 4
    // December.
    const DateTime date = DateTime::local(2024, 1 + i % 12, 1 + i % 28, 10);
    rows.append(LedgerDisplayRow{.itemName = item,
                                 .partyName = QStringLiteral("Party %1").arg(i % 50),
                                 .quantity = 1.0 + i % 9,
                                 .amount = 10.0 * (i % 13),
                                 .firstDate = date,
                                 .lastDate = date,
                                 .type = i % 2 ? MovementType::inwards : MovementType::outwards,
                                 .refType = i % 2 ? "purchase" : "sale"});
  }
  return rows;
}

// Passes a set day instead of the clock's, so the input to the PDF code does not change from one
// day to the next.
PdfEnvironment pdfEnvironment() {
  return PdfEnvironment{.today = DateTime::local(2024, 3, 7),
                        .urduFamilies = {"Noto Nastaliq Urdu", "DejaVu Sans"}};
}

void LedgerPdf(benchmark::State& state) {
  // Rows and stamp are made before the loop, so only building the PDF is timed.
  const QList<LedgerDisplayRow> rows = pdfRows();
  const QString stamp = stampDataUrl();
  QByteArray pdf;
  for (auto _ : state) {
    // waitFor blocks until the coroutine has finished, running an event loop meanwhile. The
    // temporary service and its arguments live to the end of the statement, so they outlast the
    // coroutine.
    pdf = QCoro::waitFor(LedgerPdfService().buildPdf(
        {.appName = "Quorvane", .rows = rows, .stampImagePath = stamp}, pdfEnvironment()));
  }
  state.counters["bytes"] = static_cast<double>(pdf.size());
  // Searching for "/Type /Page" also finds "/Type /Pages", the nodes of the page tree, so those
  // are subtracted. With 200 pages under one node the counts are 201 and 1, which gives 200.
  state.counters["pages"] =
      static_cast<double>(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}
BENCHMARK(LedgerPdf)->Name("LedgerPdf/10000_rows")->Unit(benchmark::kMillisecond)->Iterations(1);

void StockReportPdf(benchmark::State& state) {
  QList<StockReportRow> rows;
  for (int i = 0; i < 10000; ++i) {
    // The last figure is the first one plus 2 minus 1, so a row adds up: row 10 holds 10, 2, 1 and
    // 11.
    rows.append({i + 1, QStringLiteral("Item %1").arg(i), "kg", 1.0 * i, 2, 1, 1.0 * i + 1});
  }
  QByteArray pdf;
  for (auto _ : state) {
    pdf = QCoro::waitFor(LedgerPdfService().buildStockReportPdf(
        {.appName = "Quorvane", .rows = rows}, pdfEnvironment()));
  }
  state.counters["bytes"] = static_cast<double>(pdf.size());
  state.counters["pages"] =
      static_cast<double>(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}
// One iteration lays out the full 10,000 rows, so the count is fixed instead of being left to the
// library.
BENCHMARK(StockReportPdf)
    ->Name("StockReportPdf/10000_rows")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same cell texts at fixed positions, with no measuring or page logic of ours.
void BarePdf(benchmark::State& state) {
  const QList<LedgerDisplayRow> rows = pdfRows();
  QByteArray pdf;
  for (auto _ : state) {
    // A write-only QBuffer overwrites from the start without shortening the array, so leftovers of
    // a longer earlier document would stay at the end.
    pdf.clear();
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.setFont(QFont("DejaVu Sans", 9));
    // Converts points, 72 to the inch, to the writer's units. At a resolution of 1200 the factor
    // is about 16.67, and the column at 32 points starts at about 533.
    const double k = writer.resolution() / 72.0;
    int y = 0;
    for (const LedgerDisplayRow& row : rows) {
      // y runs from 0 to 50, so a page holds 51 rows and the last sits at 40 + 50 x 14 = 740
      // points. 10,000 rows fill 197 pages. Testing before drawing means no empty page is left at
      // the end.
      if (y > 50) {
        writer.newPage();
        y = 0;
      }
      const double top = (40 + y * 14) * k;
      painter.drawText(QPointF(32 * k, top), row.itemName);
      painter.drawText(QPointF(150 * k, top), row.partyName);
      painter.drawText(QPointF(300 * k, top), row.formattedQuantity());
      painter.drawText(QPointF(400 * k, top), QString::number(row.amount, 'f', 2));
      ++y;
    }
    // Ending the painter finishes the document and writes its closing parts into pdf, whose size
    // is read after the loop.
    painter.end();
  }
  state.counters["bytes"] = static_cast<double>(pdf.size());
}
BENCHMARK(BarePdf)->Name("BarePdf/10000_rows")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QGuiApplication, which picks its platform plugin when constructed. It replaces
  // a value already in the environment.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Build the book and its ledger before any timing, so no benchmark pays for them.
  book();
  ledger();
  // A case may appear in several pairs, as LedgerRebuild does against two bare passes. The closing
  // slash tells "StockReport/" from "StockReportPdf/", and the cases with two modes need the
  // longer name because detail and summary begin alike.
  RatioReporter reporter({{"GenerateLedger/", "BareLedgerPass/"},
                          {"GenerateLedger/", "BareMovementsPass/"},
                          {"LedgerRebuild/300000_movements/detail", "BareLedgerPass/"},
                          {"LedgerRebuild/300000_movements/summary", "BareLedgerPass/"},
                          {"LedgerFilter/", "BareLedgerPass/"},
                          {"DisplayRows/300000_movements/detail", "BareLedgerPass/"},
                          {"DisplayRows/300000_movements/summary", "BareLedgerPass/"},
                          {"LedgerRebuild/300000_movements/detail", "BareRowsPass/"},
                          {"LedgerRebuild/300000_movements/summary", "BareRowsPass/"},
                          {"LedgerFilter/", "BareRowsPass/"},
                          {"StockReport/", "BareStockPass/"},
                          {"LedgerPdf/", "BarePdf/"},
                          {"StockReportPdf/", "BarePdf/"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
