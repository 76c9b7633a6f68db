// The items screen and the ledger page on a large book against bare Qt lists of the same rows:
// first paint of each, one keystroke in the ledger's item filter against a proxy-filtered list,
// and the longest stall of the UI thread while a 10,000-row ledger report is built. The book
// (10,000 items and about 300,000 movements in the shape of the ledger bench) is written
// through the store's bulk writes and loaded by the business state's start-up load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <random>

#include "access_control/application/permission_service.h"
#include "pages/inventory/add_item_page.h"
#include "pages/inventory/ledger_filter_card.h"
#include "pages/inventory/ledger_page.h"
#include "pages/inventory/ledger_previews.h"
#include "pages/inventory/report_preview_page.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/app_state_ledger.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

// Fills the application's storage and state singletons with one synthetic book, then times real
// pages and plain Qt views over it in a single process. The pages read those singletons rather
// than taking data as arguments, so book() has to run before a page or a list of row texts is
// made. firstPaint and keystroke hold the timing shared by a screen and its bare counterpart, and
// they report their own measured time to the library. main builds the book and paints one
// throwaway list before the cases run, then hands the results to a reporter that knows which names
// belong together.
constexpr int kItems = 10000;
const QString kOwner = QStringLiteral("owner-bench");

QString itemName(int i) { return QStringLiteral("Item %1").arg(i); }

// Writes the records, binds the state to their owner and checks that the load worked. The object
// has to outlive the benchmarks, because the state is given a pointer to permissions and the files
// live in dir.
struct Book {
  QTemporaryDir dir;
  state_bench::AllowAllPermissions permissions;
  Book() {
    // Must be set before the store is initialised: on Linux, Qt's standard data location is taken
    // from this variable when it is asked for, and here it points into the temporary directory.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    // The fixed seed gives the same draws in each run. Braced initialisers are evaluated left to
    // right, so the order of the draws is defined; adding one shifts all the values drawn after
    // it.
    std::mt19937 random(42);
    const DateTime start = DateTime::local(2023, 1, 1);
    const auto date = [&] {
      // The range is 63,072,000 seconds, or 730 days, so dates run from 1 January 2023 to the end
      // of 30 December 2024.
      return start.addSeconds(static_cast<qint64>(random() % (2 * 365 * 24 * 3600)));
    };
    const auto name = [&] { return itemName(static_cast<int>(random() % kItems)); };
    QList<Item> items;
    QList<StockBatch> batches;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .ownerUid = kOwner,
                        .name = itemName(i),
                        .category = QStringLiteral("kg"),
                        .quantity = 5,
                        .price = 3,
                        .createdAt = date(),
                        .updatedAt = start});
      // Even items get a manual batch and odd ones an adjustment, 5,000 of each kind.
      const bool manual = i % 2 == 0;
      batches.append(StockBatch{
          .batchId = QStringLiteral("batch-%1").arg(i),
          .ownerUid = kOwner,
          .productName = itemName(i),
          .category = QStringLiteral("kg"),
          .totalQuantity = 10,
          .remainingQuantity = 10,
          .sourceType = manual ? StockSourceType::manualAdd : StockSourceType::adjustment,
          .costPrice = 2,
          .createdAt = date(),
          .updatedAt = start});
    }
    QList<Purchase> purchases;
    for (int p = 0; p < 30000; ++p) {
      // The remainder spreads 30,000 purchases over 300 parties, 100 apiece: purchase 301 belongs
      // to Party 1 and has receipt number 302.
      Purchase purchase{.purchaseId = QStringLiteral("P%1").arg(p),
                        .ownerUid = kOwner,
                        .receiptNo = p + 1,
                        .date = start,
                        .partyName = QStringLiteral("Party %1").arg(p % 300),
                        .partyId = QStringLiteral("party-%1").arg(p % 300)};
      // Four lines for each of 30,000 purchases make 120,000. About one line in five is left
      // unsynced.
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
      purchases.append(purchase);
    }
    QList<Sale> sales;
    for (int s = 0; s < 50000; ++s) {
      Sale sale{.saleId = QStringLiteral("S%1").arg(s),
                .ownerUid = kOwner,
                .receiptNo = s + 1,
                .date = start,
                .customerName = QStringLiteral("Customer %1").arg(s % 500),
                .customerId = QStringLiteral("RETAIL")};
      // Three lines for each of 50,000 sales make 150,000, the largest share of the movements.
      for (int l = 0; l < 3; ++l) {
        sale.lines.append(SaleLine{.itemName = name(),
                                   .quantity = 1.0 + random() % 10,
                                   .rate = 12,
                                   .isSaved = true,
                                   .dateTime = date()});
      }
      sales.append(sale);
    }
    QList<ItemEditHistory> edits;
    for (int i = 0; i < 10000; ++i) {
      ItemEditHistory edit;
      edit.ownerUid = kOwner;
      edit.itemName = name();
      edit.previousQuantity = 10;
      // The draw of 0 to 10 becomes a new quantity from 5 to 15. A draw of 5 gives 10, an edit
      // that changes nothing.
      edit.newQuantity = 10.0 + static_cast<int>(random() % 11) - 5;
      edit.editedAt = date();
      edits.append(edit);
    }
    QList<FactoryExpense> expenses;
    for (int e = 0; e < 1000; ++e) {
      FactoryExpense expense;
      expense.factoryExpenseId = QStringLiteral("E%1").arg(e);
      expense.ownerUid = kOwner;
      for (int l = 0; l < 10; ++l) {
        // The reference stays valid because purchases is not changed in this loop. Draws can
        // repeat, so one purchase may carry several expense lines; they link to its first line,
        // which exists since a purchase has four.
        const Purchase& p = purchases[static_cast<qsizetype>(random() % purchases.size())];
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
      expenses.append(expense);
    }
    // The writes come before bindUser, so the load that follows finds the complete book.
    store.saveItems(items, true);
    store.saveStockBatches(batches);
    store.savePurchases(purchases);
    store.saveSales(sales, true);
    store.saveItemEditHistories(edits);
    store.saveFactoryExpenses(expenses);
    store.saveUserSetting(kOwner, QStringLiteral("customer_item_prices_backfilled"),
                          QStringLiteral("true"));
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions});
    state.bindUser(kOwner, false);
    // Handling one event can queue another, so the loop is drained ten times. This does not wait
    // for slow work; a load still unfinished here is caught by the count check below.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Permissions are set for the same owner the state was bound to, before a page is built.
    PermissionService::instance().stateNotifier().setValue(PermissionState::authenticated(
        kOwner, PermissionSet({"inventory.update", "inventory.adjust", "ledger.access"}), {}, 1));
    // This ledger is generated only to be counted. Purchase lines, sale lines, batches, edits and
    // expense lines come to 120,000 + 150,000 + 10,000 + 10,000 + 10,000 = 300,000, so the limit
    // of 290,000 leaves some room.
    const qsizetype movements = AppStateLedger::generateLedger(state).size();
    // A book that did not load would time empty screens.
    if (state.items().size() != kItems || movements < 290000) {
      // qFatal ends the process, so no figures are printed for a partial book.
      qFatal("bench book not loaded: %lld items, %lld movements",
             static_cast<long long>(state.items().size()), static_cast<long long>(movements));
    }
  }
};

