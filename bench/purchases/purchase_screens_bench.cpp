// The purchase and expense screens on a large book against bare Qt lists of the same rows:
// first paint of the purchases page (2,000 parties), of the purchase form of a party with one
// purchase of 5,000 rows and 500 payments, and of the expenses page (one sheet of 5,000 lines);
// one keystroke in the party search and in the product field of the form's open row; and
// reading the parties with their balances from the business state. The book is written through
// the store's bulk writes and loaded by the business state's start-up load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "pages/expenses/expense_page.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_page.h"
#include "pages/purchases/purchase_row_card.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"
#include "viewmodels/purchase_payment.h"
#include "viewmodels/purchase_row.h"
#include "viewmodels/sale_row.h"
#include "widgets/memory_text_field.h"

namespace {

// Seeds one shared book in a temporary directory, then times Qt widgets built on it beside plain
// Qt widgets. Book's constructor writes the rows to the store, binds the owner so that AppState
// loads them, and aborts on a wrong count; book() keeps that one instance for the process. The
// cases that read the state call book() first and take their rows from AppState, while firstPaint
// and keystroke hold the two timing loops they share. main sets the platform, seeds and warms up
// outside any timing, then runs the cases under a reporter that pairs them by name.
constexpr int kParties = 2000;
constexpr int kBigPurchaseRows = 5000;
constexpr int kBigPartyPayments = 500;
constexpr int kRowsPerSmallPurchase = 3;
constexpr int kExpenseLines = 5000;
constexpr int kProducts = 500;
// The store scope, the ownerUid of the seeded records, the bound user and the permission state all
// use this one id, so the data written is the data loaded.
const QString kOwner = QStringLiteral("owner-bench");

QString partyId(int p) { return QStringLiteral("party-%1").arg(p); }
QString partyName(int p) { return QStringLiteral("Party %1").arg(p); }
// Names wrap after kProducts, so row 1203 gives "Product 203" and the big purchase uses each
// product ten times. The items are named by the same function, which keeps line and item names
// equal.
QString product(int n) { return QStringLiteral("Product %1").arg(n % kProducts); }

// Odd rows are paid 100 and even rows 0, so a three-row purchase has 100 paid and the 5,000-row
// one 250,000.
PurchaseLine benchLine(int purchase, int row, const DateTime& when) {
  return PurchaseLine({.lineId = QStringLiteral("line-%1-%2").arg(purchase).arg(row),
                       .product = product(row),
                       .category = QStringLiteral("Bag"),
                       .quantity = 4,
                       .price = 120,
                       .salePrice = 150,
                       .paidAmount = row % 2 ? 100.0 : 0.0,
                       .addToInventory = true,
                       .isSaved = true,
                       .syncedToInventory = true,
                       .dateTime = when});
}

struct Book {
  QTemporaryDir dir;
  // AppState is given the address of this member, so it has to live in the long-lived Book and not
  // in a local of the constructor.
  state_bench::AllowAllPermissions permissions;
  Book() {
    // Set before the store is first touched, because on Linux Qt derives the user data directory
    // from this variable. QTemporaryDir deletes the directory when Book is destroyed.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    const DateTime at = DateTime::local(2026, 1, 1, 9, 0);
    QList<Party> parties;
    QList<Purchase> purchases;
    for (int p = 0; p < kParties; ++p) {
      parties.append(Party{.partyId = partyId(p),
                           .ownerUid = kOwner,
                           .name = partyName(p),
                           .phone = QStringLiteral("0300%1").arg(p, 7, 10, QLatin1Char('0')),
                           .createdAt = at,
                           .updatedAt = at});
      Purchase purchase{.purchaseId = QStringLiteral("purchase-%1").arg(p),
                        .ownerUid = kOwner,
                        .receiptNo = 1,
                        .date = at,
                        .partyName = partyName(p),
                        .partyId = partyId(p),
                        .createdAt = at,
                        .updatedAt = at};
      // Party 0 alone gets the big purchase. The other 1,999 have three rows each, which makes
      // 10,997 lines in the whole book.
      const int rows = p == 0 ? kBigPurchaseRows : kRowsPerSmallPurchase;
      for (int r = 0; r < rows; ++r) {
        purchase.lines.append(benchLine(p, r, at.addSeconds(r * 60)));
        // The purchase's paid amount is kept equal to the sum of its lines' paid amounts.
        purchase.paidAmount += purchase.lines.last().paidAmount;
      }
      purchases.append(purchase);
    }
    store.saveParties(parties);
    store.upsertPurchases(purchases);
    QList<Payment> payments;
    // Payments fall between purchase rows in time: rows are 60 seconds apart, and payment i comes
    // 30 seconds after row 10 * i. Payment 499, at 299,430 seconds, lies between rows 4990 and
    // 4991, so the two kinds interleave over the full length of the purchase.
    for (int i = 0; i < kBigPartyPayments; ++i) {
      payments.append(Payment{.paymentId = QStringLiteral("payment-%1").arg(i),
                              .ownerUid = kOwner,
                              .receiptNo = i + 1,
                              .date = at.addSeconds(i * 600 + 30),
                              .partyName = partyName(0),
                              .partyId = partyId(0),
                              .amount = 50,
                              .createdAt = at,
                              .updatedAt = at});
    }
    store.upsertPayments(payments);
    QList<Item> items;
    for (int i = 0; i < kProducts; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .ownerUid = kOwner,
                        .name = product(i),
                        .category = QStringLiteral("Bag"),
                        .quantity = 40,
                        .price = 150,
                        .createdAt = at,
                        .updatedAt = at});
    }
    store.saveItems(items, true);
    FactoryExpense sheet{.factoryExpenseId = QStringLiteral("expense-sheet"),
                         .ownerUid = kOwner,
                         .date = at,
                         .createdAt = at,
                         .updatedAt = at};
    for (int i = 0; i < kExpenseLines; ++i) {
      sheet.lines.append(ExpenseLine{.name = QStringLiteral("Expense %1").arg(i),
                                     .expenseValue = 100.0 + i % 50,
                                     .isSaved = true,
                                     .dateTime = at.addSeconds(i * 60)});
    }
    QList<FactoryExpense> sheets{sheet};
    store.upsertFactoryExpenses(sheets);
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions});
    // Binding comes after all the writes, since the state loads what the store holds for this
    // owner.
    state.bindUser(kOwner, false);
    // The load runs from the event loop and not inside bindUser, so events are pumped before the
    // sizes are read. These passes do not wait for events that have yet to arrive; a load still
    // short after ten of them ends in the qFatal below.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    const QStringList keys{"purchases.create", "purchases.update", "purchases.delete",
                           "payments.create",  "payments.delete",  "parties.create",
                           "parties.update",   "parties.delete",   "expenses.create",
                           "expenses.delete"};
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
    // A book that did not load would time empty screens.
    if (state.purchases().size() != kParties || state.getParties().size() != kParties ||
        state.payments().size() != kBigPartyPayments || state.factoryExpenses().size() != 1) {
      // The expense sheet count is tested but not printed. If the message shows 2000, 2000 and
      // 500, the sheet count is the one that failed.
      qFatal("bench book not loaded: %lld purchases, %lld parties, %lld payments",
             static_cast<long long>(state.purchases().size()),
             static_cast<long long>(state.getParties().size()),
             static_cast<long long>(state.payments().size()));
    }
  }
};

