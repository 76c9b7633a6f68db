/*
 * Asks for a month with twelve tiles below a year row. The choice and its limits live in rules_: a
 * click changes rules_ first, then refresh() writes its state back to the widgets. Select closes
 * the route with the result of rules_, Cancel and Escape with an invalid value, and pick() turns
 * that answer into an optional date.
 */
#include "pages/staff/month_picker_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/employee/staff_calendar.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"

MonthPickerDialog::MonthPickerDialog(const QDate& initial, const QDate& today, QWidget* parent)
    : QWidget(parent), rules_(initial, today) {
  setObjectName(QStringLiteral("monthPickerDialog"));
  QVBoxLayout* layout = DialogCard::build(this, tr("Select Month"), 360);
  QWidget* frame = layout->parentWidget();
  auto* yearRow = new QHBoxLayout;
  previous_ = new QToolButton(frame);
  previous_->setObjectName(QStringLiteral("previousYearButton"));
  previous_->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  next_ = new QToolButton(frame);
  next_->setObjectName(QStringLiteral("nextYearButton"));
  next_->setIcon(AppIcons::themed(QStringLiteral("go-next")));
  year_ = new QLabel(frame);
  year_->setObjectName(QStringLiteral("pickerYear"));
  year_->setAlignment(Qt::AlignCenter);
  year_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
  yearRow->addWidget(previous_);
  yearRow->addWidget(year_, 1);
  yearRow->addWidget(next_);
  layout->addLayout(yearRow);
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  for (int month = 1; month <= 12; ++month) {
    auto* tile = new QPushButton(StaffCalendar::monthNameShort(month), frame);
    tile->setObjectName(QStringLiteral("monthTile"));
    tile->setCheckable(true);
    tile->setMinimumHeight(36);
    tile->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #E0E0E0; border-radius: 8px; background: white; }"
        " QPushButton:checked { background: #1E90FF; color: white; border-color: #1E90FF; }"
        " QPushButton:disabled { color: #BDBDBD; background: #F5F5F5; }"));
    // A checkable button toggles itself on a click, so clicking the chosen month would clear its
    // mark; the refresh sets it again from rules_.
    connect(tile, &QPushButton::clicked, this, [this, month] {
      rules_.select(month);
      refresh();
    });
    // Four tiles to a row: month 6 gives 5 / 4 = 1 and 5 % 4 = 1, the second tile of the second
    // row.
    grid->addWidget(tile, (month - 1) / 4, (month - 1) % 4);
    tiles_.append(tile);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"), frame);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  select_ = new QPushButton(tr("Select"), frame);
  select_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(select_);
  layout->addLayout(buttons);
  connect(previous_, &QToolButton::clicked, this, [this] {
    rules_.previousYear();
    refresh();
  });
  connect(next_, &QToolButton::clicked, this, [this] {
    rules_.nextYear();
    refresh();
  });
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this, QVariant()); });
  connect(select_, &QPushButton::clicked, this,
          [this] { closeDialogRoute(this, rules_.result()); });
  // Needs all twelve tiles in tiles_, so it runs after the loop.
  refresh();
  // The card is not on screen yet; the focus is given once it is.
  QTimer::singleShot(0, select_, [select = select_] { select->setFocus(); });
}

// Can be called from the click handlers without looping, because setChecked() does not emit
// clicked().
void MonthPickerDialog::refresh() {
  year_->setText(QString::number(rules_.year()));
  previous_->setEnabled(rules_.canPreviousYear());
  next_->setEnabled(rules_.canNextYear());
  for (int month = 1; month <= 12; ++month) {
    QPushButton* tile = tiles_[month - 1];
    tile->setEnabled(!rules_.isDisabled(month));
    tile->setChecked(month == rules_.month());
  }
}

void MonthPickerDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    closeDialogRoute(this, QVariant());
    return;
  }
  QWidget::keyPressEvent(event);
}

// The dates are taken by value, as the coroutine stays suspended while the dialog is open and
// references could dangle.
QCoro::Task<std::optional<QDate>> MonthPickerDialog::pick(QWidget* context, QDate initial,
                                                          QDate today) {
  const QVariant answer = co_await showDialogRoute(context, new MonthPickerDialog(initial, today));
  // A cancelled dialog and an answer that holds no valid date both come back as no choice.
  if (!answer.isValid() || !answer.toDate().isValid()) co_return std::nullopt;
  co_return answer.toDate();
}
