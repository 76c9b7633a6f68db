/*
 * Shows one employee's month as profile, salary card, attendance counts, calendar and past salary
 * months, in one or two columns depending on the width. rebuild() is the full refresh: it rereads
 * the employee, drops the old body, builds a new one, fills it through showMonth() and puts it
 * into the host. It runs on first show, on a change of width class, employees or permissions, on
 * F5 and after midnight. Changing the month normally calls only showMonth(), which refills the
 * existing widgets. The widget pointers into the body are valid only between buildBody() and the
 * next dropBody().
 */
#include "pages/staff/employee_attendance_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "models/employee/staff_calendar.h"
#include "pages/staff/attendance_day_flow.h"
#include "pages/staff/month_picker_dialog.h"
#include "pages/staff/past_salary_months.h"
#include "pages/staff/salary_actions.h"
#include "pages/staff/staff_messages.h"
#include "state/app_state.h"
#include "viewmodels/salary_month_view.h"
#include "viewmodels/staff_texts.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/attendance_calendar.h"
#include "widgets/breakpoints.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/salary_summary_card.h"

namespace {
// Read when asked, not stored. Widgets built from the answer stay correct because a permission
// change queues a rebuild.
bool hasPermission(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}

QString monthYear(const QDate& date) {
  return StaffCalendar::monthName(date.month()) + QLatin1Char(' ') + QString::number(date.year());
}

QLabel* plain(const QString& text, const QString& style = {}) {
  auto* label = new QLabel(text);
  // Employee names and phone numbers are typed text; plain format keeps markup-like characters in
  // them from being rendered.
  label->setTextFormat(Qt::PlainText);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

QScrollArea* scroller(QWidget* content) {
  auto* area = new QScrollArea;
  // The content follows the viewport's width and scrolls only when it does not fit. setWidget
  // hands ownership of the content to the area.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  return area;
}

QVBoxLayout* cardColumn(QWidget* owner) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);
  return layout;
}

QFrame* card(const char* name) {
  auto* frame = new QFrame;
  frame->setObjectName(QString::fromLatin1(name));
  // Selecting by object name keeps the border and background on the frame itself; a bare rule
  // would be inherited by the labels inside. The name must therefore be usable as a style sheet
  // id.
  frame->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E0E0E0;"
                                      " border-radius: 12px; }")
                           .arg(QString::fromLatin1(name)));
  return frame;
}
}  // namespace

// Sets up only the lasting parts: scaffold, actions, signals and timer. The body waits for
// showEvent, so body_ stays null until then.
EmployeeAttendancePage::EmployeeAttendancePage(const Employee& employee, QWidget* parent)
    : QWidget(parent),
      employee_(employee),
      host_(new QWidget),
      menuButton_(new QToolButton),
      midnight_(new QTimer(this)) {
  setObjectName(QStringLiteral("employeeAttendancePage"));
  const QDate now = today();
  // Always the first day of a month, so that two selections can be compared as plain dates.
  selected_ = QDate(now.year(), now.month(), 1);
  auto* hostLayout = new QHBoxLayout(host_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  QHBoxLayout* actions = PageScaffold::wrap(this, employee_.name, host_);
  title_ = PageScaffold::title(this);
  auto* picker = new QToolButton;
  picker->setObjectName(QStringLiteral("monthPickerButton"));
  picker->setIcon(AppIcons::themed(QStringLiteral("x-office-calendar")));
  picker->setToolTip(tr("Select Month"));
  picker->setAutoRaise(true);
  menuButton_->setObjectName(QStringLiteral("pageMenuButton"));
  menuButton_->setIcon(AppIcons::themed(QStringLiteral("view-more-symbolic")));
  menuButton_->setToolTip(tr("More"));
  menuButton_->setAutoRaise(true);
  actions->addWidget(picker);
  actions->addWidget(menuButton_);
  connect(picker, &QToolButton::clicked, this, &EmployeeAttendancePage::showMonthPicker);
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    // Made afresh at each click, so its entries match the month, the permissions and the employee
    // at that moment.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("attendancePageMenu"));
    // Without this each click would leave another closed menu behind as a child of the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& value : menuItems()) {
      // Every value other than "edit" is labelled Close Month, so a new menu value needs a case
      // here as well as in runMenuItem.
      const bool edit = value == QLatin1String("edit");
      menu->addAction(AppIcons::themed(edit ? QStringLiteral("document-edit")
                                            : QStringLiteral("changes-prevent")),
                      edit ? tr("Edit Employee") : tr("Close Month"), this,
                      [this, value] { runMenuItem(value); });
    }
    menu->popup(menuButton_->mapToGlobal(menuButton_->rect().bottomLeft()));
  });
  AppState& app = AppState::instance();
  // Queued, not direct: several changes in a row end in one rebuild, and the body is not replaced
  // while the sender is still signalling.
  connect(&app.employeesVersion, &VersionCounter::changed, this,
          &EmployeeAttendancePage::queueRebuild);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &EmployeeAttendancePage::queueRebuild);
  // F5 stands in for pulling the page down: it reads everything again.
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 works only while the focus is inside this page, so it does not set off a page elsewhere in
  // the same window.
  f5->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, this, &EmployeeAttendancePage::rebuild);
  // Fires once; rebuild() arms it again for the following midnight.
  midnight_->setSingleShot(true);
  connect(midnight_, &QTimer::timeout, this, &EmployeeAttendancePage::rebuild);
}

