// The staff screens on a large book against bare Qt lists of the same texts: first paint of the
// employee list (500 employees) and of the attendance page of the employee with five years of
// daily records and 60 stored months, one month switch on that page, and the list's figures
// read from the business state. A plain text list paints far less than the screens' cards, so
// each first paint also has a painted bare: the same cards by the same delegates (and the same
// calendar) over rows made before the timing, without the business state or the page around. The
// book (500 employees with a year of weekday records and 12 stored months each; employee 0 with 5
// years of daily records and 60 months) is written through the store's bulk writes and loaded by
// the business state's start-up load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "models/employee/staff_calendar.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/employee_page.h"
#include "pages/staff/past_salary_months.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"
#include "viewmodels/staff_texts.h"
#include "widgets/attendance_calendar.h"
#include "widgets/breakpoints.h"
#include "widgets/employee_card.h"

namespace {

constexpr int kEmployees = 500;
constexpr int kBigYears = 5;
const QString kOwner = QStringLiteral("owner-bench");
const QDate kToday(2026, 6, 15);  // a Monday

QString employeeId(int e) { return QStringLiteral("employee-%1").arg(e); }

struct BenchClock : StateClock {
  DateTime now() const override {
    return DateTime::local(kToday.year(), kToday.month(), kToday.day(), 10, 0);
  }
};

// Mostly present, with half days, leave and absences spread through the days.
QString statusOfDay(int n) {
  if (n % 29 == 0) return QStringLiteral("absent");
  if (n % 23 == 0) return QStringLiteral("leave");
  if (n % 17 == 0) return QStringLiteral("half_day");
  return QStringLiteral("present");
}

struct Book {
  QTemporaryDir dir;
  state_bench::AllowAllPermissions permissions;
  BenchClock clock;

  Book() {
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    QList<Employee> employees;
    QList<AttendanceRecord> records;
    QList<EmployeeSalaryMonth> months;
    for (int e = 0; e < kEmployees; ++e) {
      const bool big = e == 0;
      const QDate joined = kToday.addYears(big ? -kBigYears : -1);
      Employee employee{.employeeId = employeeId(e),
                        .ownerUid = kOwner,
                        .name = QStringLiteral("Employee %1").arg(e, 3, 10, QLatin1Char('0')),
                        .phone = QStringLiteral("0300%1").arg(e, 7, 10, QLatin1Char('0')),
                        .monthlySalary = 30000.0 + 100 * (e % 50),
                        .joinDate = DateTime::local(joined.year(), joined.month(), joined.day())};
      employees.append(employee);
      int n = 0;
      for (QDate day = joined; day < kToday; day = day.addDays(1), ++n) {
        if (!big && day.dayOfWeek() > Qt::Friday) continue;
        records.append(
            AttendanceRecord::build({.employeeId = employee.employeeId,
                                     .ownerUid = kOwner,
                                     .date = DateTime::local(day.year(), day.month(), day.day()),
                                     .status = statusOfDay(n + e)}));
      }
      const QDate firstOfMonth(kToday.year(), kToday.month(), 1);
      for (int back = 1; back <= (big ? 12 * kBigYears : 12); ++back) {
        const QDate month = firstOfMonth.addMonths(-back);
        EmployeeSalaryMonth sheet{.employeeId = employee.employeeId,
                                  .ownerUid = kOwner,
                                  .year = month.year(),
                                  .month = month.month(),
                                  .totalPresentDays = 19,
                                  .totalAbsentDays = 1,
                                  .totalHalfDays = 1,
                                  .totalLeaveDays = 1,
                                  .monthlySalary = employee.monthlySalary};
        sheet.recalculateSalary();
        sheet.paidAmount = sheet.calculatedSalary;
        sheet.recalculateSalary();
        months.append(sheet);
      }
    }
    store.saveEmployees(employees);
    store.saveAttendanceRecords(records);
    store.saveSalaryMonths(months);
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions, .clock = &clock});
    state.bindUser(kOwner, false);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    const QStringList keys{"employees.create", "employees.update", "employees.delete",
                           "attendance.mark", "salary.process"};
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
    // A book that did not load would time empty screens.
    const qsizetype bigMonths = state.getSalaryMonthsForEmployee(employeeId(0)).size();
    const qsizetype mayRecords = state.getAttendanceForMonth(employeeId(0), 2026, 5).size();
    if (state.getActiveEmployees().size() != kEmployees || bigMonths != 12 * kBigYears ||
        mayRecords != 31) {
      qFatal("bench book not loaded: %lld employees, %lld months, %lld May records",
             static_cast<long long>(state.getActiveEmployees().size()),
             static_cast<long long>(bigMonths), static_cast<long long>(mayRecords));
    }
  }

  Employee bigEmployee() const { return *AppState::instance().getEmployeeById(employeeId(0)); }
};