Book& book() {
  // Constructed on the first call, which is the one in main; later calls only return it.
  static Book instance;
  return instance;
}

// Joins an item's texts into one string of three lines. Item 7 in kg with quantity 5 and price 3
// gives "Item 7", "kg | Stock: 5.00" and "3.00".
QStringList itemRowTexts() {
  QStringList rows;
  for (const Item& item : AppState::instance().items()) {
    rows << item.name + QLatin1Char('\n') + item.category +
                QStringLiteral(" | Stock: %1").arg(item.quantity, 0, 'f', 2) + QLatin1Char('\n') +
                QString::number(item.price, 'f', 2);
  }
  return rows;
}

// Generates a ledger and its detail rows and flattens them to text. Both callers do this before
// their timed loop, so the bare lists pay for showing rows and not for making them.
QStringList ledgerRowTexts() {
  QStringList rows;
  const QList<LedgerDisplayRow> display = AppStateLedger::displayRows(
      AppStateLedger::generateLedger(AppState::instance()), LedgerViewMode::detail);
  for (const LedgerDisplayRow& row : display) {
    rows << row.itemLabel() + QLatin1Char('\n') + row.partyName + QLatin1Char('\n') +
                row.formattedQuantity() + QStringLiteral(" Rs. ") +
                QString::number(row.amount, 'f', 2);
  }
  return rows;
}

// Takes a callable that returns a new widget and owns the result. The clock starts before
// construction and is read after grab(), which lays out and renders the widget at once without
// waiting for the event loop. The widget is destroyed after the time is recorded, so tearing it
// down is not counted.
template <class Make>
void firstPaint(benchmark::State& state, Make make) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QWidget> widget(make());
    widget->resize(1280, 800);
    widget->show();
    benchmark::DoNotOptimize(widget->grab());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void AddItemPage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new AddItemPage; });
}
BENCHMARK(AddItemPage_FirstPaint)
    ->Name("AddItemPage_FirstPaint/10000_items")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The page builds its own ledger: generation is part of its first paint.