Book& book() {
  // Built on the first call, which must come after QApplication exists because the constructor
  // pumps events. Later calls only return the instance.
  static Book instance;
  return instance;
}

Purchase bigPurchase() {
  // Each party has one purchase, so the first match is the big one. The result is a copy, and an
  // empty Purchase if nothing matches.
  for (const Purchase& purchase : AppState::instance().purchases()) {
    if (purchase.partyId == partyId(0)) return purchase;
  }
  return {};
}

QStringList partyRowTexts() {
  QStringList rows;
  AppState& app = AppState::instance();
  // One balance lookup per party, so a call costs 2,000 of them besides building the strings.
  for (const Party& party : app.getParties()) {
    rows << party.name + QLatin1Char('\n') + party.phone + QLatin1Char('\n') +
                partyListBalanceText(app.partyBalance(party.partyId));
  }
  return rows;
}

QStringList purchaseRowTexts() {
  QStringList rows;
  for (const PurchaseLine& line : bigPurchase().lines) {
    rows << line.product + QStringLiteral(" Qty: ") + fixedText(line.quantity, 1) +
                QStringLiteral(" ") + fixedText(line.total(), 2);
  }
  // Adds 500 payment rows to the 5,000 lines, so this list has 5,500 rows although its case is
  // named 5000_rows. The payment texts are generated, not read from the state.
  for (int i = 0; i < kBigPartyPayments; ++i) rows << QStringLiteral("Payment #%1").arg(i + 1);
  return rows;
}

QStringList expenseRowTexts() {
  QStringList rows;
  // Index 0 exists because Book aborts unless exactly one sheet was loaded.
  for (const ExpenseLine& line : AppState::instance().factoryExpenses()[0].lines) {
    rows << line.name + QStringLiteral(" Value: ") + fixedText(line.amount(), 2);
  }
  return rows;
}