Book& book() {
  static Book instance;
  return instance;
}

QStringList cardTexts() {
  AppState& state = AppState::instance();
  const StaffListFigures figures = state.getStaffListFigures();
  QStringList rows;
  for (const Employee& e : state.getActiveEmployees()) {
    const EmployeeListFigures entry = figures.byEmployee.value(e.employeeId);
    rows << e.name + QLatin1Char('\n') + e.phone.value_or(QString()) +
                QStringLiteral("  Salary: ") + StaffTexts::wholeAmount(e.monthlySalary) +
                QLatin1Char('\n') +
                QString::number(entry.monthSummary.value(QStringLiteral("present"))) +
                QStringLiteral(" P  ") +
                QString::number(entry.monthSummary.value(QStringLiteral("absent"))) +
                QStringLiteral(" A");
  }
  return rows;
}

// The current month's days with their statuses, then the past months' lines.
QStringList attendanceTexts() {
  AppState& state = AppState::instance();
  QHash<QDate, QString> statusOf;
  for (const AttendanceRecord& r :
       state.getAttendanceForMonth(employeeId(0), kToday.year(), kToday.month())) {
    statusOf.insert(r.date.toLocal().date(), r.status);
  }
  QStringList rows;
  for (int day = 1; day <= kToday.daysInMonth(); ++day) {
    const QDate date(kToday.year(), kToday.month(), day);
    rows << QString::number(day) + QLatin1Char(' ') + statusOf.value(date);
  }
  for (const EmployeeSalaryMonth& m : state.getSalaryMonthsForEmployee(employeeId(0))) {
    rows << m.periodDisplay() + QLatin1Char(' ') + StaffTexts::paymentLabel(m.status) +
                QLatin1Char(' ') + StaffTexts::wholeAmount(m.calculatedSalary);
  }
  return rows;
}

// The list's cards as the page makes them, before the timing.
QList<EmployeeCardRow> cardRows() {
  AppState& state = AppState::instance();
  const StaffListFigures figures = state.getStaffListFigures();
  QList<EmployeeCardRow> rows;
  for (const Employee& e : state.getActiveEmployees()) {
    const EmployeeListFigures entry = figures.byEmployee.value(e.employeeId);
    rows.append({e, entry.markedToday, entry.monthSummary.value(QStringLiteral("present")),
                 entry.monthSummary.value(QStringLiteral("absent"))});
  }
  return rows;
}

// The shown month's records and the past months of employee 0, before the timing.
struct AttendanceRows {
  QList<AttendanceRecord> records;
  QList<EmployeeSalaryMonth> pastMonths;
  QDate joined;
};

AttendanceRows attendanceRows() {
  AppState& state = AppState::instance();
  return {state.getAttendanceForMonth(employeeId(0), kToday.year(), kToday.month()),
          state.getSalaryMonthsForEmployee(employeeId(0)),
          book().bigEmployee().joinDate.toLocal().date()};
}

