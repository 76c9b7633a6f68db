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
QWidget* summaryItem(const QString& label, qint64 value, const QColor& colour) {
  auto* item = new QWidget;
  auto* column = new QVBoxLayout(item);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  QColor tinted = colour;
  tinted.setAlphaF(0.12);
  auto* circle = new QLabel(QString::number(value));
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
  return item;
}
}  // namespace

SalarySummaryCard::SalarySummaryCard(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay,
                                     QWidget* parent)
    : QFrame(parent),
      action_(SalaryMonthView::cardAction(month.status, monthEnded)),
      badge_(new QLabel(StaffTexts::paymentLabel(month.status))),
      mayPay_(mayPay) {
  setObjectName(QStringLiteral("salarySummaryCard"));
  setStyleSheet(QStringLiteral(
      "#salarySummaryCard { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  auto* period = new QLabel(month.periodDisplay());
  period->setObjectName(QStringLiteral("salaryPeriod"));
  period->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
  badge_->setObjectName(QStringLiteral("salaryBadge"));
  // An unknown status arrives by sync and is shown as stored, as text.
  badge_->setTextFormat(Qt::PlainText);
  badge_->setStyleSheet(
      QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 3px 10px;"
                     " font-size: 11px; font-weight: 600;")
          .arg(StaffTexts::paymentColour(month.status).name()));
  top->addWidget(period, 1);
  top->addWidget(badge_);
  column->addLayout(top);

  auto* counts = new QHBoxLayout;
  counts->addWidget(summaryItem(tr("Present"), month.totalPresentDays, StaffTexts::kPresentGreen),
                    1);
  counts->addWidget(summaryItem(tr("Absent"), month.totalAbsentDays, StaffTexts::kAbsentRed), 1);
  counts->addWidget(summaryItem(tr("Half Day"), month.totalHalfDays, StaffTexts::kHalfDayOrange),
                    1);
  column->addLayout(counts);

  auto* rows = new QGridLayout;
  rows->setVerticalSpacing(6);
  int line = 0;
  const auto addRow = [&](const QString& label, double amount, bool bold, const QColor& colour) {
    auto* name = new QLabel(label);
    auto* value = new QLabel(StaffTexts::rupees(amount));
    value->setObjectName(QStringLiteral("salaryRow:") + label);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString weight = bold ? QStringLiteral("font-weight: bold;") : QString();
    name->setStyleSheet(weight);
    value->setStyleSheet(
        weight + (colour.isValid() ? QStringLiteral("color: %1;").arg(colour.name()) : QString()));
    rows->addWidget(name, line, 0);
    rows->addWidget(value, line, 1);
    ++line;
  };
  addRow(tr("Monthly Salary"), month.monthlySalary, false, {});
  addRow(tr("Calculated Salary"), month.calculatedSalary, true, {});
  if (month.paidAmount > 0) {
    addRow(tr("Paid Amount"), month.paidAmount, false, StaffTexts::kPresentGreen);
    addRow(tr("Remaining"), month.calculatedSalary - month.paidAmount, false,
           StaffTexts::kHalfDayOrange);
  }
  column->addLayout(rows);

  if (action_ == SalaryCardAction::locked) {
    auto* lock = new QWidget;
    auto* line = new QHBoxLayout(lock);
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
    column->addWidget(lock);
    return;
  }
  QString text = tr("Reverse Payment");
  QColor colour = StaffTexts::kAbsentRed;
  if (action_ == SalaryCardAction::pay) {
    text = tr("Pay Salary");
    colour = StaffTexts::kPresentGreen;
  } else if (action_ == SalaryCardAction::payRemaining) {
    text = SalaryMonthView::payRemainingLabel(month);
    colour = StaffTexts::kLeaveBlue;
  }
  button_ = new QPushButton(ButtonText::plain(text));
  button_->setObjectName(QStringLiteral("salaryActionButton"));
  button_->setMinimumHeight(38);
  button_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                     " font-weight: 600; } QPushButton:disabled { background: #E0E0E0;"
                     " color: #9E9E9E; }")
          .arg(colour.name()));
  button_->setEnabled(mayPay_);
  connect(button_, &QPushButton::clicked, this, [this] {
    const auto& handler = action_ == SalaryCardAction::pay            ? onPay
                          : action_ == SalaryCardAction::payRemaining ? onPayRemaining
                                                                      : onReversePayment;
    if (handler) handler();
  });
  column->addWidget(button_);
}

QString SalarySummaryCard::badgeText() const { return badge_->text(); }

QString SalarySummaryCard::rowValue(const QString& label) const {
  auto* value = findChild<QLabel*>(QStringLiteral("salaryRow:") + label);
  return value ? value->text() : QString();
}

void SalarySummaryCard::setBusy(bool busy) {
  if (button_) button_->setEnabled(mayPay_ && !busy);
}