// Later shows keep the body that is already there. With a rebuild queued, that one does the
// building.
void EmployeeAttendancePage::showEvent(QShowEvent* event) {
  // Built once shown, inside the window whose width picks the layout: built at once, a page
  // made for a wide window would be built narrow first and then again.
  if (!body_ && !rebuildQueued_) rebuild();
  QWidget::showEvent(event);
}

void EmployeeAttendancePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The two layouts are different widget trees: build again only when the class changes.
  if (body_ && Breakpoints::isDesktop(this) != desktop_) queueRebuild();
}

// Uses the application's clock in local time, the same source that scheduleMidnight counts from,
// so the date and the timer agree.
QDate EmployeeAttendancePage::today() const { return AppState::instance().now().toLocal().date(); }

QString EmployeeAttendancePage::monthTitle() const { return monthYear(selected_); }

// Only the current month gets a live figure computed from its attendance so far; for other months
// live stays empty. shownMonth receives both this and the stored month and settles which is shown,
// if either.
std::optional<EmployeeSalaryMonth> EmployeeAttendancePage::shownSalaryMonth() const {
  AppState& app = AppState::instance();
  const QDate now = today();
  const int year = selected_.year();
  const int month = selected_.month();
  std::optional<EmployeeSalaryMonth> live;
  if (SalaryMonthView::isCurrentMonth(year, month, now)) {
    live = SalaryMonthView::liveMonth(employee_, now,
                                      app.getAttendanceForMonth(employee_.employeeId, year, month));
  }
  return SalaryMonthView::shownMonth(year, month, now,
                                     app.getSalaryMonth(employee_.employeeId, year, month), live);
}

QList<EmployeeSalaryMonth> EmployeeAttendancePage::pastSalaryMonths() const {
  return SalaryMonthView::pastMonths(
      AppState::instance().getSalaryMonthsForEmployee(employee_.employeeId), today());
}

// Closing a month depends on the selected month, on whether a salary month is shown for it and on
// the join date, so the result can change with each month step.
QStringList EmployeeAttendancePage::menuItems() const {
  const bool closeOffered = SalaryMonthView::offersCloseMonth(selected_.year(), selected_.month(),
                                                              shownSalaryMonth().has_value(),
                                                              employee_.joinDate.toLocal().date());
  return SalaryMonthView::menuItems(hasPermission("employees.update"),
                                    hasPermission("salary.process"), closeOffered);
}

// The values are the ids that SalaryMonthView::menuItems hands out; an unknown one does nothing.
void EmployeeAttendancePage::runMenuItem(const QString& value) {
  if (value == QLatin1String("edit")) editEmployee();
  if (value == QLatin1String("close_month")) confirmCloseSalaryMonth(this);
}

