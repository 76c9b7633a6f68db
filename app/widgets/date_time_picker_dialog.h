#pragma once
// Picks a day, then a time of day in 12-hour form; the sale and payment dates use it.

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
  DateTimePickerDialog(const DateTime& initial, const QDate& today, QWidget* parent = nullptr);

  QCalendarWidget* calendar() const { return calendar_; }
  QSpinBox* hourField() const { return hour_; }
  QSpinBox* minuteField() const { return minute_; }
  QComboBox* periodField() const { return period_; }
  bool showsTime() const;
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
};

// The picked day at the picked hour and minute (seconds 0, local time), or none when either
// step was cancelled.
QCoro::Task<std::optional<DateTime>> pickDateTime(QWidget* context, DateTime initial,
                                                  QDate today = QDate::currentDate());
