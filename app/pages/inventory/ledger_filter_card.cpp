/*
 * Builds the filter card's widgets once and then shows the page's state on them through
 * showFilters. A chip's "selected" property holds what the page last showed, and the check mark is
 * put back to it after a press, so the card never runs ahead of the page. When showing new filters
 * changes the card's height, heightChanged lets the owner lay it out again.
 */
#include "pages/inventory/ledger_filter_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "widgets/app_icons.h"

namespace {
const QString kChipStyle = QStringLiteral(
    "QPushButton { border: 1px solid #C7CCD1; border-radius: 14px; padding: 4px 12px;"
    " background: white; }"
    "QPushButton:checked { background: #1E90FF; color: white; border-color: #1E90FF; }"
    "QPushButton:focus { border: 2px solid #0B5ED7; }");
}  // namespace

// The widgets are made without a parent, and the layouts hand them to the card as they are added,
// so each one must end up in a layout to be owned and shown.
LedgerFilterCard::LedgerFilterCard(QWidget* parent)
    : QFrame(parent),
      all_(chip(tr("All"), QStringLiteral("chipAll"))),
      purchase_(chip(tr("Purchase"), QStringLiteral("chipPurchase"))),
      sale_(chip(tr("Sale"), QStringLiteral("chipSale"))),
      items_(chip(tr("Items"), QStringLiteral("chipItems"))),
      item_(new QLineEdit),
      party_(new QLineEdit),
      startToToday_(chip(tr("Start to Today"), QStringLiteral("chipStartToToday"))),
      today_(chip(tr("Today"), QStringLiteral("chipToday"))),
      thisMonth_(chip(tr("This Month"), QStringLiteral("chipThisMonth"))),
      from_(new QPushButton),
      to_(new QPushButton),
      clear_(new QPushButton(tr("Clear Filters"))) {
  setObjectName(QStringLiteral("ledgerFilterCard"));
  setStyleSheet(QStringLiteral("#ledgerFilterCard { background: white; border-radius: 10px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  auto* heading = new QLabel(tr("Filters"));
  heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  column->addWidget(heading);
  auto* types = new QHBoxLayout;
  for (QPushButton* button : {all_, purchase_, sale_, items_}) types->addWidget(button);
  types->addStretch(1);
  column->addLayout(types);
  item_->setObjectName(QStringLiteral("ledgerItemField"));
  item_->setPlaceholderText(tr("Item Name"));
  item_->addAction(AppIcons::themed(QStringLiteral("package-x-generic")),
                   QLineEdit::LeadingPosition);
  party_->setObjectName(QStringLiteral("ledgerPartyField"));
  party_->setPlaceholderText(tr("Party / Customer"));
  party_->addAction(AppIcons::themed(QStringLiteral("avatar-default-symbolic")),
                    QLineEdit::LeadingPosition);
  column->addWidget(item_);
  column->addWidget(party_);
  auto* dates = new QHBoxLayout;
  for (QPushButton* button : {startToToday_, today_, thisMonth_}) dates->addWidget(button);
  dates->addStretch(1);
  column->addLayout(dates);
  auto* range = new QHBoxLayout;
  from_->setObjectName(QStringLiteral("fromButton"));
  to_->setObjectName(QStringLiteral("toButton"));
  for (QPushButton* button : {from_, to_}) {
    button->setIcon(AppIcons::themed(QStringLiteral("x-office-calendar-symbolic")));
    range->addWidget(button, 1);
  }
  column->addLayout(range);
  clear_->setObjectName(QStringLiteral("clearFiltersButton"));
  clear_->setIcon(AppIcons::themed(QStringLiteral("edit-clear-symbolic")));
  column->addWidget(clear_);
  // Set pair by pair from first to last, since each call places its second widget right after the
  // first. It comes after the layouts because both widgets must already be in the same window.
  setTabOrder(all_, purchase_);
  setTabOrder(purchase_, sale_);
  setTabOrder(sale_, items_);
  setTabOrder(items_, item_);
  setTabOrder(item_, party_);
  setTabOrder(party_, startToToday_);
  setTabOrder(startToToday_, today_);
  setTabOrder(today_, thisMonth_);
  setTabOrder(thisMonth_, from_);
  setTabOrder(from_, to_);
  setTabOrder(to_, clear_);
}

QPushButton* LedgerFilterCard::chip(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setCheckable(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setStyleSheet(kChipStyle);
  // The page decides what a press does and shows the outcome; a press alone checks nothing.
  connect(button, &QPushButton::toggled, button, [button] {
    // Without the blocker, putting the check mark back would emit toggled again and run this
    // handler a second time. A chip that showFilters has not yet reached has no property, which
    // reads as false.
    const QSignalBlocker blocker(button);
    button->setChecked(button->property("selected").toBool());
  });
  return button;
}

void LedgerFilterCard::showFilters(const LedgerFilters& filters, bool stockReportMode,
                                   const DateTime& today, const DateTime& stockDefaultFrom) {
  // Measured before anything changes: the party field, "Start to Today" and "Clear Filters" come
  // and go below, and the comparison at the end needs the old height.
  const int heightBefore = sizeHint().height();
  const auto select = [](QPushButton* button, bool selected) {
    // The property and the check mark are set together; if only the mark were set, the next press
    // would put the chip back to an outdated state.
    button->setProperty("selected", selected);
    const QSignalBlocker blocker(button);
    button->setChecked(selected);
  };
  // Stock report mode wins over the type filter: with it on, only "Items" is lit in this row,
  // whatever typeFilter holds.
  select(all_, !stockReportMode && !filters.typeFilter);
  select(purchase_, !stockReportMode && filters.typeFilter == MovementType::inwards);
  select(sale_, !stockReportMode && filters.typeFilter == MovementType::outwards);
  select(items_, stockReportMode);
  // Setting even an equal text would move the cursor to the end, in the middle of the user's
  // typing.
  if (item_->text() != filters.itemText) item_->setText(filters.itemText);
  if (party_->text() != filters.partyText) party_->setText(filters.partyText);
  party_->setVisible(!stockReportMode);
  startToToday_->setVisible(stockReportMode);
  // The date chips are worked out from the dates themselves, not from the last press, so a range
  // picked by hand lights a chip too when it matches.
  select(startToToday_, stockReportMode && isSameDay(filters.fromDate, stockDefaultFrom) &&
                            isSameDay(filters.toDate, today));
  select(today_, isTodaySelected(filters, today));
  select(thisMonth_, isThisMonthSelected(filters, today));
  from_->setText(filters.fromDate ? formatDate(*filters.fromDate) : tr("From"));
  to_->setText(filters.toDate ? formatDate(*filters.toDate) : tr("To"));
  clear_->setVisible(clearFiltersShown(filters, stockReportMode));
  if (sizeHint().height() != heightBefore) Q_EMIT heightChanged();
}