void EmployeeAttendancePage::previousMonth() {
  setSelectedMonth(SalaryMonthView::previousMonth(selected_));
}

void EmployeeAttendancePage::nextMonth() {
  setSelectedMonth(SalaryMonthView::nextMonth(selected_, today()));
}

// Takes any day of a month and cuts it to the first: March 17 becomes March 1. Choosing the month
// already shown returns early and touches nothing.
void EmployeeAttendancePage::setSelectedMonth(const QDate& firstOfMonth) {
  const QDate first(firstOfMonth.year(), firstOfMonth.month(), 1);
  if (first == selected_) return;
  selected_ = first;
  // The rest of the page does not depend on the month; a queued rebuild refreshes it all.
  if (body_ && !rebuildQueued_) {
    showMonth();
  } else {
    rebuild();
  }
}

void EmployeeAttendancePage::showMonthPicker() {
  QPointer<EmployeeAttendancePage> self(this);
  // The lambda is a coroutine and captures nothing. Its closure is gone once this statement ends,
  // while parameters are kept in the coroutine's frame, so the page is passed as an argument.
  detached([](QPointer<EmployeeAttendancePage> self) -> QCoro::Task<> {
    const std::optional<QDate> chosen =
        co_await MonthPickerDialog::pick(self, self->selected_, self->today());
    // The page may have closed while the picker was open, and a cancelled picker gives no date.
    if (self && chosen) self->setSelectedMonth(*chosen);
  }(self));
}

void EmployeeAttendancePage::editEmployee() {
  // Checked here too, since the right may have been withdrawn while the menu was open.
  if (!hasPermission("employees.update")) return;
  QPointer<EmployeeAttendancePage> self(this);
  detached([](QPointer<EmployeeAttendancePage> self, Employee employee) -> QCoro::Task<> {
    // Named, not a temporary of the awaited call: the compiler destroys such a closure twice.
    AddEmployeeDialog::SaveFn save =
        [self, employee](const QString& name, const std::optional<QString>& phone, double salary) {
          // Starts from the copy taken when the dialog opened, so fields the dialog does not pass
          // keep their values from that copy.
          Employee edited = employee.copyWith(name, phone, salary);
          // No phone from the dialog means the number was removed; the reset clears it whatever
          // copyWith does with a missing value.
          if (!phone) edited.phone.reset();
          AppState::instance().updateEmployee(edited);
          // The employee is already stored at this point; only the message needs the page to be
          // alive.
          if (self) showStaffMessage(self, tr("Employee updated"));
        };
    const std::optional<Employee> shown = employee;
    co_await AddEmployeeDialog::open(self, shown, std::move(save));
  }(self, employee_));
}

// Searches the current body only. A replaced body can still be waiting for deletion under the
// host, and its list must not be found.
PastSalaryMonthsList* EmployeeAttendancePage::pastMonthsList() const {
  return body_ ? body_->findChild<PastSalaryMonthsList*>() : nullptr;
}

void EmployeeAttendancePage::setBusy(bool busy) {
  // Remembered as well as passed on, because the salary card may be created or replaced while the
  // page is busy; showSalaryCard applies the flag again.
  busy_ = busy;
  if (salaryCard_) salaryCard_->setBusy(busy);
}

// Three changes within one event give one rebuild, run when control returns to the event loop. The
// timer is bound to the page and is dropped with it.
void EmployeeAttendancePage::queueRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change that arrives during it can queue another.
    rebuildQueued_ = false;
    rebuild();
  });
}

void EmployeeAttendancePage::closeSelf() {
  // Each rebuild attempted after a deletion queues a close, so the flag lets only the first one
  // pop the route.
  if (closed_) return;
  closed_ = true;
  if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
}

