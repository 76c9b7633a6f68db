/*
 * Shows the newest activities as a card grouped by date, with a button to see more. `rebuild` does
 * all the work: it clears the layout, takes at most `visibleCount_` entries from the shared app
 * state, groups them and draws a line for each. It runs at construction, whenever
 * `partyListVersion` reports a change and after each press of the button, which first raises
 * `visibleCount_`.
 */
#include "widgets/recent_activity_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "state/app_state.h"
#include "viewmodels/recent_activity.h"
#include "widgets/app_icons.h"
#include "widgets/layout_clear.h"

namespace {

// The colour is used twice on a line, for the icon and for the amount.
struct TypeLook {
  QString icon;
  QColor color;
};

TypeLook lookOf(ActivityType type) {
  switch (type) {
    case ActivityType::purchaseLine:
      return {QStringLiteral("go-down-symbolic"), QColor(0x21, 0x96, 0xF3)};
    case ActivityType::saleLine:
      return {QStringLiteral("go-up-symbolic"), QColor(0x4C, 0xAF, 0x50)};
    case ActivityType::customerPayment:
      return {QStringLiteral("auth-smartcard-symbolic"), QColor(0xFF, 0x98, 0x00)};
    case ActivityType::partyPayment:
      return {QStringLiteral("emblem-documents-symbolic"), QColor(0x00, 0x96, 0x88)};
  }
  // Reached only by a type without a case above, which then gets an empty icon name and a default
  // colour; a new activity type needs its own case.
  return {};
}

// Scales the label's default font, so the text follows the application's font size: 10 points at
// 0.85 gives 8.5. This relies on a font set in points, because `pointSizeF` returns -1 for one set
// in pixels.
QLabel* small(const QString& text, const QString& color, double scale) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
  return label;
}

// Lays out an icon, a stretching middle with two rows, and a right-aligned amount over the time.
// The line is returned without a parent; it gets one once the caller's section layout joins the
// card.
QWidget* activityLine(const ActivityItem& entry) {
  const TypeLook look = lookOf(entry.type);
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("activityLine"));
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::tinted(look.icon, look.color, 16));
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(2);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(entry.title);
  title->setObjectName(QStringLiteral("activityTitle"));
  QFont titleFont = title->font();
  titleFont.setWeight(QFont::Medium);
  title->setFont(titleFont);
  top->addWidget(title);
  // An entry with a quantity of zero or less shows its title alone.
  if (entry.quantity > 0) {
    auto* quantity = small(RecentActivity::quantityText(entry.quantity, entry.rate),
                           QStringLiteral("#757575"), 0.85);
    quantity->setObjectName(QStringLiteral("activityQuantity"));
    top->addSpacing(8);
    top->addWidget(quantity);
  }
  // Keeps title and quantity together at the left instead of sharing out the spare width; the
  // lower row does the same.
  top->addStretch(1);
  middle->addLayout(top);
  auto* bottom = new QHBoxLayout;
  auto* counterparty = small(entry.counterparty, QStringLiteral("#757575"), 0.85);
  counterparty->setObjectName(QStringLiteral("activityCounterparty"));
  bottom->addWidget(counterparty);
  // The receipt number is optional, and without it neither the "#" nor the gap before it appears.
  if (entry.receipt) {
    auto* receipt = small(QStringLiteral("#") + *entry.receipt, QStringLiteral("#9E9E9E"), 0.8);
    receipt->setObjectName(QStringLiteral("activityReceipt"));
    bottom->addSpacing(8);
    bottom->addWidget(receipt);
  }
  bottom->addStretch(1);
  middle->addLayout(bottom);
  row->addLayout(middle, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* amount = new QLabel(formatAmount(entry.amount));
  amount->setObjectName(QStringLiteral("activityAmount"));
  amount->setAlignment(Qt::AlignRight);
  amount->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(look.color.name()));
  right->addWidget(amount);
  auto* time = small(RecentActivity::formatTime(entry.time), QStringLiteral("#9E9E9E"), 0.8);
  time->setAlignment(Qt::AlignRight);
  right->addWidget(time);
  row->addLayout(right);
  return line;
}

}  // namespace

// `today` is a function rather than a date so that each rebuild with entries groups them against
// the current day, even in a window left open past midnight. The layout must exist before the
// first `rebuild`, which clears and fills it.
RecentActivityWidget::RecentActivityWidget(std::function<QDate()> today, QWidget* parent)
    : QWidget(parent), today_(std::move(today)) {
  setObjectName(QStringLiteral("recentActivity"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  connect(&AppState::instance().partyListVersion, &ChangeNotifier::changed, this,
          &RecentActivityWidget::rebuild);
  rebuild();
}

void RecentActivityWidget::rebuild() {
  clearLayout(layout_);
  AppState& state = AppState::instance();
  // `entries` holds the part to show, limited by `visibleCount_`, while `total` is compared with
  // that limit further down to decide on the button.
  const RecentActivity::ActivityPage page =
      RecentActivity::newestActivities(state.activityIndex(), state.purchases(), state.sales(),
                                       state.payments(), state.customerPayments(), visibleCount_);
  const QList<ActivityItem>& shown = page.entries;
  // With nothing to show, the message replaces both the card and the button.
  if (shown.isEmpty()) {
    auto* empty = small(QStringLiteral("No recent activity"), QStringLiteral("#9E9E9E"), 1.0);
    empty->setObjectName(QStringLiteral("activityEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    layout_->addWidget(empty);
    return;
  }
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("activityCard"));
  card->setStyleSheet(QStringLiteral("#activityCard { background: white; border-radius: 8px; }"));
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(14, 14, 14, 14);
  cardLayout->setSpacing(16);
  for (const ActivityGroup& group : RecentActivity::groupByDate(shown, today_())) {
    auto* section = new QVBoxLayout;
    section->setSpacing(10);
    auto* label = new QLabel(group.label);
    label->setObjectName(QStringLiteral("activityGroup"));
    // Keeps the group's label readable as a property as well as in the displayed text.
    label->setProperty("group", group.label);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    section->addWidget(label);
    for (const ActivityItem& entry : group.entries) section->addWidget(activityLine(entry));
    cardLayout->addLayout(section);
  }
  layout_->addWidget(card);
  // With 23 activities and 10 visible the button appears. Two presses raise the limit to 20 and
  // then 30, and as 23 is not above 30, the button is gone.
  if (page.total > visibleCount_) {
    auto* more = new QPushButton(QStringLiteral("See More"));
    more->setObjectName(QStringLiteral("seeMore"));
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    more->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1E90FF; font-weight: 600; border: none; padding: 8px; }"));
    connect(more, &QPushButton::clicked, this, [this] {
      // The raised limit is kept in the widget, so a later rebuild caused by a data change does
      // not fold the list back.
      visibleCount_ += 10;
      rebuild();
    });
    layout_->addWidget(more);
  }
}
