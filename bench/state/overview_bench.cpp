// The dashboard's figures for "this_month" over a book of 100,000 sales: built after a record
// family changed, read again with nothing changed, and a bare loop over the same held records
// that adds up the same six figures.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/tax_utils.h"
#include "support/ratio_reporter.h"

namespace {
// Used both as the store's scope and as the bound user, so AppState loads the same records the
// constructor writes.
const QString kOwner = QStringLiteral("bench-owner");
constexpr int kSales = 100000;
// Also the number of party payments, since each purchase gets one on the same day for the same
// party.
constexpr int kPurchases = 5000;
constexpr int kParties = 200;
constexpr int kItems = 2000;
constexpr int kCustomerPayments = 5000;
constexpr int kExpenses = 1000;

// Pins the present to noon on 20 June 2026, so "this_month" means the same days in each run.
// dayOf() and the bounds in the bare loop are written for this date and must move with it.
struct BenchClock : StateClock {
  DateTime now() const override { return DateTime::local(2026, 6, 20, 12, 0); }
};

// Spread over the year before the clock, so "this_month" takes about a twelfth of everything.
DateTime dayOf(int i) { return DateTime::local(2026, 6, 20, 9, 0).addDays(-(i % 365)); }

// Fills the store and loads it into AppState on construction. It must outlive the use of AppState,
// which is given a pointer to its clock.
struct Book {
  QTemporaryDir dir;
  BenchClock clock;

  Book() {
    // Qt takes its data folder from this variable on Linux, so it is set before the first store
    // call here. The folder is deleted together with dir.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(kOwner);

    QList<Party> parties;
    for (int p = 0; p < kParties; ++p) {
      // Parties 0, 50, 100 and 150 are deleted, so purchases and payments that point at them
      // exercise the deleted-party test.
      parties.append(Party{.partyId = QStringLiteral("party-%1").arg(p),
                           .ownerUid = kOwner,
                           .name = QStringLiteral("Party %1").arg(p),
                           .deleted = p % 50 == 0});
    }
    store.saveParties(parties);

    QList<Purchase> purchases;
    QList<Payment> payments;
    for (int i = 0; i < kPurchases; ++i) {
      QList<PurchaseLine> lines;
      for (int l = 0; l < 3; ++l) {
        // Each line is worth 10 * 20 = 200 with 50 paid, which leaves 150 owed to the party.
        lines.append(PurchaseLine(
            PurchaseLineFields{.lineId = QStringLiteral("l%1").arg(l),
                               .product = QStringLiteral("Item %1").arg((i * 3 + l) % kItems),
                               .quantity = 10,
                               .price = 20,
                               .paidAmount = 50,
                               .dateTime = dayOf(i)}));
      }
      purchases.append(Purchase{.purchaseId = QStringLiteral("purchase-%1").arg(i),
                                .ownerUid = kOwner,
                                .partyId = QStringLiteral("party-%1").arg(i % kParties),
                                .lines = lines,
                                .reviewStatus = i % 100 == 0 ? 1 : 0});
      payments.append(Payment{.ownerUid = kOwner,
                              .date = dayOf(i),
                              .partyId = QStringLiteral("party-%1").arg(i % kParties),
                              .amount = 30});
    }
    store.upsertPurchases(purchases);
    store.upsertPayments(payments);

    QList<Sale> sales;
    sales.reserve(kSales);
    for (int i = 0; i < kSales; ++i) {
      QList<SaleLine> lines;
      for (int l = 0; l < 3; ++l) {
        lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg((i + l) % kItems),
                              .quantity = 2,
                              .rate = 35,
                              .isSaved = true,
                              .isLoan = (i + l) % 2 == 0,
                              .taxPercentage = l == 0 ? 17.0 : 0.0,
                              .dateTime = dayOf(i)});
      }
      sales.append(
          Sale{.saleId = QStringLiteral("sale-%1").arg(i),
               .ownerUid = kOwner,
               .receiptNo = i,
               .date = dayOf(i),
               .customerId = i % 3 == 0 ? QStringLiteral("RETAIL")
                                        : QStringLiteral("customer-%1").arg(i % 500),
               .lines = lines,
               .payments = {CustomerPayment{
                   .customerId = QStringLiteral("RETAIL"), .date = dayOf(i), .amount = 10}},
               .reviewStatus = i % 200 == 0 ? 1 : 0});
    }
    store.upsertSales(sales);

    for (int i = 0; i < kCustomerPayments; ++i) {
      store.upsertCustomerPaymentEntry(
          CustomerPayment{.customerId = QStringLiteral("customer-%1").arg(i % 500),
                          .date = dayOf(i),
                          .amount = 25});
    }
    QList<FactoryExpense> expenses;
    for (int i = 0; i < kExpenses; ++i) {
      expenses.append(FactoryExpense{
          .factoryExpenseId = QStringLiteral("expense-%1").arg(i),
          .ownerUid = kOwner,
          .date = dayOf(i),
          .lines = {ExpenseLine{
              .name = QStringLiteral("Fuel"), .expenseValue = 40, .dateTime = dayOf(i)}}});
    }
    store.saveFactoryExpenses(expenses);
    QList<Item> items;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .ownerUid = kOwner,
                        .name = QStringLiteral("Item %1").arg(i),
                        .quantity = 40,
                        .price = 150});
    }
    store.saveItems(items);

    AppState& app = AppState::instance();
    // The clock goes in before the user is bound and the records are loaded, so nothing from the
    // load on sees the real date.
    app.configure({.clock = &clock});
    app.bindUser(kOwner, false);
    app.refreshLocalState();
    // Stops the program instead of reporting times for a book that is short of sales.
    if (app.sales().size() != kSales) qFatal("the book did not load");
  }
};

