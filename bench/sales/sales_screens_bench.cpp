// The sales screens on a large book against bare Qt lists of the same rows: first paint of the
// sales page (2,000 customers) and of the sale form of a customer with 5,000 sales and 500
// payments, each cold (the first build in the process) and warm (the median of later builds);
// the form also against a list of the same rows painted as the form paints its folded cards
// (its own layout and heights, texts read beforehand, no business state); one keystroke in
// each, against a line edit above the same rows with no business state (the form's rows painted
// as the form paints them; the page's customers in a plain list, since the page's delegate reads
// the page); and reading the same rows from the business state. The book
// (100,000 sales of 3 lines over 2,000 customers, 1,000 items) is written through the store's bulk
// writes and loaded by the business state's start-up load.

#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "core/config.h"
#include "pages/sales/folded_sale_card.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/payment_row_state.h"
#include "viewmodels/sale_form_list.h"
#include "viewmodels/sale_row.h"
#include "widgets/app_icons.h"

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
    // The bound owner's book is read from the event loop, not inside bindUser.
    if (!QTest::qWaitFor([&state] { return state.sales().size() == kSales; }, 10 * 60 * 1000)) {
      qWarning("the bound owner's book is still loading");
    }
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

// One row of the sale form as plain texts: a folded card or a saved payment.
struct CardTexts {
  bool payment = false;
  DateTime date;
  FoldedSaleTexts texts;
  QString products;  // the product summary of a card, the method of a payment
  int lines = 0;
  int more = 0;
};

// The form's rows for customer 0, newest first with cards before payments of the same time.
QList<CardTexts> formRowTexts() {
  AppState& state = AppState::instance();
  QList<CardTexts> rows;
  for (const Sale& sale : scopeSales(state.sales(), customerId(0))) {
    CardTexts row{.date = sale.date};
    QStringList products;
    for (const SaleLine& line : sale.lines) {
      if (!line.deleted)
        products << line.itemName + QStringLiteral(" x") + formatQuantity(line.quantity);
    }
    const bool credit = !sale.lines.isEmpty() && sale.lines.first().isLoan;
    row.texts =
        FoldedSaleTexts{.title = QStringLiteral("Sale #%1").arg(sale.receiptNo),
                        .subtitle = formatDateTime(sale.date),
                        .total = QStringLiteral("Total ") + fixedText(sale.totalWithTax()),
                        .totalFigure = fixedText(sale.totalWithTax()),
                        .cashCredit = credit ? QStringLiteral("Credit") : QStringLiteral("Cash"),
                        .saved = QStringLiteral("(saved)")};
    row.products = products.join(QStringLiteral(", "));
    row.lines =
        static_cast<int>(std::min<qsizetype>(products.size(), FoldedSummaryLines::kMaxLines));
    row.more = static_cast<int>(products.size()) - row.lines;
    row.texts.summaryLines = row.lines;
    row.texts.more = row.more > 0;
    rows << row;
  }
  int number = 0;
  for (const CustomerPayment& payment : state.customerPayments()) {
    if (payment.deleted || payment.customerId != customerId(0)) continue;
    CardTexts row{.payment = true, .date = payment.date};
    row.texts.title = QStringLiteral("Payment #%1").arg(++number);
    row.texts.subtitle = formatDateTime(payment.date);
    row.texts.total = fixedText(payment.amount);
    row.products = PaymentRowState::fromPayment(payment, number - 1).label();
    rows << row;
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CardTexts& a, const CardTexts& b) { return a.date > b.date; });
  return rows;
}

