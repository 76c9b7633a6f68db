#pragma once
// "Select Month": a year with arrows and the twelve months as tiles, from January two years
// back to the current month.

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QWidget>
#include <optional>

#include "viewmodels/salary_month_view.h"

class QLabel;
class QPushButton;
class QToolButton;

class MonthPickerDialog : public QWidget {
  Q_OBJECT

 public:
  MonthPickerDialog(const QDate& initial, const QDate& today, QWidget* parent = nullptr);
  // The 1st of the chosen month; none when cancelled.
  static QCoro::Task<std::optional<QDate>> pick(QWidget* context, QDate initial, QDate today);

  const MonthPickerRules& rules() const { return rules_; }
  QPushButton* tile(int month) const { return tiles_.value(month - 1); }
  QToolButton* previousYearButton() const { return previous_; }
  QToolButton* nextYearButton() const { return next_; }
  QPushButton* selectButton() const { return select_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();

  MonthPickerRules rules_;
  QLabel* year_;
  QToolButton* previous_;
  QToolButton* next_;
  QList<QPushButton*> tiles_;
  QPushButton* select_;
};
