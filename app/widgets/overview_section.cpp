/*
 * Draws the money figures of a period in two widgets: a grid of stat cards with a period box, and
 * a card with the net of sales, purchases and expenses. Both ask AppState for new snapshots on
 * each rebuild and watch the same version counters. The section also follows the permissions, and
 * it makes its widgets anew each time. The profit card makes its widgets once, then refills and
 * moves them; it reads its period through a callback, so it picks up a new period only at its next
 * rebuild.
 */
#include "widgets/overview_section.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "access_control/application/permission_service.h"
#include "core/config.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"
#include "viewmodels/home_layout_rules.h"
#include "widgets/app_icons.h"
#include "widgets/breakpoints.h"
#include "widgets/layout_clear.h"
#include "widgets/stat_card.h"
#include "widgets/whole_figure_label.h"

namespace {

// One card before it is drawn. `needs` is looked up in the user's module accesses and decides
// whether the card appears; `pageKey` is what a click hands to the navigate callback. Two cards
// may share both, as Total Purchase and Party Pending do.
struct OverviewCardInfo {
  QString title;
  double value;
  QString icon;
  QColor color;
  QString needs;
  QString pageKey;
};

// The order here is the order on screen. Both snapshots are built on each call, whatever cards the
// permissions leave in the end.
QList<OverviewCardInfo> overviewCardInfos(const QString& period) {
  AppState& state = AppState::instance();
  const OverviewSnapshot overview = state.buildOverviewSnapshot(period);
  const SalarySnapshot salary = state.buildSalarySnapshot(period);
  return {
      {QStringLiteral("Total Purchase"), overview.totalPurchase,
       QStringLiteral("folder-download-symbolic"), QColor(0x1E, 0x90, 0xFF),
       QStringLiteral("purchase.access"), QStringLiteral("purchase")},
      {QStringLiteral("Total Sales"), overview.totalSales,
       QStringLiteral("emblem-default-symbolic"), QColor(0x4C, 0xAF, 0x50),
       QStringLiteral("sales.access"), QStringLiteral("sale")},
      {QStringLiteral("Party Pending"), overview.pendingParty,
       QStringLiteral("system-users-symbolic"), QColor(0xFF, 0x52, 0x52),
       QStringLiteral("purchase.access"), QStringLiteral("purchase")},
      {QStringLiteral("Customer Pending"), overview.pendingCustomer,
       QStringLiteral("avatar-default-symbolic"), QColor(0xFF, 0x57, 0x22),
       QStringLiteral("sales.access"), QStringLiteral("sale")},
      {QStringLiteral("Total Expenses"), overview.totalExpenses,
       QStringLiteral("x-office-spreadsheet-symbolic"), QColor(0xFF, 0x57, 0x22),
       QStringLiteral("expense.access"), QStringLiteral("expense")},
      {QStringLiteral("Inventory Value"), overview.totalInventoryValue,
       QStringLiteral("package-x-generic-symbolic"), QColor(0x00, 0x96, 0x88),
       QStringLiteral("inventory.access"), QStringLiteral("items")},
      {QStringLiteral("Salaries Paid"), salary.totalPaid,
       QStringLiteral("emblem-documents-symbolic"), QColor(0x44, 0x8A, 0xFF),
       QStringLiteral("employees.access"), QStringLiteral("employee")},
  };
}

// The receiver is the context of each connection, so `redraw`, which captures it, is no longer
// called once it is destroyed. Each counter redraws on its own: a change that moves two of them
// redraws twice.
void watchCounters(QObject* receiver, const std::function<void()>& redraw) {
  AppState& state = AppState::instance();
  for (VersionCounter* counter : {&state.partyListVersion, &state.itemsVersion,
                                  &state.expenseVersion, &state.employeesVersion}) {
    QObject::connect(counter, &ChangeNotifier::changed, receiver, redraw);
  }
}

}  // namespace