// The bare lists' rows, read from the business state once, before any timing.
struct RowTexts {
  QStringList customers = customerRowTexts();
  QStringList sales = saleRowTexts();
  QList<CardTexts> form = formRowTexts();
};
const RowTexts& readTexts() {
  static const RowTexts texts;
  return texts;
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

// Each first paint is timed cold, once, before anything else built that screen in this process
// (its caches in the business state empty), and warm, as the median of later builds.
template <class Make>
void registerFirstPaint(const std::string& name, Make make) {
  for (const bool cold : {true, false}) {
    auto* registered = benchmark::RegisterBenchmark((name + (cold ? "/cold" : "/warm")).c_str(),
                                                    [make](benchmark::State& state) {
                                                      book();
                                                      firstPaint(state, make);
                                                    });
    registered->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    if (!cold) registered->Repetitions(7)->ReportAggregatesOnly(true);
  }
}

QWidget* plainList(const QStringList& texts) {
  auto* view = new QListView;
  view->setModel(new QStringListModel(texts, view));
  return view;
}

class CardRowsModel : public QAbstractListModel {
 public:
  explicit CardRowsModel(const QList<CardTexts>& rows, QObject* parent)
      : QAbstractListModel(parent), rows_(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? rows_[index.row()].texts.title : QVariant();
  }
  const CardTexts& row(const QModelIndex& index) const { return rows_[index.row()]; }

 private:
  const QList<CardTexts>& rows_;
};

// Paints a row as the form paints a folded card or a saved payment: the rounded card, its texts
// where the form's layout puts them, the receipt and delete controls; sized by the form's heights.
class CardRowsDelegate : public QStyledItemDelegate {
 public:
  CardRowsDelegate(const CardRowsModel* model, QListView* view)
      : QStyledItemDelegate(view), model_(model), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const CardTexts& row = model_->row(index);
    const int width = view_->viewport()->width();
    if (row.payment) return {width, 56 + kGap};
    return {width, foldedSaleHeight(width, row.lines, row.more > 0) + kGap};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    namespace fonts = folded_sale_fonts;
    const CardTexts& row = model_->row(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 8, 8);
    painter->fillPath(path, row.payment ? QColor(0xF1, 0xF8, 0xE9) : QColor(Qt::white));
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawPath(path);
    const QFont base = view_->font();
    const auto draw = [painter](const QRect& rect, const QFont& font, const QColor& color,
                                const QString& text) {
      painter->setFont(font);
      painter->setPen(color);
      painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
    };
    if (row.payment) {
      const QRect text = card.adjusted(14, 8, -14, -8);
      draw(text.adjusted(0, 0, 0, -20), fonts::title(base), Qt::black, row.texts.title);
      draw(text.adjusted(0, 20, 0, 0), fonts::small(base), Qt::darkGray, row.texts.subtitle);
      draw(text.adjusted(text.width() / 2, 0, 0, 0), base, Qt::black, row.products);
      draw(text.adjusted(text.width() - 120, 0, 0, 0), base, QColor(0x2E, 0x7D, 0x32),
           row.texts.total);
    } else {
      const FoldedSaleLayout layout = foldedSaleLayout(card, row.texts, base);
      const QColor accent = row.texts.cashCredit == QLatin1String("Credit")
                                ? QColor(0xFF, 0x57, 0x22)
                                : QColor(0x2E, 0x7D, 0x32);
      painter->drawPixmap(layout.arrow,
                          AppIcons::tinted(QStringLiteral("go-down-symbolic"), accent, 32));
      draw(layout.title, fonts::title(base), Qt::black, row.texts.title);
      draw(layout.subtitle, fonts::small(base), accent, row.texts.subtitle);
      draw(layout.products, fonts::products(base), Qt::black, row.products);
      draw(layout.total, fonts::total(base), accent, row.texts.total);
      draw(layout.cashCredit, fonts::cashCredit(base), accent, row.texts.cashCredit);
      draw(layout.saved, fonts::small(base), Qt::gray, row.texts.saved);
      painter->setFont(base);
      painter->setPen(QColor(0x60, 0x7D, 0x8B));
      painter->drawRoundedRect(layout.receipt, 4, 4);
      painter->drawText(layout.receipt, Qt::AlignCenter, QStringLiteral("Receipt"));
    }
    AppIcons::themed(QStringLiteral("edit-delete"))
        .paint(painter, QRect(card.right() - 38, card.top() + 22, 20, 20));
    painter->restore();
  }

 private:
  static constexpr int kGap = 12;
  const CardRowsModel* model_;
  QListView* view_;
};

