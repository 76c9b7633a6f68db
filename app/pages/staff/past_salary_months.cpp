#include "pages/staff/past_salary_months.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/detached.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/salary_actions.h"
#include "state/app_state.h"
#include "viewmodels/staff_texts.h"
#include "widgets/attendance_calendar.h"
#include "widgets/dialog_route.h"

namespace {
// A dot in the colour, the count and the label.
QLabel* countItem(qint64 count, const QString& label, const QColor& colour, const char* name) {
  auto* item = new QLabel(QStringLiteral("<span style=\"color:%1\">●</span> %2 %3")
                              .arg(colour.name())
                              .arg(count)
                              .arg(label.toHtmlEscaped()));
  item->setObjectName(QString::fromLatin1(name));
  item->setTextFormat(Qt::RichText);
  return item;
}
}  // namespace

SalaryMonthCard::SalaryMonthCard(const EmployeeSalaryMonth& month, bool offerPay, QWidget* parent)
    : QFrame(parent), month_(month) {
  setObjectName(QStringLiteral("salaryMonthCard"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(
      QStringLiteral("#salaryMonthCard { background: white; border: 1px solid #E0E0E0;"
                     " border-radius: 10px; } #salaryMonthCard:focus {"
                     " border: 2px solid #1E90FF; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 10);
  auto* top = new QHBoxLayout;
  auto* period = new QLabel(month.periodDisplay());
  period->setObjectName(QStringLiteral("monthCardPeriod"));
  period->setStyleSheet(QStringLiteral("font-weight: bold;"));
  auto* chip = new QLabel(StaffTexts::paymentLabel(month.status));
  chip->setObjectName(QStringLiteral("monthCardStatus"));
  chip->setTextFormat(Qt::PlainText);
  chip->setStyleSheet(
      QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 2px 8px;"
                     " font-size: 11px;")
          .arg(StaffTexts::paymentColour(month.status).name()));
  top->addWidget(period, 1);
  top->addWidget(chip);
  column->addLayout(top);
  auto* stats = new QHBoxLayout;
  stats->addWidget(countItem(month.totalPresentDays, tr("Present"), StaffTexts::kPresentGreen,
                             "monthCardPresent"));
  stats->addWidget(
      countItem(month.totalAbsentDays, tr("Absent"), StaffTexts::kAbsentRed, "monthCardAbsent"));
  stats->addWidget(
      countItem(month.totalHalfDays, tr("Half"), StaffTexts::kHalfDayOrange, "monthCardHalf"));
  stats->addStretch(1);
  auto* total = new QLabel(StaffTexts::wholeAmount(month.calculatedSalary));
  total->setObjectName(QStringLiteral("monthCardSalary"));
  total->setStyleSheet(QStringLiteral("font-weight: bold;"));
  stats->addWidget(total);
  column->addLayout(stats);
  if (offerPay && month.status == QLatin1String("pending")) {
    pay_ = new QPushButton(tr("Pending Payment"));
    pay_->setObjectName(QStringLiteral("pendingPaymentButton"));
    pay_->setStyleSheet(
        QStringLiteral("QPushButton { background: #FF9800; color: white;"
                       " border: none; border-radius: 8px; padding: 6px; }"));
    connect(pay_, &QPushButton::clicked, this, [this] {
      if (onPay) onPay();
    });
    column->addWidget(pay_);
  }
}

void SalaryMonthCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onTap) onTap();
}

void SalaryMonthCard::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onTap) {
    onTap();
    return;
  }
  QFrame::keyPressEvent(event);
}

QWidget* buildPastSalaryMonths(EmployeeAttendancePage* page,
                               const QList<EmployeeSalaryMonth>& months, bool mayPay) {
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("pastSalaryMonths"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (months.isEmpty()) {
    auto* none = new QLabel(QObject::tr("No closed salary months yet"));
    none->setObjectName(QStringLiteral("noPastMonths"));
    none->setStyleSheet(QStringLiteral("color: #757575; padding: 12px;"));
    none->setAlignment(Qt::AlignCenter);
    column->addWidget(none);
    return list;
  }
  QPointer<EmployeeAttendancePage> self(page);
  for (const EmployeeSalaryMonth& month : months) {
    auto* card = new SalaryMonthCard(month, mayPay);
    card->onTap = [self, month] {
      if (self) showSalaryMonthDialog(self, month);
    };
    const int year = static_cast<int>(month.year);
    const int number = static_cast<int>(month.month);
    card->onPay = [self, year, number] {
      if (self) payFullSalary(self, year, number);
    };
    column->addWidget(card);
  }
  return list;
}

void showSalaryMonthDialog(EmployeeAttendancePage* page, const EmployeeSalaryMonth& month) {
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("salaryMonthDialog"));
  QVBoxLayout* layout = DialogCard::build(dialog, month.periodDisplay(), 380);
  QWidget* frame = layout->parentWidget();
  auto* counts = new QHBoxLayout;
  const struct {
    qint64 count;
    QString label;
    QColor colour;
  } items[] = {{month.totalPresentDays, QObject::tr("Present"), StaffTexts::kPresentGreen},
               {month.totalAbsentDays, QObject::tr("Absent"), StaffTexts::kAbsentRed},
               {month.totalHalfDays, QObject::tr("Half Day"), StaffTexts::kHalfDayOrange},
               {month.totalLeaveDays, QObject::tr("Leave"), StaffTexts::kLeaveBlue}};
  for (const auto& item : items) {
    QLabel* label = countItem(item.count, item.label, item.colour, "monthDialogCount");
    label->setParent(frame);
    counts->addWidget(label, 1, Qt::AlignCenter);
  }
  layout->addLayout(counts);
  auto* total = new QLabel(
      QObject::tr("Total Salary: ") + StaffTexts::wholeAmount(month.calculatedSalary), frame);
  total->setObjectName(QStringLiteral("monthDialogTotal"));
  total->setStyleSheet(QStringLiteral("font-weight: bold;"));
  layout->addWidget(total);
  auto* calendar = new AttendanceCalendar(frame);
  calendar->setFixedWidth(320);
  calendar->setFocusPolicy(Qt::NoFocus);
  const Employee& employee = page->employee();
  calendar->setMonth(
      static_cast<int>(month.year), static_cast<int>(month.month),
      AppState::instance().getAttendanceForMonth(employee.employeeId, static_cast<int>(month.year),
                                                 static_cast<int>(month.month)),
      page->today(), employee.joinDate.toLocal().date(), false);
  layout->addWidget(calendar, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton(QObject::tr("Close"), frame);
  close->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { closeDialogRoute(dialog); });
  QTimer::singleShot(0, close, [close] { close->setFocus(); });
  detached([](QPointer<EmployeeAttendancePage> page, QWidget* dialog) -> QCoro::Task<> {
    co_await showDialogRoute(page, dialog);
  }(QPointer<EmployeeAttendancePage>(page), dialog));
}
