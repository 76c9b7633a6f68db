// The sales screens on a large book against bare Qt lists of the same rows: first paint of the
// sales page (2,000 customers) and of the sale form of a customer with 5,000 sales and 500
// payments, one keystroke in each, and reading the same rows from the business state. The book
// (100,000 sales of 3 lines over 2,000 customers, 1,000 items) is written through the store's
// bulk writes and loaded by the business state's start-up load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/sale_form_list.h"

namespace {

constexpr int kSales = 100000;
constexpr int kCustomers = 2000;
constexpr int kBigCustomerSales = 5000;
constexpr int kBigCustomerPayments = 500;
constexpr int kItems = 1000;
const QString kOwner = QStringLiteral("owner-bench");

QString customerId(int c) { return QStringLiteral("customer-%1").arg(c); }

// Customer 0 has the first 5,000 sales; the rest are spread over the others.
int customerOfSale(int i) { return i < kBigCustomerSales ? 0 : 1 + (i % (kCustomers - 1)); }

struct Book {
  QTemporaryDir dir;
  state_bench::AllowAllPermissions permissions;
  Book() {
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    const DateTime at = DateTime::local(2026, 1, 1, 9, 0);
    QList<Customer> customers;
    for (int c = 0; c < kCustomers; ++c) {
      customers.append(Customer{.customerId = customerId(c),
                                .ownerUid = kOwner,
                                .name = QStringLiteral("Customer %1").arg(c),
                                .phone = QStringLiteral("0300%1").arg(c, 7, 10, QLatin1Char('0')),
                                .createdAt = at,
                                .updatedAt = at});
    }
    store.saveCustomers(customers);
    // One batch per item; every sale line takes 2 from its item's batch, and each batch keeps
    // 40 over what its lines took, so the remainders agree with the allocations.
    constexpr double kLineQuantity = 2;
    constexpr double kLeft = 40;
    QList<double> soldOfItem(kItems, 0);
    QList<Sale> sales;
    for (int i = 0; i < kSales; ++i) {
      const DateTime when = at.addSeconds(i);
      QList<SaleLine> lines;
      for (int l = 0; l < 3; ++l) {
        const int item = (i + l) % kItems;
        soldOfItem[item] += kLineQuantity;
        lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg(item),
                              .category = QStringLiteral("General"),
                              .quantity = kLineQuantity,
                              .rate = 150.5,
                              .isSaved = true,
                              .isLoan = i % 3 == 0,
                              .dateTime = when,
                              .itemId = QStringLiteral("item-%1").arg(item),
                              .stockBatchAllocations = {StockBatchAllocation{
                                  .movementId = QStringLiteral("move-%1-%2").arg(i).arg(l),
                                  .batchId = QStringLiteral("batch-%1").arg(item),
                                  .quantity = kLineQuantity,
                                  .costPrice = 100}}});
      }
      const int c = customerOfSale(i);
      sales.append(Sale{.saleId = QStringLiteral("sale-%1").arg(i),
                        .ownerUid = kOwner,
                        .receiptNo = i + 1,
                        .date = when,
                        .customerName = QStringLiteral("Customer %1").arg(c),
                        .customerId = customerId(c),
                        .lines = lines,
                        .stockApplied = true,
                        .createdAt = when,
                        .updatedAt = when});
    }
    QList<Item> items;
    QList<StockBatch> batches;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .ownerUid = kOwner,
                        .name = QStringLiteral("Item %1").arg(i),
                        .category = QStringLiteral("General"),
                        .quantity = kLeft,
                        .price = 150,
                        .createdAt = at,
                        .updatedAt = at});
      batches.append(StockBatch{.batchId = QStringLiteral("batch-%1").arg(i),
                                .productName = QStringLiteral("Item %1").arg(i),
                                .category = QStringLiteral("General"),
                                .totalQuantity = soldOfItem[i] + kLeft,
                                .remainingQuantity = kLeft,
                                .sourceId = QStringLiteral("purchase-%1::line-0").arg(i),
                                .costPrice = 100,
                                .createdAt = at.addSeconds(-3600),
                                .updatedAt = at});
    }
    store.saveItems(items, true);
    store.upsertStockBatches(batches);
    store.upsertSales(sales);
    QList<CustomerPayment> payments;
    for (int p = 0; p < kBigCustomerPayments; ++p) {
      payments.append(CustomerPayment{.customerName = QStringLiteral("Customer 0"),
                                      .customerId = customerId(0),
                                      .date = at.addSeconds(p * 10),
                                      .amount = 100,
                                      .method = QStringLiteral("cash"),
                                      .paymentId = QStringLiteral("payment-%1").arg(p),
                                      .createdAt = at,
                                      .updatedAt = at});
    }
    store.saveCustomerPayments(payments);
    store.saveUserSetting(kOwner, QStringLiteral("customer_item_prices_backfilled"),
                          QStringLiteral("true"));
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions});
    state.bindUser(kOwner, false);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    QStringList keys{
        "sales.create",     "sales.update",     "sales.delete",    "customer_payments.create",
        "customers.create", "customers.update", "customers.delete"};
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
    // A book that did not load would time empty screens.
    if (state.sales().size() != kSales || state.getWholesaleCustomers().size() != kCustomers ||
        state.customerPayments().size() != kBigCustomerPayments) {
      qFatal("bench book not loaded: %lld sales, %lld customers, %lld payments",
             static_cast<long long>(state.sales().size()),
             static_cast<long long>(state.getWholesaleCustomers().size()),
             static_cast<long long>(state.customerPayments().size()));
    }
  }
};