void EmployeeAttendancePage::rebuild() {
  // For a missing or inactive employee the rebuild stops before touching the body, which stays up
  // until the queued close runs.
  if (!followEmployee()) return;
  // Focus, day and month must be read before dropBody() clears the calendar pointer.
  const bool calendarFocused = calendar_ && calendar_->hasFocus();
  const int selectedDay = calendar_ ? calendar_->selectedDay() : 0;
  // Without a calendar this is an invalid date, which never equals selected_, so no day is
  // restored.
  const QDate shownMonth = calendar_ ? QDate(calendar_->year(), calendar_->month(), 1) : QDate();
  dropBody();
  desktop_ = Breakpoints::isDesktop(this);
  buildBody();
  // Needs the widgets from buildBody(), and comes before placeBody() so the body is already filled
  // when it becomes visible.
  showMonth();
  placeBody();
  // The marked day returns only if the month is the same. A calendar on March 31 that is rebuilt
  // for April gets no selection, as that day does not exist there.
  if (calendar_ && shownMonth == selected_ && selectedDay > 0) {
    calendar_->setSelectedDay(selectedDay);
  }
  // Comes after placeBody(), once the new calendar is part of the window and can hold the focus.
  if (calendar_ && calendarFocused) calendar_->setFocus();
  scheduleMidnight();
}

bool EmployeeAttendancePage::followEmployee() {
  // The page follows its employee: a rename shows at once, a deletion closes the page.
  const std::optional<Employee> current =
      AppState::instance().getEmployeeById(employee_.employeeId);
  if (!current || !current->isActive) {
    // Closing is put off to the event loop because this can run inside showEvent or another
    // handler of the page itself.
    QTimer::singleShot(0, this, &EmployeeAttendancePage::closeSelf);
    return false;
  }
  // The page works on its own copy, so this line is what brings changed names, salaries and join
  // dates into the new body.
  employee_ = *current;
  if (title_) title_->setFullText(employee_.name);
  return true;
}

void EmployeeAttendancePage::dropBody() {
  if (body_) {
    // The old body may hold the widget whose event is running: hide it and let it go later.
    body_->hide();
    body_->deleteLater();
  }
  // These point into the body being dropped. A null salaryCard_ also makes showSalaryCard create a
  // new card in the new slot instead of updating the old one. The other body pointers are
  // overwritten by buildBody.
  calendar_ = nullptr;
  salaryCard_ = nullptr;
  statCounts_.clear();
}

void EmployeeAttendancePage::buildBody() {
  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("attendanceBody"));
  body_->setMaximumWidth(1600);
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(0, 0, 0, 0);
  // The salary card comes and goes with the month inside a slot of its own.
  salarySlot_ = new QWidget;
  salarySlot_->setObjectName(QStringLiteral("salaryCardSlot"));
  auto* slotLayout = new QVBoxLayout(salarySlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  if (desktop_) {
    placeTwoColumns(row);
  } else {
    placeOneColumn(row);
  }
}

// Each column scrolls by itself: the left one keeps a fixed 400 pixels and the right one takes
// what remains.
void EmployeeAttendancePage::placeTwoColumns(QHBoxLayout* row) {
  auto* left = new QWidget;
  QVBoxLayout* leftColumn = cardColumn(left);
  leftColumn->addWidget(buildProfileHeader(false));
  leftColumn->addWidget(buildMonthNavigation());
  leftColumn->addWidget(salarySlot_);
  leftColumn->addWidget(buildStatistics(false));
  leftColumn->addStretch(1);
  auto* right = new QWidget;
  QVBoxLayout* rightColumn = cardColumn(right);
  rightColumn->addWidget(buildCalendarCard());
  rightColumn->addWidget(buildPastMonths());
  rightColumn->addStretch(1);
  auto* leftArea = scroller(left);
  leftArea->setFixedWidth(400);
  row->addWidget(leftArea);
  row->addWidget(scroller(right), 1);
}