template <class Make>
void firstPaint(benchmark::State& state, Make make) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QWidget> widget(make());
    widget->resize(1280, 800);
    widget->show();
    benchmark::DoNotOptimize(widget->grab());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void EmployeePage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new EmployeePage; });
}
BENCHMARK(EmployeePage_FirstPaint)
    ->Name("EmployeePage_FirstPaint/500_employees")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void AttendancePage_FirstPaint(benchmark::State& state) {
  const Employee employee = book().bigEmployee();
  firstPaint(state, [&employee] { return new EmployeeAttendancePage(employee); });
}
BENCHMARK(AttendancePage_FirstPaint)
    ->Name("AttendancePage_FirstPaint/5y_records")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Bare_ListFirstPaint(benchmark::State& state, QStringList (*rows)()) {
  book();
  const QStringList texts = rows();
  firstPaint(state, [&texts] {
    auto* view = new QListView;
    view->setModel(new QStringListModel(texts, view));
    return view;
  });
}
BENCHMARK_CAPTURE(Bare_ListFirstPaint, cards, &cardTexts)
    ->Name("Bare_ListFirstPaint/500_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, attendance, &attendanceTexts)
    ->Name("Bare_ListFirstPaint/attendance_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The employee cards in the page's grid at 1280 pixels: three columns of painted cards.
void Bare_CardGridFirstPaint(benchmark::State& state) {
  book();
  const QList<EmployeeCardRow> rows = cardRows();
  firstPaint(state, [&rows] {
    auto* view = new QListView;
    auto* model = new EmployeeListModel(view);
    model->reset(rows, {.mark = true, .edit = true, .remove = true});
    auto* delegate = new EmployeeCardDelegate(view);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setViewMode(QListView::IconMode);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setUniformItemSizes(true);
    const int spacing = ResponsiveSpacing::cardSpacingFor(1280);
    const int cell = (1280 - 2 * ResponsiveSpacing::pagePaddingFor(1280)) / 3;
    delegate->setCardWidth(cell - spacing);
    view->setGridSize(QSize(cell, EmployeeCardDelegate::kCardHeight + spacing));
    return view;
  });
}
BENCHMARK(Bare_CardGridFirstPaint)
    ->Name("Bare_CardGridFirstPaint/500_cards")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The month's calendar above the past months' painted cards, in one scrolling column.
void Bare_CalendarAndMonthCardsFirstPaint(benchmark::State& state) {
  book();
  const AttendanceRows rows = attendanceRows();
  firstPaint(state, [&rows] {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* calendar = new AttendanceCalendar;
    calendar->setMonth(kToday.year(), kToday.month(), rows.records, kToday, rows.joined, true);
    calendar->setMaximumWidth(560);
    layout->addWidget(calendar, 0, Qt::AlignHCenter);
    layout->addWidget(new PastSalaryMonthsList(nullptr, rows.pastMonths, true));
    area->setWidget(column);
    return area;
  });
}
BENCHMARK(Bare_CalendarAndMonthCardsFirstPaint)
    ->Name("Bare_CalendarAndMonthCardsFirstPaint/attendance")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One press of "previous month", then the repaint it causes. Every 24 months the page goes
// back to the current month outside the timing, so each press lands on a month with records.
void AttendancePage_MonthSwitch(benchmark::State& state) {
  EmployeeAttendancePage page(book().bigEmployee());
  page.resize(1280, 800);
  page.show();
  QApplication::processEvents();
  const QDate current(kToday.year(), kToday.month(), 1);
  for (auto _ : state) {
    if (page.selectedMonth() <= current.addMonths(-24)) {
      state.PauseTiming();
      page.setSelectedMonth(current);
      QApplication::processEvents();
      page.repaint();
      state.ResumeTiming();
    }
    QElapsedTimer timer;
    timer.start();
    page.previousMonth();
    // The new body shows, lays out and the old one goes on the event loop, as in the program.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page.repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(AttendancePage_MonthSwitch)
    ->Name("AttendancePage_MonthSwitch/5y_records")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void AppState_StaffFigures(benchmark::State& state) {
  book();
  for (auto _ : state) benchmark::DoNotOptimize(AppState::instance().getStaffListFigures());
}
BENCHMARK(AppState_StaffFigures)
    ->Name("AppState_StaffFigures/500_employees")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"EmployeePage_FirstPaint/500_employees", "Bare_ListFirstPaint/500_rows"},
      {"EmployeePage_FirstPaint/500_employees", "Bare_CardGridFirstPaint/500_cards"},
      {"AttendancePage_FirstPaint/5y_records", "Bare_ListFirstPaint/attendance_rows"},
      {"AttendancePage_FirstPaint/5y_records", "Bare_CalendarAndMonthCardsFirstPaint/attendance"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before the staff screens open, so it stays out of every case.
  {
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(cardTexts(), &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