// The form's rows as the form lists them (pixel scrolling, rows of their own heights).
QWidget* cardList(const QList<CardTexts>& rows) {
  auto* view = new QListView;
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setFrameShape(QFrame::NoFrame);
  auto* model = new CardRowsModel(rows, view);
  view->setModel(model);
  view->setItemDelegate(new CardRowsDelegate(model, view));
  return view;
}

void registerFirstPaints() {
  registerFirstPaint("SalePage_FirstPaint/2000_customers", [] { return new SalePage; });
  registerFirstPaint("Bare_ListFirstPaint/2000_rows",
                     [] { return plainList(readTexts().customers); });
  registerFirstPaint("SaleFormPage_FirstPaint/5000_sales",
                     [] { return new SaleFormPage(bigCustomerEntry(), false, false); });
  registerFirstPaint("Bare_ListFirstPaint/5000_rows", [] { return plainList(readTexts().sales); });
  registerFirstPaint("Bare_CardListFirstPaint/5500_rows",
                     [] { return cardList(readTexts().form); });
}

void AppState_Read_Customers(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(customerRowTexts().size());
}

void AppState_Read_Sales(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(saleRowTexts().size());
}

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

void SalePage_SearchKeystroke(benchmark::State& state) {
  book();
  SalePage page;
  page.resize(1280, 800);
  page.show();
  page.setTab(0);
  QApplication::processEvents();
  keystroke(state, &page, page.searchField());
}

// A keystroke in a line edit above `list`, in a window with no business state.
void bareKeystroke(benchmark::State& state, QWidget* list) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  column->addWidget(field);
  column->addWidget(list, 1);
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();
  keystroke(state, &window, field);
}

// The floor under a keystroke on the sale form: the form's 5,500 rows painted as the form paints
// them (cardList), under a line edit.
void Bare_CardListAndLineEditKeystroke(benchmark::State& state) {
  book();
  bareKeystroke(state, cardList(readTexts().form));
}

// The floor under a search keystroke on the sale page: its 2,000 customer rows in a plain list.
// The page's own delegate reads the page, so this bare paints less than the page does.
void Bare_PlainListAndLineEditKeystroke(benchmark::State& state) {
  book();
  bareKeystroke(state, plainList(readTexts().customers));
}

// Registered after the first paints, which must be the first to build their screens.
void registerTheRest() {
  benchmark::RegisterBenchmark("AppState_Read/2000_customers", AppState_Read_Customers)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AppState_Read/5000_sales", AppState_Read_Sales)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SaleFormPage_Keystroke/5000_sales", SaleFormPage_Keystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SalePage_SearchKeystroke/2000_customers", SalePage_SearchKeystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Bare_CardListAndLineEditKeystroke/5500_rows",
                               Bare_CardListAndLineEditKeystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Bare_PlainListAndLineEditKeystroke/2000_rows",
                               Bare_PlainListAndLineEditKeystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"SalePage_FirstPaint/2000_customers/cold", "Bare_ListFirstPaint/2000_rows/cold"},
      {"SalePage_FirstPaint/2000_customers/warm", "Bare_ListFirstPaint/2000_rows/warm"},
      {"SaleFormPage_FirstPaint/5000_sales/cold", "Bare_ListFirstPaint/5000_rows/cold"},
      {"SaleFormPage_FirstPaint/5000_sales/warm", "Bare_ListFirstPaint/5000_rows/warm"},
      {"SaleFormPage_FirstPaint/5000_sales/cold", "Bare_CardListFirstPaint/5500_rows/cold"},
      {"SaleFormPage_FirstPaint/5000_sales/warm", "Bare_CardListFirstPaint/5500_rows/warm"},
      {"SaleFormPage_Keystroke/5000_sales", "Bare_CardListAndLineEditKeystroke/5500_rows"},
      {"SalePage_SearchKeystroke/2000_customers", "Bare_PlainListAndLineEditKeystroke/2000_rows"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before the sales screens open, so it stays out of every case.
  {
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(readTexts().customers, &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  registerFirstPaints();
  registerTheRest();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
