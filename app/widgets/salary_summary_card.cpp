/*
 * Lays out a month's salary card once and afterwards only rewrites its texts, colours and
 * visibility. The constructor creates the widgets and ends with setMonth, which derives the shown
 * status, and from it the badge and the action. That action is the shared state: it decides
 * whether the lock or the button is visible, what the button says and which callback a click runs.
 * Permission to pay is stored beside it, so that setBusy can restore the button correctly.
 */
#include "widgets/salary_summary_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewmodels/staff_texts.h"
#include "widgets/app_icons.h"
#include "widgets/button_text.h"

namespace {
// A count in a tinted circle over its caption; returns the count's label.
QLabel* summaryItem(QHBoxLayout* row, const QString& label, const QColor& colour) {
  auto* item = new QWidget;
  auto* column = new QVBoxLayout(item);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The circle's fill is the text colour at 12 percent opacity. It has to be written with HexArgb,
  // because the plain colour name drops the alpha and the fill would hide the number.
  QColor tinted = colour;
  tinted.setAlphaF(0.12);
  auto* circle = new QLabel;
  // The label goes into the object name as displayed, so after translation the name holds the
  // translated word.
  circle->setObjectName(QStringLiteral("salaryCount:") + label);
  circle->setAlignment(Qt::AlignCenter);
  circle->setFixedSize(40, 40);
  circle->setStyleSheet(
      QStringLiteral("background: %1; color: %2; border-radius: 20px; font-weight: bold;")
          .arg(tinted.name(QColor::HexArgb), colour.name()));
  auto* caption = new QLabel(label);
  caption->setAlignment(Qt::AlignCenter);
  caption->setStyleSheet(QStringLiteral("font-size: 11px; color: #757575;"));
  column->addWidget(circle, 0, Qt::AlignHCenter);
  column->addWidget(caption);
  row->addWidget(item, 1);
  return circle;
}
}  // namespace