void LedgerPage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new LedgerPage; });
}
BENCHMARK(LedgerPage_FirstPaint)
    ->Name("LedgerPage_FirstPaint/300000_movements")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Bare_ListFirstPaint(benchmark::State& state, QStringList (*rows)()) {
  book();
  // rows() reads the application state, so it has to follow book().
  const QStringList texts = rows();
  firstPaint(state, [&texts] {
    auto* view = new QListView;
    // The view is the model's parent, so deleting the view in firstPaint frees both.
    view->setModel(new QStringListModel(texts, view));
    return view;
  });
}
// The captured function pointer selects the texts. UseManualTime makes the library report what
// SetIterationTime was given instead of its own clock.
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows10000, &itemRowTexts)
    ->Name("Bare_ListFirstPaint/10000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows300000, &ledgerRowTexts)
    ->Name("Bare_ListFirstPaint/300000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One keystroke ("5", then Backspace), then the repaint it causes.
void keystroke(benchmark::State& state, QWidget* window, QLineEdit* field) {
  field->setFocus();
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Even turns type 5 and odd turns delete it, so the field alternates between "5" and empty and
    // does not grow. Half of the samples therefore narrow the list and half restore it.
    QTest::keyClick(field, n++ % 2 == 0 ? Qt::Key_5 : Qt::Key_Backspace);
    window->repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void LedgerPage_FilterKeystroke(benchmark::State& state) {
  book();
  LedgerPage page;
  page.resize(1280, 800);
  page.show();
  // Delivers the show and the first paint now, so that the first keystroke does not pay for them.
  QApplication::processEvents();
  keystroke(state, &page, page.filterCard()->itemField());
}
BENCHMARK(LedgerPage_FilterKeystroke)
    ->Name("LedgerPage_FilterKeystroke/300000_movements")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Bare_ProxyFilterKeystroke(benchmark::State& state) {
  book();
  QWidget window;
  // The field, view and models are children of window, which lives on the stack and frees them
  // when the function ends.
  auto* field = new QLineEdit(&window);
  auto* view = new QListView(&window);
  auto* source = new QStringListModel(ledgerRowTexts(), &window);
  auto* proxy = new QSortFilterProxyModel(&window);
  proxy->setSourceModel(source);
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  view->setModel(proxy);
  // The connection is direct, so the proxy filters again inside the key click and its work falls
  // within the measured time. The fixed string may match anywhere in a row's text, party and
  // figures included.
  QObject::connect(field, &QLineEdit::textChanged, proxy,
                   &QSortFilterProxyModel::setFilterFixedString);
  // The view fills the 800-pixel window below the top 40 pixels, where the field sits.
  view->setGeometry(0, 40, 1280, 760);
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();
  keystroke(state, &window, field);
}
BENCHMARK(Bare_ProxyFilterKeystroke)
    ->Name("Bare_ProxyFilterKeystroke/300000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The longest gap between 10 ms timer ticks on the UI thread while the preview builds a
// 10,000-row ledger report; the build's seconds are a counter.
void LedgerPreview_UiStall(benchmark::State& state) {
  book();
  LedgerPreviewArguments arguments;
  const QList<LedgerDisplayRow> rows = AppStateLedger::displayRows(
      AppStateLedger::generateLedger(AppState::instance()), LedgerViewMode::detail);
  // mid() takes the first 10,000 rows, and this happens before the clocks start.
  arguments.rows = rows.mid(0, 10000);
  double buildSeconds = 0;
  for (auto _ : state) {
    QElapsedTimer build;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      // A tick records the time since the previous one. Ticks after 10, 20 and 200 ms leave a
      // longest gap of 180 ms, while a build that does not block still shows about 10 ms rather
      // than zero.
      longest = std::max(longest, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });
    build.start();
    // Started before the preview is made, so time spent in its constructor counts towards the
    // first gap.
    sinceTick.start();
    ticks.start();
    std::unique_ptr<ReportPreviewPage> preview(makeLedgerPdfPreviewPage(arguments));
    preview->resize(1280, 800);
    preview->show();
    while (preview->isBuilding()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Covers the stretch after the last tick, which would be missed if the build ended while the
    // thread was blocked.
    longest = std::max(longest, sinceTick.nsecsElapsed());
    buildSeconds = build.nsecsElapsed() / 1e9;
    state.SetIterationTime(longest / 1e9);
  }
  // Set after the loop, so it holds the last iteration's build time; this case is registered with
  // one iteration.
  state.counters["build_s"] = buildSeconds;
}
BENCHMARK(LedgerPreview_UiStall)
    ->Name("LedgerPreview_UiStall/10000_rows")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen when QApplication is constructed, so the variable has to be set
  // first. A value already in the environment is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // These strings repeat the ones passed to Name() above, so a renamed case has to be renamed here
  // too.
  RatioReporter reporter({
      {"AddItemPage_FirstPaint/10000_items", "Bare_ListFirstPaint/10000_rows"},
      {"LedgerPage_FirstPaint/300000_movements", "Bare_ListFirstPaint/300000_rows"},
      {"LedgerPage_FilterKeystroke/300000_movements", "Bare_ProxyFilterKeystroke/300000_rows"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before these screens open, so it stays out of every case.
  {
    // Building the book here also keeps its cost out of the first case. It has to precede
    // itemRowTexts, which reads the loaded items.
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(itemRowTexts(), &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