template <class Make>
void firstPaint(benchmark::State& state, Make make) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Construction is inside the timed span. The pointer owns the widget, and it is destroyed at
    // the end of the pass, after the time has been recorded, so teardown is not counted.
    std::unique_ptr<QWidget> widget(make());
    widget->resize(1280, 800);
    widget->show();
    // grab() renders the widget into a pixmap at once, so layout and painting finish before the
    // timer is read, without running the event loop.
    benchmark::DoNotOptimize(widget->grab());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void PurchasePage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new PurchasePage; });
}
BENCHMARK(PurchasePage_FirstPaint)
    ->Name("PurchasePage_FirstPaint/2000_parties")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PurchaseFormPage_FirstPaint(benchmark::State& state) {
  book();
  // Looked up and copied before the loop, so the search through the purchases is not timed.
  const Purchase purchase = bigPurchase();
  firstPaint(state, [&purchase] { return new PurchaseFormPage(purchase); });
}
BENCHMARK(PurchaseFormPage_FirstPaint)
    ->Name("PurchaseFormPage_FirstPaint/5000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ExpensePage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new ExpensePage; });
}
BENCHMARK(ExpensePage_FirstPaint)
    ->Name("ExpensePage_FirstPaint/5000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Takes a function rather than a finished list because cases are registered before main runs, when
// there is no book yet. It is called once here, after book(), and outside the timing.
void Bare_ListFirstPaint(benchmark::State& state, QStringList (*rows)()) {
  book();
  const QStringList texts = rows();
  firstPaint(state, [&texts] {
    auto* view = new QListView;
    // setModel does not take ownership; making the view the parent is what frees the model with
    // it.
    view->setModel(new QStringListModel(texts, view));
    return view;
  });
}
BENCHMARK_CAPTURE(Bare_ListFirstPaint, parties, &partyRowTexts)
    ->Name("Bare_ListFirstPaint/2000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows, &purchaseRowTexts)
    ->Name("Bare_ListFirstPaint/5000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, expenses, &expenseRowTexts)
    ->Name("Bare_ListFirstPaint/5000_expense_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void AppState_Read_Parties(benchmark::State& state) {
  book();
  // Timed by the library's own clock, and the span includes joining the strings as well as reading
  // the state.
  for (auto _ : state) benchmark::DoNotOptimize(partyRowTexts().size());
}
BENCHMARK(AppState_Read_Parties)->Name("AppState_Read/2000_parties")->Unit(benchmark::kMillisecond);

// One keystroke, then the repaint it causes.
void keystroke(benchmark::State& state, QWidget* window, QLineEdit* field) {
  field->setFocus();
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Alternates typing a letter and deleting it, so the field returns to its earlier text every
    // second pass and never grows.
    QTest::keyClick(field, n++ % 2 == 0 ? Qt::Key_R : Qt::Key_Backspace);
    // repaint() paints immediately, where update() would only queue it and leave the paint outside
    // the timer.
    window->repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void PurchasePage_SearchKeystroke(benchmark::State& state) {
  book();
  PurchasePage page;
  page.resize(1280, 800);
  page.show();
  // Lets the pending show and layout events finish first, so they do not land in the first timed
  // keystroke.
  QApplication::processEvents();
  keystroke(state, &page, page.searchField());
}
BENCHMARK(PurchasePage_SearchKeystroke)
    ->Name("PurchasePage_SearchKeystroke/2000_parties")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PurchaseFormPage_ProductKeystroke(benchmark::State& state) {
  book();
  PurchaseFormPage page(bigPurchase());
  page.resize(1280, 800);
  page.show();
  QApplication::processEvents();
  // Found by object name and type, so renaming the field in the form makes this null and the case
  // is skipped with an error.
  auto* product = page.findChild<MemoryTextField*>(QStringLiteral("productField"));
  if (!product) {
    state.SkipWithError("no open row");
    return;
  }
  keystroke(state, &page, product);
}
BENCHMARK(PurchaseFormPage_ProductKeystroke)
    ->Name("PurchaseFormPage_ProductKeystroke/5000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Needs no book: an otherwise empty window with one field is the baseline for both keystroke
// cases.
void Bare_LineEditKeystroke(benchmark::State& state) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  window.resize(1280, 800);
  window.show();
  keystroke(state, &window, field);
}
BENCHMARK(Bare_LineEditKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin on construction. A value already
  // set is kept, so the run can use a real display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Each pair is a screen case and its bare counterpart. The strings repeat the registered names,
  // so a rename has to be made in both places.
  RatioReporter reporter({
      {"PurchasePage_FirstPaint/2000_parties", "Bare_ListFirstPaint/2000_rows"},
      {"PurchaseFormPage_FirstPaint/5000_rows", "Bare_ListFirstPaint/5000_rows"},
      {"ExpensePage_FirstPaint/5000_rows", "Bare_ListFirstPaint/5000_expense_rows"},
      {"PurchasePage_SearchKeystroke/2000_parties", "Bare_LineEditKeystroke"},
      {"PurchaseFormPage_ProductKeystroke/5000_rows", "Bare_LineEditKeystroke"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before these screens open, so it stays out of every case.
  {
    // Seeding and loading happen here, before any case starts.
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(partyRowTexts(), &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