Book& book() {
  static Book instance;
  return instance;
}

Sale bigCustomerEntry() {
  Sale entry;
  entry.customerId = customerId(0);
  entry.customerName = QStringLiteral("Customer 0");
  return entry;
}

QStringList customerRowTexts() {
  QStringList rows;
  for (const Customer& c : AppState::instance().getWholesaleCustomers()) {
    rows << c.name + QLatin1Char('\n') + c.phone + QLatin1Char('\n') +
                balanceLineText(AppState::instance().customerBalance(c.customerId));
  }
  return rows;
}

QStringList saleRowTexts() {
  QStringList rows;
  for (const Sale& sale : scopeSales(AppState::instance().sales(), customerId(0))) {
    rows << QStringLiteral("Sale #%1 %2").arg(sale.receiptNo).arg(fixedText(sale.totalWithTax()));
  }
  return rows;
}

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

void SalePage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new SalePage; });
}
BENCHMARK(SalePage_FirstPaint)
    ->Name("SalePage_FirstPaint/2000_customers")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SaleFormPage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new SaleFormPage(bigCustomerEntry(), false, false); });
}
BENCHMARK(SaleFormPage_FirstPaint)
    ->Name("SaleFormPage_FirstPaint/5000_sales")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Bare_ListFirstPaint(benchmark::State& state, QStringList (*rows)()) {
  book();
  const QStringList texts = rows();
  firstPaint(state, [&texts] {
    auto* view = new QListView;
    view->setModel(new QStringListModel(texts, view));
    return view;
  });
}
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows2000, &customerRowTexts)
    ->Name("Bare_ListFirstPaint/2000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows5000, &saleRowTexts)
    ->Name("Bare_ListFirstPaint/5000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void AppState_Read_Customers(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(customerRowTexts().size());
}
BENCHMARK(AppState_Read_Customers)
    ->Name("AppState_Read/2000_customers")
    ->Unit(benchmark::kMillisecond);

void AppState_Read_Sales(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(saleRowTexts().size());
}
BENCHMARK(AppState_Read_Sales)->Name("AppState_Read/5000_sales")->Unit(benchmark::kMillisecond);

// One keystroke, then the repaint it causes.
void keystroke(benchmark::State& state, QWidget* window, QLineEdit* field) {
  field->setFocus();
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(field, n++ % 2 == 0 ? Qt::Key_5 : Qt::Key_Backspace);
    window->repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void SaleFormPage_Keystroke(benchmark::State& state) {
  book();
  SaleFormPage page(bigCustomerEntry(), false, false);
  page.resize(1280, 800);
  page.show();
  QApplication::processEvents();
  QLineEdit* qty = page.findChild<QLineEdit*>(QStringLiteral("qtyField"));
  if (!qty) {
    state.SkipWithError("no open card");
    return;
  }
  keystroke(state, &page, qty);
}
BENCHMARK(SaleFormPage_Keystroke)
    ->Name("SaleFormPage_Keystroke/5000_sales")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void SalePage_SearchKeystroke(benchmark::State& state) {
  book();
  SalePage page;
  page.resize(1280, 800);
  page.show();
  page.setTab(0);
  QApplication::processEvents();
  keystroke(state, &page, page.searchField());
}
BENCHMARK(SalePage_SearchKeystroke)
    ->Name("SalePage_SearchKeystroke/2000_customers")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"SalePage_FirstPaint/2000_customers", "Bare_ListFirstPaint/2000_rows"},
      {"SaleFormPage_FirstPaint/5000_sales", "Bare_ListFirstPaint/5000_rows"},
      {"SaleFormPage_Keystroke/5000_sales", "Bare_LineEditKeystroke"},
      {"SalePage_SearchKeystroke/2000_customers", "Bare_LineEditKeystroke"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before the sales screens open, so it stays out of every case.
  {
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(customerRowTexts(), &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