// The key is what the snapshots are asked for and what the box stores as item data; the label is
// only shown.
const QList<OverviewPeriod>& OverviewSection::periods() {
  static const QList<OverviewPeriod> table = {
      {QStringLiteral("today"), QStringLiteral("Today")},
      {QStringLiteral("this_week"), QStringLiteral("This Week")},
      {QStringLiteral("last_week"), QStringLiteral("Last Week")},
      {QStringLiteral("this_month"), QStringLiteral("This Month")},
      {QStringLiteral("last_month"), QStringLiteral("Last Month")},
      {QStringLiteral("this_year"), QStringLiteral("This Year")},
      {QStringLiteral("all_time"), QStringLiteral("All Time")},
  };
  return table;
}

OverviewSection::OverviewSection(Navigate navigate, QWidget* parent)
    : QWidget(parent), navigate_(std::move(navigate)) {
  setObjectName(QStringLiteral("overviewSection"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &OverviewSection::rebuild);
  watchCounters(this, [this] { rebuild(); });
  // This first build may run before a parent layout has set the width; resizeEvent builds again if
  // the real width leads to another arrangement.
  rebuild();
}

void OverviewSection::setPeriod(const QString& key) {
  // Choosing the current period again neither rebuilds nor signals. For a new one the rebuild
  // comes first, so listeners of periodChanged find the new cards in place.
  if (key == period_) return;
  period_ = key;
  rebuild();
  Q_EMIT periodChanged(key);
}

QStringList OverviewSection::cardTitles() const {
  QStringList titles;
  // No grid exists while there are no cards to show, so the list is then empty.
  if (!grid_) return titles;
  for (int i = 0; i < grid_->count(); ++i) {
    if (auto* card = qobject_cast<StatCard*>(grid_->itemAt(i)->widget())) titles << card->title();
  }
  return titles;
}

void OverviewSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  // The values are compared with those of the last build, so dragging the window edge rebuilds
  // only when the arrangement would change. Note that wide_ follows the window's width, the other
  // two the section's own.
  if (HomeLayout::overviewCardsPerRow(w, cardCount_) != perRow_ ||
      HomeLayout::overviewCardsCompact(w, cardCount_) != compact_ ||
      HomeLayout::isWide(Breakpoints::windowWidth(this)) != wide_) {
    rebuild();
  }
}