// The count labels and amount rows are not in the initializer list and get their values in the
// body, so nothing may use them before the lines that create them.
SalarySummaryCard::SalarySummaryCard(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay,
                                     QWidget* parent)
    : QFrame(parent),
      period_(new QLabel),
      badge_(new QLabel),
      lock_(new QWidget),
      button_(new QPushButton) {
  setObjectName(QStringLiteral("salarySummaryCard"));
  setStyleSheet(QStringLiteral(
      "#salarySummaryCard { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  period_->setObjectName(QStringLiteral("salaryPeriod"));
  period_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
  badge_->setObjectName(QStringLiteral("salaryBadge"));
  // An unknown status arrives by sync and is shown as stored, as text.
  badge_->setTextFormat(Qt::PlainText);
  top->addWidget(period_, 1);
  top->addWidget(badge_);
  column->addLayout(top);

  auto* counts = new QHBoxLayout;
  present_ = summaryItem(counts, tr("Present"), StaffTexts::kPresentGreen);
  absent_ = summaryItem(counts, tr("Absent"), StaffTexts::kAbsentRed);
  halfDay_ = summaryItem(counts, tr("Half Day"), StaffTexts::kHalfDayOrange);
  column->addLayout(counts);

  auto* rows = new QGridLayout;
  rows->setVerticalSpacing(6);
  monthly_ = addAmountRow(rows, tr("Monthly Salary"), false, {});
  calculated_ = addAmountRow(rows, tr("Calculated Salary"), true, {});
  paid_ = addAmountRow(rows, tr("Paid Amount"), false, StaffTexts::kPresentGreen);
  remaining_ = addAmountRow(rows, tr("Remaining"), false, StaffTexts::kHalfDayOrange);
  column->addLayout(rows);

  // The lock line and the button share the bottom of the card; setMonth shows exactly one of them.
  // The stretches on both sides centre the icon and its text.
  auto* line = new QHBoxLayout(lock_);
  line->setContentsMargins(0, 6, 0, 0);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::themed(QStringLiteral("changes-prevent")).pixmap(16, 16));
  auto* text = new QLabel(tr("Payment locked until month ends"));
  text->setObjectName(QStringLiteral("paymentLocked"));
  text->setStyleSheet(QStringLiteral("color: #757575;"));
  line->addStretch(1);
  line->addWidget(icon);
  line->addWidget(text);
  line->addStretch(1);
  column->addWidget(lock_);

  button_->setObjectName(QStringLiteral("salaryActionButton"));
  button_->setMinimumHeight(38);
  // One connection serves all months: the action is read at the click, not when connecting, so
  // setMonth need not reconnect. The callbacks are public members that the owner sets after
  // construction, and an empty one is ignored. The last branch stands for reversal, as the button
  // is hidden while the month is locked.
  connect(button_, &QPushButton::clicked, this, [this] {
    const auto& handler = action_ == SalaryCardAction::pay            ? onPay
                          : action_ == SalaryCardAction::payRemaining ? onPayRemaining
                                                                      : onReversePayment;
    if (handler) handler();
  });
  column->addWidget(button_);
  // Has to come last, since it writes to every label created above.
  setMonth(month, monthEnded, mayPay);
}

SalarySummaryCard::AmountRow SalarySummaryCard::addAmountRow(QGridLayout* rows,
                                                             const QString& label, bool bold,
                                                             const QColor& colour) {
  // rowCount() lies past the rows already used, so each call adds below the one before and the
  // order of calls is the order on the card.
  const int line = rows->rowCount();
  auto* name = new QLabel(label);
  auto* value = new QLabel;
  value->setObjectName(QStringLiteral("salaryRow:") + label);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const QString weight = bold ? QStringLiteral("font-weight: bold;") : QString();
  name->setStyleSheet(weight);
  // An invalid colour, passed as {}, adds no colour rule and leaves the value in the default text
  // colour. The name takes only the weight.
  value->setStyleSheet(
      weight + (colour.isValid() ? QStringLiteral("color: %1;").arg(colour.name()) : QString()));
  rows->addWidget(name, line, 0);
  rows->addWidget(value, line, 1);
  return {name, value};
}

void SalarySummaryCard::setMonth(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay) {
  const QString shownStatus = SalaryMonthView::shownPaymentStatus(month);
  // Badge and action both start from the same shown status, so they cannot contradict each other.
  action_ = SalaryMonthView::cardAction(shownStatus, monthEnded);
  mayPay_ = mayPay;
  period_->setText(month.periodDisplay());
  badge_->setText(StaffTexts::paymentLabel(shownStatus));
  const QColor badgeColour = StaffTexts::paymentColour(shownStatus);
  // Setting a style sheet makes Qt restyle the label, so it is done only when the colour changes.
  // The stored colour starts invalid, which makes the first valid one count as a change.
  if (badgeColour != badgeColour_) {
    badgeColour_ = badgeColour;
    badge_->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 3px 10px;"
                       " font-size: 11px; font-weight: 600;")
            .arg(badgeColour.name()));
  }
  present_->setText(QString::number(month.totalPresentDays));
  absent_->setText(QString::number(month.totalAbsentDays));
  halfDay_->setText(QString::number(month.totalHalfDays));
  monthly_.value->setText(StaffTexts::rupees(month.monthlySalary));
  calculated_.value->setText(StaffTexts::rupees(month.calculatedSalary));
  const bool somethingPaid = month.paidAmount > 0;
  paid_.value->setText(StaffTexts::rupees(month.paidAmount));
  // The remainder is taken from the calculated salary, not the monthly one: 10000 calculated with
  // 4000 paid leaves 6000. With nothing paid, both this row and the paid row are hidden.
  remaining_.value->setText(StaffTexts::rupees(month.calculatedSalary - month.paidAmount));
  for (const AmountRow& row : {paid_, remaining_}) {
    row.name->setVisible(somethingPaid);
    row.value->setVisible(somethingPaid);
  }

  const bool locked = action_ == SalaryCardAction::locked;
  lock_->setVisible(locked);
  button_->setVisible(!locked);
  // A locked month leaves the hidden button's text and colour as they were; the next unlocked
  // month sets them again.
  if (locked) return;
  QString text = tr("Reverse Payment");
  QColor colour = StaffTexts::kAbsentRed;
  if (action_ == SalaryCardAction::pay) {
    text = tr("Pay Salary");
    colour = StaffTexts::kPresentGreen;
  } else if (action_ == SalaryCardAction::payRemaining) {
    text = SalaryMonthView::payRemainingLabel(month);
    colour = StaffTexts::kLeaveBlue;
  }
  button_->setText(ButtonText::plain(text));
  if (colour != buttonColour_) {
    buttonColour_ = colour;
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 8px; font-weight: 600; } QPushButton:disabled {"
                       " background: #E0E0E0; color: #9E9E9E; }")
            .arg(colour.name()));
  }
  // This also ends a busy state: after setBusy(true), showing an unlocked month enables the button
  // again if paying is allowed.
  button_->setEnabled(mayPay_);
}

// Callers must expect null here while the month is locked.
QPushButton* SalarySummaryCard::actionButton() const {
  return action_ == SalaryCardAction::locked ? nullptr : button_;
}

QString SalarySummaryCard::badgeText() const { return badge_->text(); }

// Finds the value by the object name addAmountRow gave it, so the label must be the text shown on
// the card, translated if the card is. An unknown label gives an empty string. isHidden() tells
// whether the row itself was hidden, so this works even before the card is on screen, where
// isVisible() would be false for every row.
QString SalarySummaryCard::rowValue(const QString& label) const {
  auto* value = findChild<QLabel*>(QStringLiteral("salaryRow:") + label);
  return value && !value->isHidden() ? value->text() : QString();
}

void SalarySummaryCard::setBusy(bool busy) {
  // Ending the busy state does not grant permission: without mayPay_ the button stays disabled
  // either way.
  if (action_ != SalaryCardAction::locked) button_->setEnabled(mayPay_ && !busy);
}
