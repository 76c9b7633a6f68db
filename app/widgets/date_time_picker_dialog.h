#pragma once
// Picks a day, then (unless only the day is asked for) a time of day in 12-hour form.

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QWidget>
#include <optional>

#include "core/date_time.h"

class QCalendarWidget;
class QComboBox;
class QPushButton;
class QSpinBox;
class QStackedWidget;

class DateTimePickerDialog : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { dateTime, dateOnly };
  DateTimePickerDialog(const DateTime& initial, const QDate& today, QWidget* parent = nullptr,
                       Mode mode = Mode::dateTime, int yearsBack = 1);

  QCalendarWidget* calendar() const { return calendar_; }
  QSpinBox* hourField() const { return hour_; }
  QSpinBox* minuteField() const { return minute_; }
  QComboBox* periodField() const { return period_; }
  bool showsTime() const;
  // Offers exactly these days (the caller has widened them to take in the initial day).
  void setDateRange(const QDate& first, const QDate& last);
  // Moves from the day to the time, then closes with the chosen local date-time.
  void accept();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStackedWidget* steps_;
  QCalendarWidget* calendar_;
  QSpinBox* hour_;
  QSpinBox* minute_;
  QComboBox* period_;
  QPushButton* ok_;
  Mode mode_;
};

// The picked day at the picked hour and minute (seconds 0, local time), or none when either
// step was cancelled.
QCoro::Task<std::optional<DateTime>> pickDateTime(QWidget* context, DateTime initial,
                                                  QDate today = QDate::currentDate());

// As pickDateTime, offering the days from `first` to `last`, widened to take in `initial`.
QCoro::Task<std::optional<DateTime>> pickDateTimeBetween(QWidget* context, DateTime initial,
                                                         QDate first, QDate last);

// The picked day at local midnight, or none when cancelled. The calendar offers 1 January
// `yearsBack` years ago to 1 January next year, widened to take in `initial`.
QCoro::Task<std::optional<DateTime>> pickDate(QWidget* context, DateTime initial, int yearsBack,
                                              QDate today = QDate::currentDate());
