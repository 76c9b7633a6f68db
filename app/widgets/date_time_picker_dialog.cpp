/*
 * Asks for a day and, in dateTime mode, for a time on a second page of the same card. OK, Enter
 * and activating a calendar day all run accept(), which either turns to the time page or closes
 * the route. The result travels as microseconds since the epoch inside a QVariant, and the pick
 * functions that wait for the route turn it back into a DateTime. Cancel and Escape close without
 * a value, which those functions report as none.
 */
#include "widgets/date_time_picker_dialog.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

#include "viewmodels/date_picker_range.h"
#include "widgets/dialog_route.h"

DateTimePickerDialog::DateTimePickerDialog(const DateTime& initial, const QDate& today,
                                           QWidget* parent, Mode mode, int yearsBack)
    : QWidget(parent),
      steps_(new QStackedWidget),
      calendar_(new QCalendarWidget),
      hour_(new QSpinBox),
      minute_(new QSpinBox),
      period_(new QComboBox),
      ok_(new QPushButton(tr("OK"))),
      mode_(mode) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Select Date"), 380);
  const QDate initialDay = initial.toLocal().date();
  const DatePickerRange range = datePickerRange(today, initialDay, yearsBack);
  calendar_->setObjectName(QStringLiteral("dateCalendar"));
  // The range comes before the selection, because QCalendarWidget keeps the selected date inside
  // the range it has at that moment.
  calendar_->setDateRange(range.first, range.last);
  calendar_->setSelectedDate(initialDay);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  steps_->addWidget(calendar_);

  auto* timeStep = new QWidget;
  auto* timeRow = new QHBoxLayout(timeStep);
  const int hour24 = initial.toLocal().hour();
  hour_->setObjectName(QStringLiteral("hourField"));
  hour_->setRange(1, 12);
  // The 12-hour clock has no 0: hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM. accept()
  // reverses this.
  hour_->setValue(hour24 % 12 == 0 ? 12 : hour24 % 12);
  minute_->setObjectName(QStringLiteral("minuteField"));
  minute_->setRange(0, 59);
  minute_->setValue(initial.toLocal().minute());
  minute_->setDisplayIntegerBase(10);
  period_->setObjectName(QStringLiteral("periodField"));
  period_->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
  period_->setCurrentIndex(hour24 >= 12 ? 1 : 0);
  timeRow->addWidget(hour_);
  timeRow->addWidget(new QLabel(QStringLiteral(":")));
  timeRow->addWidget(minute_);
  timeRow->addWidget(period_);
  steps_->addWidget(timeStep);
  layout->addWidget(steps_);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  ok_->setObjectName(QStringLiteral("primaryButton"));
  ok_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(ok_, &QPushButton::clicked, this, &DateTimePickerDialog::accept);
  connect(calendar_, &QCalendarWidget::activated, this, &DateTimePickerDialog::accept);
  calendar_->setFocus();
  // A card is not on screen yet when it is built; the focus is given again once it is.
  QTimer::singleShot(0, calendar_, [calendar = calendar_] { calendar->setFocus(); });
}

// The pages are told apart by the order in which the constructor adds them: calendar 0, time 1.
bool DateTimePickerDialog::showsTime() const { return steps_->currentIndex() == 1; }

void DateTimePickerDialog::accept() {
  if (mode_ == Mode::dateOnly) {
    const QDate day = calendar_->selectedDate();
    // With no time given, the value is the start of the chosen day in local time.
    const DateTime picked = DateTime::local(day.year(), day.month(), day.day());
    closeDialogRoute(this, QVariant::fromValue(picked.microsecondsSinceEpoch()));
    return;
  }
  // The first accept only turns the page; the chosen day stays in the calendar and is read again
  // on the second.
  if (!showsTime()) {
    steps_->setCurrentIndex(1);
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle"))) {
      title->setText(tr("Select Time"));
    }
    hour_->setFocus();
    hour_->selectAll();
    return;
  }
  const QDate day = calendar_->selectedDate();
  // The remainder makes 12 count as 0 before the half-day is added: 12 AM gives 0, 12 PM gives 12
  // and 1 PM gives 13.
  const int hour = hour_->value() % 12 + (period_->currentIndex() == 1 ? 12 : 0);
  const DateTime picked =
      DateTime::local(day.year(), day.month(), day.day(), hour, minute_->value());
  closeDialogRoute(this, QVariant::fromValue(picked.microsecondsSinceEpoch()));
}

// Handles the keys that the focused field has not used up itself.
void DateTimePickerDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    closeDialogRoute(this);
    return;
  }
  QWidget::keyPressEvent(event);
}

QCoro::Task<std::optional<DateTime>> pickDateTime(QWidget* context, DateTime initial, QDate today) {
  const QVariant picked =
      co_await showDialogRoute(context, new DateTimePickerDialog(initial, today));
  if (!picked.isValid()) co_return std::nullopt;
  co_return DateTime::fromMicrosSinceEpoch(picked.toLongLong());
}

// A new range can move the calendar's selection, so the selected day is set again afterwards. It
// holds only if it lies within the new range.
void DateTimePickerDialog::setDateRange(const QDate& first, const QDate& last) {
  const QDate selected = calendar_->selectedDate();
  calendar_->setDateRange(first, last);
  calendar_->setSelectedDate(selected);
}

QCoro::Task<std::optional<DateTime>> pickDateTimeBetween(QWidget* context, DateTime initial,
                                                         QDate first, QDate last) {
  const QDate initialDay = initial.toLocal().date();
  // An invalid QDate sorts before any valid one, so without this check std::min would make it the
  // start of the range. With a valid day, a range from 1 March and an initial day of 20 February
  // starts on 20 February.
  if (initialDay.isValid()) {
    first = std::min(first, initialDay);
    last = std::max(last, initialDay);
  }
  // The current date serves only for the constructor's own range, which the next line replaces.
  auto* dialog = new DateTimePickerDialog(initial, QDate::currentDate());
  dialog->setDateRange(first, last);
  const QVariant picked = co_await showDialogRoute(context, dialog);
  if (!picked.isValid()) co_return std::nullopt;
  co_return DateTime::fromMicrosSinceEpoch(picked.toLongLong());
}

// In dateOnly mode the first accept closes the card, so the time page is never reached.
QCoro::Task<std::optional<DateTime>> pickDate(QWidget* context, DateTime initial, int yearsBack,
                                              QDate today) {
  const QVariant picked = co_await showDialogRoute(
      context, new DateTimePickerDialog(initial, today, nullptr,
                                        DateTimePickerDialog::Mode::dateOnly, yearsBack));
  if (!picked.isValid()) co_return std::nullopt;
  co_return DateTime::fromMicrosSinceEpoch(picked.toLongLong());
}
