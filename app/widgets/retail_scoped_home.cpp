/*
 * Builds the home page of one retail row from AppState, and builds it again whenever a counter it
 * listens to moves or a sale form it opened finishes. The banner is made once; the rest sits in an
 * inner layout that each rebuild empties and refills. One pass over the sales yields the list, the
 * total and the latest sale, which feed the figure cards, the click box and the receipts, so the
 * sale figures of one redraw agree. The pending balance is asked of AppState separately. A click
 * opens the sale form with the name and sale captured at that redraw.
 */
#include "widgets/retail_scoped_home.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/config.h"
#include "state/app_state.h"
#include "state/tax_utils.h"
#include "viewmodels/home_layout_rules.h"
#include "widgets/app_icons.h"
#include "widgets/breakpoints.h"
#include "widgets/layout_clear.h"
#include "widgets/navigator.h"
#include "widgets/stat_card.h"
#include "widgets/welcome_banner.h"

namespace {

const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);

// The whole box reacts to a click.
class RetailSaleBox : public QFrame {
 public:
  explicit RetailSaleBox(std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("retailSaleBox"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("#retailSaleBox { background: #E8F5E9; border: 1.5px solid #4CAF50; "
                       "border-radius: 12px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* badge = new QLabel;
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    // The radius is half the fixed 48 pixels, which makes the square label a circle; change the
    // two together.
    badge->setStyleSheet(QStringLiteral("background: #4CAF50; border-radius: 24px;"));
    badge->setPixmap(AppIcons::tinted(QStringLiteral("printer-symbolic"), Qt::white, 24));
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Add Sale"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #1B5E20; border: none; background: transparent;"));
    auto* line = new QLabel(QStringLiteral("Open your retail row and add a new sale."));
    line->setStyleSheet(QStringLiteral("color: #757575; border: none; background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto* arrow = new QLabel;
    arrow->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    arrow->setPixmap(AppIcons::tinted(QStringLiteral("go-next-symbolic"), kGreen, 20));
    row->addWidget(arrow);
  }

 protected:
  // Acts when the left button is released; a right or middle click has no effect.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The row's total and each receipt's amount both go through here, so the "Total Sale" card stays
// the sum of the amounts computed for the single receipts.
double saleTotal(const Sale& sale) { return TaxUtils::totalWithTax(sale.lines); }

QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

// The row's live sales, newest date first, with their total; the latest is the one with the
// highest receipt number.
struct RowSales {
  QList<Sale> sales;
  std::optional<Sale> latest;
  double total = 0;
};

RowSales collectRowSales(AppState& state, const QString& retailCustomerId) {
  RowSales row;
  for (const Sale& sale : state.sales()) {
    // Deleted sales and those of other customers are dropped before they can touch the list, the
    // total or the latest sale.
    if (sale.deleted || sale.customerId.value_or(QString()) != retailCustomerId) continue;
    row.sales.append(sale);
    row.total += saleTotal(sale);
    // With >= a tie goes to the sale that comes later in the list: for receipt numbers 7, 9, 9 the
    // second 9 becomes the latest. It is chosen by number, not by date, so it need not be the
    // first sale after the sort.
    if (!row.latest || sale.receiptNo >= row.latest->receiptNo) row.latest = sale;
  }
  // The comparison is reversed to put the newest date first. The stable sort leaves sales with
  // equal dates in the order AppState lists them, so they do not swap places between redraws.
  std::stable_sort(row.sales.begin(), row.sales.end(),
                   [](const Sale& a, const Sale& b) { return b.date < a.date; });
  return row;
}

// The total sale and the pending balance, side by side.
QHBoxLayout* figureCards(double totalSale, double pending, bool compact) {
  auto* cards = new QHBoxLayout;
  cards->setSpacing(12);
  cards->addWidget(new StatCard(kGreen, compact, QStringLiteral("emblem-default-symbolic"),
                                QStringLiteral("Total Sale"), totalSale),
                   1);
  // Red marks a balance above zero only: 250 is red, while 0 and -50 are green. Both cards have
  // stretch 1 and so share the width evenly.
  cards->addWidget(
      new StatCard(pending > 0 ? kRed : kGreen, compact,
                   QStringLiteral("appointment-soon-symbolic"), QStringLiteral("Pending"), pending),
      1);
  return cards;
}

// One receipt: its number and date on the left, its total on the right.
QWidget* receiptLine(const Sale& sale, const QLocale& english) {
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("retailReceipt"));
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 6, 0, 6);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::tinted(QStringLiteral("x-office-document-symbolic"), kGreen, 18));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  auto* receipt = new QLabel(QStringLiteral("Receipt #") + QString::number(sale.receiptNo));
  receipt->setObjectName(QStringLiteral("retailReceiptNo"));
  // The date is converted to local time before the day is taken, since a sale near midnight can
  // fall on another day there. The fixed English locale keeps month names in English whatever the
  // system language.
  auto* date =
      new QLabel(english.toString(sale.date.toLocal().date(), QStringLiteral("d MMM yyyy")));
  QFont dateFont = date->font();
  dateFont.setPixelSize(12);
  date->setFont(dateFont);
  texts->addWidget(receipt);
  texts->addWidget(date);
  row->addLayout(texts, 1);
  auto* amount = new QLabel(formatAmount(saleTotal(sale)));
  amount->setObjectName(QStringLiteral("retailReceiptAmount"));
  amount->setStyleSheet(QStringLiteral("font-weight: 600;"));
  row->addWidget(amount);
  return line;
}