Book& book() {
  // Built on the first call and kept until exit. The library may call a benchmark several times
  // while it settles on an iteration count, and the load must neither repeat nor fall inside a
  // timed loop.
  static Book held;
  return held;
}

void BM_Overview_ThisMonth_AfterChange_100kSales(benchmark::State& state) {
  book();
  AppState& app = AppState::instance();
  for (auto _ : state) {
    // Marks the sales as changed without altering a record, so each pass rebuilds from identical
    // data. The raise itself is within the timed part.
    app.salesVersion.raise();
    benchmark::DoNotOptimize(app.buildOverviewSnapshot(QStringLiteral("this_month")));
  }
}

void BM_Overview_ThisMonth_NoChange_100kSales(benchmark::State& state) {
  book();
  AppState& app = AppState::instance();
  // One build before the loop, so the timed reads find a snapshot already made for this period.
  app.buildOverviewSnapshot(QStringLiteral("this_month"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.buildOverviewSnapshot(QStringLiteral("this_month")));
  }
}

// The floor: one pass over each held list with the same tests written out inline.
void BM_Bare_ThisMonth_100kSales(benchmark::State& state) {
  book();
  const AppState& app = AppState::instance();
  const DateTime start = DateTime::local(2026, 6, 1);
  // The end is exclusive: records of 20 June at 9:00 count, and those of 21 June would not. With
  // dayOf(), i % 365 from 0 to 19 falls inside.
  const DateTime end = DateTime::local(2026, 6, 21);
  const auto in = [&](const DateTime& d) { return start <= d && d < end; };
  for (auto _ : state) {
    // Rebuilt in each pass, so the cost of finding the live parties is part of the floor.
    QSet<QString> active;
    for (const Party& p : app.parties()) {
      if (!p.deleted) active.insert(p.partyId);
    }
    double purchase = 0, party = 0, sales = 0, customer = 0, expenses = 0, stock = 0;
    for (const Purchase& p : app.purchases()) {
      if (p.deleted || !active.contains(p.partyId)) continue;
      for (const PurchaseLine& l : p.lines) {
        if (l.deleted || !in(l.dateTime)) continue;
        purchase += l.quantity * l.price;
        // A purchase with review status 1 still counts as purchased but adds nothing to the party
        // balance. Otherwise a seeded line adds 200 to the first and 200 - 50 = 150 to the second.
        if (p.reviewStatus != 1) party += l.quantity * l.price - l.paidAmount;
      }
    }
    for (const Payment& p : app.payments()) {
      if (!p.deleted && p.reviewStatus != 1 && active.contains(p.partyId) && in(p.date)) {
        party -= p.amount;
      }
    }
    for (const Sale& s : app.sales()) {
      if (s.deleted || s.customerId.value_or(QString()).trimmed().isEmpty()) continue;
      for (const SaleLine& l : s.lines) {
        if (l.deleted || !in(l.dateTime)) continue;
        const double value = l.quantity * l.rate + TaxUtils::lineTaxAmount(l);
        // Review status 1 keeps a sale out of the sales figure only; its loan lines still raise
        // the customer balance.
        if (s.reviewStatus != 1) sales += value;
        if (l.isLoan) customer += value;
      }
      // Payments are tested by their own date, not by that of the sale's lines.
      for (const CustomerPayment& p : s.payments) {
        if (!p.deleted && in(p.date)) customer -= p.amount;
      }
    }
    for (const CustomerPayment& p : app.customerPayments()) {
      if (!p.deleted && in(p.date)) customer -= p.amount;
    }
    for (const FactoryExpense& e : app.factoryExpenses()) {
      // The expense's date and each line's date must both fall in the period.
      if (e.deleted || e.reviewStatus == 1 || !in(e.date)) continue;
      for (const ExpenseLine& l : e.lines) {
        if (!l.deleted && l.expenseValue && in(l.dateTime)) expenses += *l.expenseValue;
      }
    }
    for (const Item& i : app.items()) {
      // Stock has no date test, as it is what is held now; a seeded item adds 40 * 150 = 6000.
      if (!i.deleted) stock += i.quantity * i.price;
    }
    // Summing all six figures into one used value keeps the compiler from dropping any of the
    // loops.
    benchmark::DoNotOptimize(purchase + party + sales + customer + expenses + stock);
  }
}
}  // namespace

BENCHMARK(BM_Overview_ThisMonth_AfterChange_100kSales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overview_ThisMonth_NoChange_100kSales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_ThisMonth_100kSales)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Set before the benchmarks run, because Qt can build the application name into its data path
  // and the book opens the store on first use.
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({{"BM_Overview_ThisMonth_AfterChange", "BM_Bare_ThisMonth"},
                          {"BM_Overview_ThisMonth_NoChange", "BM_Bare_ThisMonth"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