void OverviewSection::rebuild() {
  clearLayout(layout_);
  // Both pointers belong to the build just cleared. They stay null when no card is shown, which is
  // why cardTitles tests grid_ before using it.
  grid_ = nullptr;
  periodBox_ = nullptr;
  const PermissionState& permissions = PermissionService::instance().state();
  QList<OverviewCardInfo> shown;
  // While permissions load, no card is shown and no snapshot is built; the change signal of the
  // permission notifier runs this again.
  if (!permissions.isLoading) {
    for (const OverviewCardInfo& info : overviewCardInfos(period_)) {
      if (permissions.moduleAccesses.contains(info.needs)) shown << info;
    }
  }
  // Stored before the early return, since resizeEvent compares against them even when nothing is
  // shown.
  cardCount_ = int(shown.size());
  wide_ = HomeLayout::isWide(Breakpoints::windowWidth(this));
  // Without cards the heading and the period box are left out as well, and the divisions by
  // perRow_ below are not reached.
  if (shown.isEmpty()) {
    perRow_ = 0;
    return;
  }
  auto* top = new QHBoxLayout;
  auto* heading = new QLabel(QStringLiteral("Overview"));
  heading->setObjectName(QStringLiteral("overviewHeading"));
  QFont font = heading->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  top->addWidget(heading, 1);
  periodBox_ = new QComboBox;
  periodBox_->setObjectName(QStringLiteral("periodBox"));
  for (const OverviewPeriod& period : periods()) periodBox_->addItem(period.label, period.key);
  // findData answers -1 for a key outside the table, which leaves the box with nothing selected.
  periodBox_->setCurrentIndex(periodBox_->findData(period_));
  periodBox_->setStyleSheet(
      QStringLiteral("QComboBox { background: #EEEEEE; border: none; border-radius: 8px;"
                     " padding: 4px 10px; font-size: %1px; }")
          .arg(wide_ ? 13 : 12));
  // `activated` fires only when the user picks an entry, not on setCurrentIndex above, so a
  // rebuild does not lead back into setPeriod.
  connect(periodBox_, &QComboBox::activated, this, [this](int index) {
    if (periodBox_) setPeriod(periodBox_->itemData(index).toString());
  });
  top->addWidget(periodBox_);
  layout_->addLayout(top);
  layout_->addSpacing(12);

  // Without a width of its own yet, the section estimates one from the window: a window of 400
  // gives 368.
  const int w = width() > 0 ? width() : Breakpoints::windowWidth(this) - 32;
  perRow_ = HomeLayout::overviewCardsPerRow(w, cardCount_);
  compact_ = HomeLayout::overviewCardsCompact(w, cardCount_);
  auto* holder = new QWidget;
  grid_ = new QGridLayout(holder);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(HomeLayout::kOverviewGap);
  for (int i = 0; i < cardCount_; ++i) {
    const OverviewCardInfo& info = shown[i];
    // Copied for the click handler, because `info` refers into the local list `shown`, which is
    // gone when the click comes.
    const QString key = info.pageKey;
    auto* card = new StatCard(info.color, compact_, info.icon, info.title, info.value,
                              [this, key] { navigate_(key); });
    // Filled row by row: with three per row, card 4 (counted from 0) lands in row 1, column 1, and
    // card 6 starts row 2.
    grid_->addWidget(card, i / perRow_, i % perRow_);
  }
  // Equal cells: the last row keeps the others' widths.
  for (int c = 0; c < perRow_; ++c) grid_->setColumnStretch(c, 1);
  layout_->addWidget(holder);
  layout_->addSpacing(12);
}

// Lays out the net at the left and the three figures at the right, all still empty; rebuild fills
// them. The period callback is already called from this constructor, so it must be set and ready
// to answer by then.
ProfitCard::ProfitCard(std::function<QString()> period, QWidget* parent)
    : QFrame(parent), period_(std::move(period)) {
  setObjectName(QStringLiteral("profitCard"));
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  top_ = new QHBoxLayout;
  top_->setSpacing(14);
  netColumn_ = new QVBoxLayout;
  auto* labelRow = new QHBoxLayout;
  icon_ = new QLabel;
  label_ = new QLabel;
  label_->setObjectName(QStringLiteral("profitLabel"));
  labelRow->addWidget(icon_);
  labelRow->addWidget(label_, 1);
  netColumn_->addLayout(labelRow);
  amount_ = new WholeFigureLabel(24);
  amount_->setObjectName(QStringLiteral("profitAmount"));
  QFont amountFont = amount_->font();
  amountFont.setBold(true);
  amount_->setFont(amountFont);
  netColumn_->addWidget(amount_);
  top_->addLayout(netColumn_, 1);
  column->addLayout(top_);

  figures_ = new QWidget;
  figures_->setObjectName(QStringLiteral("profitFigures"));
  auto* figuresRow = new QHBoxLayout(figures_);
  figuresRow->setContentsMargins(0, 0, 0, 0);
  figuresRow->setSpacing(14);
  // Makes a tinted letter over a small figure and returns the figure's label, which rebuild fills
  // later; the letter never changes. The 40 is an alpha out of 255, so the tint is about 16% of
  // the colour.
  auto badge = [figuresRow](const QString& letter, const QColor& color) {
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setSpacing(2);
    auto* mark = new QLabel(letter);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(22, 22);
    mark->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,40); color: %4; border-radius: "
                                       "6px; font-weight: bold;")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue())
                            .arg(color.name()));
    auto* value = new WholeFigureLabel(10);
    value->setObjectName(QStringLiteral("profitFigure"));
    value->setStyleSheet(QStringLiteral("color: #757575;"));
    value->setAlignment(Qt::AlignCenter);
    badgeColumn->addWidget(mark, 0, Qt::AlignHCenter);
    badgeColumn->addWidget(value);
    figuresRow->addLayout(badgeColumn);
    return value;
  };
  sales_ = badge(QStringLiteral("S"), QColor(0x4C, 0xAF, 0x50));
  purchases_ = badge(QStringLiteral("P"), QColor(0x1E, 0x90, 0xFF));
  expenses_ = badge(QStringLiteral("E"), QColor(0xFF, 0x57, 0x22));
  top_->addWidget(figures_);
  watchCounters(this, [this] { rebuild(); });
  rebuild();
}

void ProfitCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeFigures();
}

// Beside the net while the net and the three figures fit on one line at their full size; below
// it otherwise, where each figure has a third of the card.
void ProfitCard::placeFigures() {
  const QMargins margins = layout()->contentsMargins();
  const int room = width() - margins.left() - margins.right();
  // With a net 120 wide, figures 150 wide and the spacing of 14, one line needs 284. A card 320
  // wide has 288 between its side margins of 16 and keeps one line; at 310 it has 278 and the
  // figures go below.
  const int oneLine =
      netColumn_->sizeHint().width() + top_->spacing() + figures_->sizeHint().width();
  const bool below = oneLine > room;
  // Most resizes end here, and the layouts are touched only when the side changes. figuresBelow_
  // must therefore match the layout that really holds figures_.
  if (below == figuresBelow_) return;
  figuresBelow_ = below;
  auto* column = static_cast<QVBoxLayout*>(layout());
  // Beside the net each figure takes its own width; below it they share the card's.
  auto* figuresRow = static_cast<QHBoxLayout*>(figures_->layout());
  for (int i = 0; i < figuresRow->count(); ++i) figuresRow->setStretch(i, below ? 1 : 0);
  if (below) {
    // removeWidget only takes the row out of the layout; the widget lives on as a child of the
    // card and can join the other layout.
    top_->removeWidget(figures_);
    column->addWidget(figures_);
  } else {
    column->removeWidget(figures_);
    top_->addWidget(figures_);
  }
}

QString ProfitCard::labelText() const { return label_->text(); }
QString ProfitCard::amountText() const { return amount_->text(); }

void ProfitCard::rebuild() {
  const OverviewSnapshot overview = AppState::instance().buildOverviewSnapshot(period_());
  // Sales of 1000 with purchases of 700 and expenses of 400 give -100: the label says "Net Loss"
  // and the amount shows 100 without a sign. Label, arrow and colour alone tell a loss from a
  // profit.
  const double net = overview.totalSales - overview.totalPurchase - overview.totalExpenses;
  profit_ = net >= 0;
  const QColor color = profit_ ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28);
  label_->setText(profit_ ? QStringLiteral("Net Profit") : QStringLiteral("Net Loss"));
  label_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(color.name()));
  icon_->setPixmap(AppIcons::tinted(
      profit_ ? QStringLiteral("go-up-symbolic") : QStringLiteral("go-down-symbolic"), color, 18));
  // Never "-0.00": a zero net is a profit of 0.00.
  amount_->setFigure(formatAmount(std::fabs(net)));
  amount_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  sales_->setFigure(formatAmount(overview.totalSales));
  purchases_->setFigure(formatAmount(overview.totalPurchase));
  expenses_->setFigure(formatAmount(overview.totalExpenses));
  // The #profitCard selector keeps the border and the gradient off the labels inside, so it must
  // match the object name set in the constructor.
  setStyleSheet(
      QStringLiteral("#profitCard { border: 1px solid %1; border-radius: 12px; background: "
                     "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 white); }")
          .arg(color.name(), profit_ ? QStringLiteral("#E8F5E9") : QStringLiteral("#FFEBEE")));
  // New figures change the size hints without a resize, so the place of the three figures is
  // worked out again here.
  placeFigures();
}