// The ten newest receipts with a rule between each two, or a note that there are none.
QFrame* receiptsCard(const QList<Sale>& rowSales) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("retailReceipts"));
  card->setStyleSheet(QStringLiteral("#retailReceipts { background: white; border-radius: 8px; }"));
  auto* list = new QVBoxLayout(card);
  list->setContentsMargins(14, 10, 14, 10);
  if (rowSales.isEmpty()) {
    auto* empty = new QLabel(QStringLiteral("No activity yet for this retail row."));
    empty->setObjectName(QStringLiteral("retailEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    list->addWidget(empty);
  }
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // The template argument is spelled out because size() is a qsizetype and 10 an int, which
  // std::min would not accept together. For an empty list this is 0 and the loop adds nothing
  // after the note.
  const qsizetype shown = std::min<qsizetype>(rowSales.size(), 10);
  for (qsizetype i = 0; i < shown; ++i) {
    list->addWidget(receiptLine(rowSales[i], english));
    // No rule follows the last receipt shown: 3 receipts get 2 rules, and 12 sales give 10
    // receipts with 9 rules.
    if (i + 1 < shown) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      divider->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
      list->addWidget(divider);
    }
  }
  return card;
}

}  // namespace

RetailScopedHome::RetailScopedHome(QString retailCustomerId, QWidget* parent)
    : QWidget(parent), retailCustomerId_(std::move(retailCustomerId)) {
  setObjectName(QStringLiteral("retailScopedHome"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stays outside content_, so a rebuild leaves it alone and it keeps the date read here.
  layout->addWidget(new WelcomeBanner(AppState::instance().now().date()));
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 16, 16, 16);
  content_->setSpacing(0);
  layout->addWidget(body);
  layout->addStretch(1);
  AppState& state = AppState::instance();
  // Both counters lead to the same full rebuild, as the sales, the balance and the customer's name
  // can each change. content_ has to exist before the first call, so the layouts are set up above.
  connect(&state.partyListVersion, &ChangeNotifier::changed, this, &RetailScopedHome::rebuild);
  connect(&state.customersVersion, &ChangeNotifier::changed, this, &RetailScopedHome::rebuild);
  rebuild();
}

QString RetailScopedHome::rowName(const QString& retailCustomerId,
                                  const std::optional<Sale>& latest) {
  // A deleted customer is passed over even when the id matches, which lets the name on the latest
  // sale take its place.
  for (const Customer& customer : AppState::instance().customers()) {
    if (!customer.deleted && customer.customerId == retailCustomerId) return customer.name;
  }
  // Never an unrelated customer: the row's own latest sale names it, else the placeholder.
  if (latest && !latest->customerName.trimmed().isEmpty()) return latest->customerName;
  return QStringLiteral("Retail");
}

void RetailScopedHome::rebuild() {
  // Must come first: everything below is created anew, and without it each redraw would be
  // appended under the previous one.
  clearLayout(content_);
  AppState& state = AppState::instance();
  const RowSales row = collectRowSales(state, retailCustomerId_);
  const double pending = state.customerBalance(retailCustomerId_);
  // The window width is read at each rebuild and decides the card size for that redraw.
  const bool compact = HomeLayout::retailCardsCompact(Breakpoints::windowWidth(this));
  const QString name = rowName(retailCustomerId_, row.latest);

  auto* title = heading(QStringLiteral("Retail: ") + name);
  title->setObjectName(QStringLiteral("retailTitle"));
  content_->addWidget(title);
  content_->addSpacing(12);
  content_->addLayout(figureCards(row.total, pending, compact));
  content_->addSpacing(20);
  // The box keeps its own copies of the name and latest sale, as the locals here are gone by the
  // time of a click. The QPointer turns null if this widget is destroyed, and the click then does
  // nothing.
  QPointer<RetailScopedHome> self(this);
  content_->addWidget(new RetailSaleBox([self, name, latest = row.latest] {
    if (self) self->openRetailSale(name, latest);
  }));
  content_->addSpacing(20);
  // Each rebuild makes a new heading, so callers should ask recentHeading() again instead of
  // keeping the pointer.
  recentHeading_ = heading(QStringLiteral("Recent Activity"));
  content_->addWidget(recentHeading_);
  content_->addSpacing(12);
  content_->addWidget(receiptsCard(row.sales));
  content_->addSpacing(16);
}

void RetailScopedHome::openRetailSale(const QString& name, const std::optional<Sale>& latest) {
  Sale sale;
  // With a latest sale the form gets a copy of it, its receipt number included. Only a row without
  // sales gets a fresh one, filled with the row's id, the shown name, the current time and the
  // next number.
  if (latest) {
    sale = *latest;
  } else {
    AppState& state = AppState::instance();
    sale.customerId = retailCustomerId_;
    sale.customerName = name;
    sale.date = state.now();
    sale.phone = QString();
    sale.receiptNo = state.nextSaleNumber();
  }
  Navigator* navigator = Navigator::of(this);
  // Without a navigator above this widget there is nowhere to open the form, so the click ends
  // here.
  if (!navigator) return;
  Route* route = navigator->pushSaleForm(sale);
  QPointer<RetailScopedHome> self(this);
  // Redraws once the form's route finishes, without waiting for a counter to move. Passing this as
  // context drops the connection when the widget is destroyed.
  connect(route, &Route::finished, this, [self] {
    if (self) self->rebuild();
  });
}