// One scroll area holds everything, with the salary card and counts above the calendar and the
// compact sizes for the header and counts.
void EmployeeAttendancePage::placeOneColumn(QHBoxLayout* row) {
  const bool compact = !desktop_;
  auto* content = new QWidget;
  QVBoxLayout* list = cardColumn(content);
  list->addWidget(buildProfileHeader(compact));
  list->addWidget(buildMonthNavigation());
  list->addWidget(salarySlot_);
  list->addWidget(buildStatistics(compact));
  list->addWidget(buildCalendarCard());
  list->addWidget(buildPastMonths());
  list->addStretch(1);
  row->addWidget(scroller(content), 1);
}

void EmployeeAttendancePage::placeBody() {
  // The cast relies on the constructor giving the host a QHBoxLayout. Adding the body also makes
  // it a child of the host, which then owns it.
  auto* hostLayout = static_cast<QHBoxLayout*>(host_->layout());
  hostLayout->addWidget(body_, 1);
  body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Shown now, not on the layout's queued show: the page may be painting this very moment.
  if (host_->isVisible()) body_->show();
}

// Fills the widgets that buildBody() made for the selected month without creating the tree again;
// only the salary card may be added.
void EmployeeAttendancePage::showMonth() {
  const int year = selected_.year();
  const int month = selected_.month();
  const QList<AttendanceRecord> records =
      AppState::instance().getAttendanceForMonth(employee_.employeeId, year, month);
  monthLabel_->setText(monthTitle());
  const std::optional<EmployeeSalaryMonth> salary = showSalaryCard();
  // With a salary month shown the summary gives its counts, unmarked past weekdays among the
  // absences, so the card and the summary never disagree; without one, the marked days.
  QHash<QString, qint64> counts;
  // The keys must match the status values that buildStatistics used for its labels, because the
  // counts are looked up by them.
  if (salary) {
    counts.insert(QStringLiteral("present"), salary->totalPresentDays);
    counts.insert(QStringLiteral("absent"), salary->totalAbsentDays);
    counts.insert(QStringLiteral("half_day"), salary->totalHalfDays);
    counts.insert(QStringLiteral("leave"), salary->totalLeaveDays);
  } else {
    // A missing key starts at zero, so two "present" records and one "leave" give 2 and 1.
    for (const AttendanceRecord& record : records) ++counts[record.status];
  }
  // Goes over the labels, not the counts: a status without records shows 0, and one without a
  // label is passed over.
  for (auto count = statCounts_.cbegin(); count != statCounts_.cend(); ++count) {
    count.value()->setText(QString::number(counts.value(count.key())));
  }
  calendar_->setMonth(year, month, records, today(), employee_.joinDate.toLocal().date(), true);
  // The entries depend on the month, so this is decided at each month change; an empty menu hides
  // its button rather than opening blank.
  menuButton_->setVisible(!menuItems().isEmpty());
}

// Arms the timer for the start of the next local day, when "today" and perhaps the current month
// change and the page must be built again.
void EmployeeAttendancePage::scheduleMidnight() {
  const DateTime now = AppState::instance().now().toLocal();
  const QDate tomorrow = now.date().addDays(1);
  const qint64 micros =
      DateTime::local(tomorrow.year(), tomorrow.month(), tomorrow.day()).microsecondsSinceEpoch() -
      now.microsecondsSinceEpoch();
  // The extra 50 ms puts the timeout just past midnight: with 10,000 microseconds left it is 10 +
  // 50 = 60 ms. The upper bound is 24 hours; on a 25-hour day the timer can fire early, and the
  // rebuild then arms it for the rest.
  midnight_->start(static_cast<int>(std::clamp<qint64>(micros / 1000 + 50, 50, 86'400'000)));
}

QWidget* EmployeeAttendancePage::buildProfileHeader(bool compact) {
  QFrame* frame = card("profileHeader");
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, compact ? 12 : 20, 16, compact ? 12 : 20);
  column->setSpacing(compact ? 4 : 6);
  const int size = compact ? 56 : 80;
  auto* initials = plain(employee_.initials());
  initials->setObjectName(QStringLiteral("profileInitials"));
  initials->setAlignment(Qt::AlignCenter);
  initials->setFixedSize(size, size);
  initials->setStyleSheet(
      QStringLiteral("background: rgba(30,144,255,26); color: #1E90FF;"
                     " border-radius: %1px; font-size: %2px; font-weight: bold;")
          .arg(size / 2)
          .arg(compact ? 20 : 28));
  column->addWidget(initials, 0, Qt::AlignHCenter);
  // A long name is cut with "…" on its line rather than widening the page.
  auto* name = new ElidedLabel(employee_.name);
  name->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold;").arg(compact ? 18 : 22));
  name->setAlignment(Qt::AlignCenter);
  name->setObjectName(QStringLiteral("profileName"));
  column->addWidget(name);
  // A phone that is absent or empty leaves the line out instead of showing a bare symbol.
  if (employee_.phone && !employee_.phone->isEmpty()) {
    auto* phone = plain(QStringLiteral("☎ ") + *employee_.phone, QStringLiteral("color: #616161;"));
    phone->setObjectName(QStringLiteral("profilePhone"));
    column->addWidget(phone, 0, Qt::AlignHCenter);
  }
  auto* salary = plain(StaffTexts::wholeAmount(employee_.monthlySalary) + tr(" / month"),
                       QStringLiteral("color: #616161;"));
  salary->setObjectName(QStringLiteral("profileSalary"));
  column->addWidget(salary, 0, Qt::AlignHCenter);
  // Converted to local time first, so the day shown is the same one the calendar and the menu work
  // with.
  const QDate joined = employee_.joinDate.toLocal().date();
  auto* join = plain(tr("Joined: ") + StaffCalendar::monthNameShort(joined.month()) +
                         QLatin1Char(' ') + QString::number(joined.day()) + QStringLiteral(", ") +
                         QString::number(joined.year()),
                     QStringLiteral("color: #757575; font-size: 12px;"));
  join->setObjectName(QStringLiteral("profileJoined"));
  column->addWidget(join, 0, Qt::AlignHCenter);
  return frame;
}

QWidget* EmployeeAttendancePage::buildMonthNavigation() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* previous = new QToolButton;
  previous->setObjectName(QStringLiteral("previousMonthButton"));
  previous->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  previous->setToolTip(tr("Previous month"));
  auto* next = new QToolButton;
  next->setObjectName(QStringLiteral("nextMonthButton"));
  next->setIcon(AppIcons::themed(QStringLiteral("go-next")));
  next->setToolTip(tr("Next month"));
  // Kept as a member because showMonth() rewrites it at each month change, while the two buttons
  // stay as they are.
  monthLabel_ = plain(monthTitle(), QStringLiteral("font-size: 16px; font-weight: bold;"));
  monthLabel_->setObjectName(QStringLiteral("monthLabel"));
  monthLabel_->setAlignment(Qt::AlignCenter);
  line->addWidget(previous);
  line->addWidget(monthLabel_, 1);
  line->addWidget(next);
  connect(previous, &QToolButton::clicked, this, &EmployeeAttendancePage::previousMonth);
  connect(next, &QToolButton::clicked, this, &EmployeeAttendancePage::nextMonth);
  return row;
}

// Updates or creates the card and returns the month it shows, so showMonth() takes its counts from
// the very same figures.
std::optional<EmployeeSalaryMonth> EmployeeAttendancePage::showSalaryCard() {
  std::optional<EmployeeSalaryMonth> month;
  try {
    month = shownSalaryMonth();
  } catch (const std::exception&) {
    month.reset();  // a month that cannot be counted shows no card
  }
  salaryShown_ = month.has_value();
  // Without a month the slot is only hidden. The card stays in it and is reused when a month with
  // salary is selected.
  salarySlot_->setVisible(salaryShown_);
  if (!month) return month;
  // The card's callbacks read these members when clicked, not when connected. A card created for
  // March and later set to April therefore pays April without being wired again.
  cardYear_ = static_cast<int>(month->year);
  cardMonth_ = static_cast<int>(month->month);
  const bool ended = SalaryMonthView::isMonthEnded(selected_.year(), selected_.month(), today());
  const bool mayPay = hasPermission("salary.process");
  if (salaryCard_) {
    // Reusing the card keeps its callbacks and its place in the slot; only a new body needs a new
    // one.
    salaryCard_->setMonth(*month, ended, mayPay);
  } else {
    salaryCard_ = new SalarySummaryCard(*month, ended, mayPay);
    salaryCard_->onPay = [this] { payFullSalary(this, cardYear_, cardMonth_); };
    salaryCard_->onPayRemaining = [this] { payRemainingSalary(this, cardYear_, cardMonth_); };
    salaryCard_->onReversePayment = [this] { confirmReversePayment(this, cardYear_, cardMonth_); };
    salarySlot_->layout()->addWidget(salaryCard_);
  }
  // A new card knows nothing of a flow already running, so the flag is applied on both paths.
  salaryCard_->setBusy(busy_);
  return month;
}

// Builds one labelled count per status and registers it in statCounts_ under that status. The
// zeros are placeholders until showMonth() writes the real numbers.
QWidget* EmployeeAttendancePage::buildStatistics(bool compact) {
  QFrame* frame = card("attendanceStatistics");
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 12, 16, 12);
  column->addWidget(plain(tr("Attendance Summary"), QStringLiteral("font-weight: bold;")));
  auto* row = new QHBoxLayout;
  const int size = compact ? 40 : 52;
  for (const QString& status : StaffTexts::attendanceStatuses()) {
    auto* item = new QWidget;
    auto* itemColumn = new QVBoxLayout(item);
    itemColumn->setContentsMargins(0, 0, 0, 0);
    QColor colour = StaffTexts::attendanceColour(status);
    QColor tinted = colour;
    tinted.setAlphaF(0.12);
    auto* count = plain(QStringLiteral("0"));
    count->setObjectName(QStringLiteral("statCount:") + status);
    statCounts_.insert(status, count);
    count->setAlignment(Qt::AlignCenter);
    count->setFixedSize(size, size);
    // HexArgb keeps the transparency in the colour name; the default form would drop it and paint
    // the tile in the full status colour.
    count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;"
                                        " font-size: %3px; font-weight: bold;")
                             .arg(tinted.name(QColor::HexArgb), colour.name())
                             .arg(compact ? 16 : 20));
    auto* label = plain(StaffTexts::attendanceLabel(status),
                        QStringLiteral("font-size: 11px; color: #757575;"));
    label->setAlignment(Qt::AlignCenter);
    itemColumn->addWidget(count, 0, Qt::AlignHCenter);
    itemColumn->addWidget(label);
    row->addWidget(item, 1);
  }
  column->addLayout(row);
  return frame;
}

QWidget* EmployeeAttendancePage::buildCalendarCard() {
  QFrame* frame = card("calendarCard");
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 16, 16, 12);
  calendar_ = new AttendanceCalendar;
  // Without the right the calendar gets no tap handler at all. A change of permissions rebuilds
  // the body, which decides this anew.
  if (hasPermission("attendance.mark")) {
    calendar_->onDateTapped = [this](const QDate& day) { startDayFlow(this, day); };
  }
  // A negative step goes one month back and any other goes forward, through the same methods as
  // the arrow buttons.
  calendar_->onMonthStep = [this](int step) { step < 0 ? previousMonth() : nextMonth(); };
  // Square cells grow with the width; past this the calendar stops growing and stays centred.
  calendar_->setMaximumWidth(560);
  // Stretches of 1, 100 and 1 give the calendar nearly the whole width until it reaches its
  // maximum. In a row 700 pixels wide it stops at 560 and each side gets about 70.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(calendar_, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addWidget(new CalendarLegend, 0, Qt::AlignHCenter);
  return frame;
}

// Filled once per body from the stored months, with the right to process salaries as it stands at
// that time; both are read again at the next rebuild.
QWidget* EmployeeAttendancePage::buildPastMonths() {
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(
      plain(tr("Past Salary Months"), QStringLiteral("font-size: 16px; font-weight: bold;")));
  column->addWidget(
      buildPastSalaryMonths(this, pastSalaryMonths(), hasPermission("salary.process")));
  return section;
}
