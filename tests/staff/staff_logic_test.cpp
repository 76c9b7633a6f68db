// The staff screens' pure rules: the salary field, the search, the calendar grid and day
// looks, the salary card, the month picker, the page menu and the day sheets.
#include <gtest/gtest.h>

#include "state/staff_summaries.h"
#include "support/scoped_time_zone.h"
#include "viewmodels/attendance_calendar_days.h"
#include "viewmodels/attendance_day_flow.h"
#include "viewmodels/employee_list.h"
#include "viewmodels/salary_month_view.h"
#include "viewmodels/staff_texts.h"

namespace {

// Builds an employee on 30000 a month, a salary that gives a round 1000 a day in a 30-day month.
// The default join date, 1 January 2024, lies before the 2025 months the salary tests use, so
// joining affects a count only where a test passes its own date.
Employee employee(const QString& name, std::optional<QString> phone,
                  DateTime joined = DateTime::local(2024, 1, 1)) {
  Employee e;
  e.name = name;
  e.phone = std::move(phone);
  e.monthlySalary = 30000;
  e.joinDate = joined;
  return e;
}

// The record's date is built in the local time zone in force at the call, so a test that depends
// on a zone must set it up before calling this.
AttendanceRecord record(const Employee& e, QDate day, const QString& status) {
  return AttendanceRecord::build({.employeeId = e.employeeId,
                                  .date = DateTime::local(day.year(), day.month(), day.day()),
                                  .status = status});
}

TEST(SalaryInputTest, KeepsTheLongestValidStartAndReadsTheValue) {
  // The filter keeps a prefix and drops everything from the first character that breaks the
  // pattern. "12a3" gives "12", not "123", and "1.2.3" stops at its second dot. A third decimal is
  // cut off, while a trailing or leading dot survives so that a number can be typed one key at a
  // time.
  const struct {
    QString typed;
    QString kept;
  } cases
      [] =
          {
              {"12.345", "12.34"}, {"15000", "15000"}, {"1500.", "1500."}, {"abc", ""},
              {"12a3", "12"},      {"1.2.3", "1.2"},   {".5", ".5"},       {"", ""},
              {"١٢", ""},  // digits of another script are refused as the keyboard's pattern does
          };
  for (const auto& c : cases)
    EXPECT_EQ(SalaryInput::filter(c.typed), c.kept) << c.typed.toStdString();
  // A paste differs from typing: commas and blanks are taken out first, and only then is the text
  // cut to two decimals. " 1 500.755 " becomes 1500.755 and then 1500.75, cut rather than rounded
  // up to 1500.76.
  EXPECT_EQ(SalaryInput::cleanPaste(QStringLiteral("15,000")), QStringLiteral("15000"));
  EXPECT_EQ(SalaryInput::cleanPaste(QStringLiteral(" 1 500.755 ")), QStringLiteral("1500.75"));
  // A whole salary opens with one decimal, and an employee without a salary opens with an empty
  // field.
  EXPECT_EQ(SalaryInput::initialText(15000.0), QStringLiteral("15000.0"));
  EXPECT_EQ(SalaryInput::initialText(12500.5), QStringLiteral("12500.5"));
  EXPECT_EQ(SalaryInput::initialText(std::nullopt), QString());
  // The filter lets a trailing dot stand, so reading the value has to accept it too.
  EXPECT_EQ(SalaryInput::value(QStringLiteral("1500.")), 1500);
  // The name is valid here, so the salary alone causes the refusal: nothing typed, a lone dot, and
  // zero in two spellings all count as not filled in.
  for (const char* salary : {"", ".", "0", "0.00"}) {
    EXPECT_EQ(SalaryInput::refusal(QStringLiteral("Ali"), QString::fromLatin1(salary)),
              QStringLiteral("Please fill required fields"))
        << salary;
  }
  // The reverse case: the salary is fine and the name is only blanks, which counts as empty. Both
  // fields share one message.
  EXPECT_EQ(SalaryInput::refusal(QStringLiteral("   "), QStringLiteral("100")),
            QStringLiteral("Please fill required fields"));
  // nullopt means the form is accepted.
  EXPECT_EQ(SalaryInput::refusal(QStringLiteral("Ali"), QStringLiteral("1500.")), std::nullopt);
}

TEST(EmployeeListTest, SearchIsAnUntrimmedCaseFreeContainsOnNameOrPhone) {
  // One employee has no phone, so each query also runs against a missing number, which must simply
  // not match.
  const QList<Employee> all{employee("Asad Khan", "0300-1234567"), employee("bilal", std::nullopt),
                            employee("Zara", "0321")};
  // Each query is tried as one piece of text: "ad k" matches across the blank inside "Asad Khan".
  // "032" finds only Zara, because Asad's number starts with 0300 and has no 032 later on.
  const struct {
    QString query;
    QStringList names;
  } cases[] = {
      {"", {"Asad Khan", "bilal", "Zara"}},
      {"BIL", {"bilal"}},
      {"ad k", {"Asad Khan"}},
      {"032", {"Zara"}},
      {"0300", {"Asad Khan"}},
      {"zara ", {}},  // the trailing blank takes part
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    QStringList found;
    for (const Employee& e : EmployeeList::filter(all, c.query)) found << e.name;
    // Comparing whole lists checks the order as well: the matches stay in the order of the input.
    EXPECT_EQ(found, c.names) << c.query.toStdString();
  }
  // Both limits belong to the wider layout: 1100 already gives three columns and 800 already gives
  // two.
  EXPECT_EQ(EmployeeList::gridColumns(1100), 3);
  EXPECT_EQ(EmployeeList::gridColumns(1099), 2);
  EXPECT_EQ(EmployeeList::gridColumns(800), 2);
  EXPECT_EQ(EmployeeList::gridColumns(799), 1);
}

TEST(EmployeeListTest, DeleteQuestionSaysWhatLeavesTheBooks) {
  // With nothing paid, the sentence about Salaries Paid is left out altogether instead of naming
  // Rs. 0.00.
  EXPECT_EQ(EmployeeList::deleteQuestion(QStringLiteral("Ali"), 0),
            QStringLiteral("Are you sure you want to delete Ali? Their attendance and salary "
                           "history will be removed from the app."));
  EXPECT_EQ(EmployeeList::deleteQuestion(QStringLiteral("Ali"), 1500.5),
            QStringLiteral("Are you sure you want to delete Ali? Their attendance and salary "
                           "history will be removed from the app. Salaries paid to them "
                           "(Rs. 1500.50) will no longer count in Salaries Paid."));
}

TEST(StaffTextsTest, WholeAmountsRoundHalfAwayFromZero) {
  // The two halves settle the rounding rule. 12344.5 goes up to 12345, where rounding to even
  // would give 12344, and -2.5 goes to -3, away from zero instead of up to -2.
  const struct {
    double amount;
    const char* text;
  } cases[] = {{12345.6, "12346"}, {12344.5, "12345"}, {0.49, "0"},
               {-2.5, "-3"},       {21000, "21000"},   {1071.4285714, "1071"}};
  for (const auto& c : cases) EXPECT_EQ(StaffTexts::wholeAmount(c.amount), c.text) << c.amount;
  EXPECT_EQ(StaffTexts::rupees(21000), QStringLiteral("Rs. 21000.00"));
  EXPECT_EQ(StaffTexts::attendanceLabel(QStringLiteral("half_day")), QStringLiteral("Half Day"));
  // An unknown attendance status is shown as it is stored, and an unknown payment status below
  // falls back to the half-day orange, so neither leaves a blank.
  EXPECT_EQ(StaffTexts::attendanceLabel(QStringLiteral("sick")), QStringLiteral("sick"));
  EXPECT_EQ(StaffTexts::paymentLabel(QStringLiteral("partial")), QStringLiteral("Partially Paid"));
  EXPECT_EQ(StaffTexts::paymentColour(QStringLiteral("odd")), StaffTexts::kHalfDayOrange);
}

TEST(AttendanceCalendarTest, GridRowsFollowTheFirstWeekday) {
  // The offset is the number of empty cells before the 1st in a week that starts on Monday, and
  // the rows are offset plus days, divided by 7 and rounded up. December 2024: 6 + 31 = 37 cells,
  // so 6 rows. February 2024: 3 + 29 = 32 cells, so 5 rows.
  const struct {
    int year, month, offset, days, rows;
  } cases[] = {
      {2021, 2, 0, 28, 4},   // a Monday 1st in a common February
      {2024, 12, 6, 31, 6},  // a Sunday 1st in a 31-day month
      {2024, 2, 3, 29, 5},
      {2025, 9, 0, 30, 5},
  };
  for (const auto& c : cases) {
    const CalendarGrid grid = AttendanceCalendarDays::grid(c.year, c.month);
    EXPECT_EQ(grid.offset, c.offset) << c.year << "-" << c.month;
    EXPECT_EQ(grid.daysInMonth, c.days);
    EXPECT_EQ(grid.rows, c.rows);
  }
  // A month number outside the calendar gives an empty grid.
  EXPECT_EQ(AttendanceCalendarDays::grid(2024, 13).rows, 0);
}

TEST(AttendanceCalendarTest, DayFlagsCountCalendarDaysAcrossAClockChange) {
  // London moves its clocks on 31 March 2024: from 30 March to 3 April is 95 hours, 4 days.
  ScopedTimeZone london("Europe/London");
  // The employee only supplies the record's id here; the join day reaches the calendar as a
  // separate QDate argument.
  const Employee e = employee("Ali", std::nullopt, DateTime::local(2024, 3, 10, 15, 0));
  const QDate today(2024, 4, 3);
  const QList<AttendanceRecord> records{record(e, QDate(2024, 3, 29), "present")};
  const QList<CalendarDay> march =
      AttendanceCalendarDays::days(2024, 3, records, today, QDate(2024, 3, 10), true);
  const QList<CalendarDay> april =
      AttendanceCalendarDays::days(2024, 4, records, today, QDate(2024, 3, 10), true);
  // The list holds one entry per day, so index n is day n + 1. The assert ends the test before a
  // short list could be indexed past its end.
  ASSERT_EQ(march.size(), 31);
  // Dividing the 95 hours by 24 would give 3 whole days and wrongly keep 30 March within the grace
  // period.
  EXPECT_TRUE(march[29].needsOverride);  // 30 March, unmarked, 4 calendar days back
  EXPECT_TRUE(march[29].requiresOverride);
  EXPECT_FALSE(march[30].requiresOverride);  // 31 March, 3 days back: within the grace period
  EXPECT_FALSE(march[28].needsOverride);     // 29 March has a record: shown by its status
  // requiresOverride goes by the day's age alone, while needsOverride also wants the day to be
  // unmarked. 29 March is 5 days back but has a record, so it has the first flag and not the
  // second.
  EXPECT_TRUE(march[28].requiresOverride);
  EXPECT_EQ(march[28].status, QStringLiteral("present"));
  EXPECT_FALSE(april[0].needsOverride);  // 1 April, 2 days back
  EXPECT_TRUE(april[2].isToday);
  EXPECT_TRUE(april[3].isFuture);
  EXPECT_FALSE(april[3].tappable());
  EXPECT_TRUE(march[8].isBeforeJoin);   // 9 March
  EXPECT_FALSE(march[9].isBeforeJoin);  // the join day is ordinary
  EXPECT_TRUE(march[29].isWeekend);     // a Saturday

  // With the rules off nothing is greyed and nothing needs an override.
  for (const CalendarDay& day :
       AttendanceCalendarDays::days(2024, 3, records, today, QDate(2024, 3, 10), false)) {
    EXPECT_FALSE(day.isBeforeJoin || day.isFuture || day.needsOverride) << day.day;
  }
}

TEST(AttendanceCalendarTest, CellLookTakesTheFirstRuleThatApplies) {
  using AttendanceCalendarDays::look;
  // A day that is today, a weekend and marked at once. The rules compete separately for each part
  // of the cell: today decides the border, the weekend the background and the status the marker.
  CalendarDay today{.day = 6, .status = "present", .isToday = true, .isWeekend = true};
  const CalendarCellLook t = look(today);
  EXPECT_EQ(t.border, StaffTexts::kAccentBlue);
  EXPECT_EQ(t.borderWidth, 2);
  EXPECT_EQ(t.background, QColor(0xF5, 0xF5, 0xF5));  // weekend grey before the status tint
  EXPECT_EQ(t.marker, CalendarMarker::statusDot);
  EXPECT_TRUE(t.bold);

  const CalendarCellLook beforeJoin =
      look({.day = 2, .status = "absent", .isBeforeJoin = true, .requiresOverride = false});
  EXPECT_EQ(beforeJoin.marker, CalendarMarker::lock);  // its status is not shown
  EXPECT_TRUE(beforeJoin.struckThrough);
  EXPECT_EQ(beforeJoin.background, QColor(0xEE, 0xEE, 0xEE));

  // An overdue unmarked day has no status to show, so the warning marker and the orange pair of
  // colours stand in for it.
  const CalendarCellLook overdue =
      look({.day = 3, .requiresOverride = true, .needsOverride = true});
  EXPECT_EQ(overdue.border, QColor(0xFF, 0xB7, 0x4D));
  EXPECT_EQ(overdue.background, QColor(0xFF, 0xF3, 0xE0));
  EXPECT_EQ(overdue.marker, CalendarMarker::warning);

  const CalendarCellLook leave = look({.day = 4, .status = "leave"});
  EXPECT_EQ(leave.border, StaffTexts::kLeaveBlue);
  // The background is mostly transparent while the border has the full status colour. The
  // tolerance is needed because QColor stores alpha as an integer, so 0.1 does not come back
  // exactly.
  EXPECT_NEAR(leave.background.alphaF(), 0.1, 0.001);
  EXPECT_EQ(look({.day = 5}).marker, CalendarMarker::none);
}

TEST(SalaryMonthViewTest, LiveMonthCountsPresentAndHalfDaysOverTheCalendarLength) {
  // April 2025 has 30 days: 30000 a month is 1000 a day; 20 present and 2 half days make 21.
  const Employee e = employee("Ali", std::nullopt);
  QList<AttendanceRecord> records;
  int marked = 0;
  // The loop ends on the number of days marked, not on a date, and weekends are skipped without
  // being counted. Starting from Tuesday 1 April, the 20 present days run to Monday the 28th, and
  // the half days are the 29th and 30th.
  for (QDate day(2025, 4, 1); marked < 22; day = day.addDays(1)) {
    if (day.dayOfWeek() > Qt::Friday) continue;
    records << record(e, day, marked < 20 ? "present" : "half_day");
    ++marked;
  }
  const EmployeeSalaryMonth live = SalaryMonthView::liveMonth(e, QDate(2025, 4, 30), records);
  EXPECT_EQ(StaffTexts::rupees(live.calculatedSalary), QStringLiteral("Rs. 21000.00"));
  EXPECT_EQ(live.totalPresentDays, 20);
  EXPECT_EQ(live.totalHalfDays, 2);
  EXPECT_EQ(live.status, QStringLiteral("pending"));
  // 22 working days in April 2025 up to the 29th are all marked, so none is absent.
  EXPECT_EQ(live.totalAbsentDays, 0);

  // On the 1st the unmarked day is still open to marking, so it is no absence yet; nothing
  // marked is "Paid".
  const EmployeeSalaryMonth first = SalaryMonthView::liveMonth(e, QDate(2025, 4, 1), {});
  EXPECT_EQ(first.totalAbsentDays, 0);
  // This is the status as computed, before display. shownPaymentStatus, tested below, turns a paid
  // month with a salary of 0 and nothing paid into "pending" for the screen.
  EXPECT_EQ(first.status, QStringLiteral("paid"));
}

TEST(SalaryMonthViewTest, MonthShownLockAndCardAction) {
  const QDate today(2025, 2, 27);
  EmployeeSalaryMonth stored;
  stored.year = 2025;
  stored.month = 2;
  EmployeeSalaryMonth live = stored;
  // The two months differ only in this count, so 0 or 9 tells which of them shownMonth returned.
  live.totalPresentDays = 9;
  // The current month shows the stored month once there is one, else the live one.
  EXPECT_EQ(SalaryMonthView::shownMonth(2025, 2, today, stored, live)->totalPresentDays, 0);
  EXPECT_EQ(SalaryMonthView::shownMonth(2025, 2, today, std::nullopt, live)->totalPresentDays, 9);
  // The live month stands in only for the current month. A past month with nothing stored gives no
  // month at all.
  EXPECT_FALSE(SalaryMonthView::shownMonth(2025, 1, today, std::nullopt, live));

  // A month counts as ended from its last day on, not from the day after. 28 February ends the
  // month in 2025 but not in the leap year 2024, and a month still to come has not ended.
  const struct {
    int year, month;
    QDate today;
    bool ended;
  } ends[] = {{2025, 2, {2025, 2, 27}, false}, {2025, 2, {2025, 2, 28}, true},
              {2024, 2, {2024, 2, 28}, false}, {2024, 2, {2024, 2, 29}, true},
              {2025, 1, {2025, 2, 1}, true},   {2024, 12, {2025, 1, 1}, true},
              {2025, 3, {2025, 2, 28}, false}};
  for (const auto& c : ends) {
    EXPECT_EQ(SalaryMonthView::isMonthEnded(c.year, c.month, c.today), c.ended)
        << c.today.toString(Qt::ISODate).toStdString();
  }

  EXPECT_EQ(SalaryMonthView::cardAction("pending", true), SalaryCardAction::pay);
  EXPECT_EQ(SalaryMonthView::cardAction("partial", true), SalaryCardAction::payRemaining);
  EXPECT_EQ(SalaryMonthView::cardAction("paid", true), SalaryCardAction::reverse);
  EXPECT_EQ(SalaryMonthView::cardAction("pending", false), SalaryCardAction::locked);

  // The remainder is 1071.4285 - 1000 = 71.4285, shown as 71.43. The last case below leaves
  // 0.0045, less than half a cent, and becomes exactly 0.
  EmployeeSalaryMonth partial;
  partial.calculatedSalary = 1071.4285;
  partial.paidAmount = 1000;
  EXPECT_EQ(SalaryMonthView::payRemainingLabel(partial), QStringLiteral("Pay Remaining Rs. 71.43"));
  partial.paidAmount = 1070.9285;
  EXPECT_EQ(SalaryMonthView::payRemainingLabel(partial), QStringLiteral("Pay Remaining Rs. 0.50"));
  partial.paidAmount = 1071.424;
  EXPECT_EQ(SalaryMonthView::remainder(partial), 0);  // within half a cent: nothing owed
}

TEST(SalaryMonthViewTest, TheShownStatusFollowsWhatWasPaid) {
  // For the three known statuses, the amounts decide what is shown. A salary of 8000 with 7000
  // paid reads "partial" even when stored as "paid", and 7000 against 6999.996 leaves only 0.004,
  // so it still reads "paid".
  const struct {
    const char* stored;
    double salary, paid;
    const char* shown;
  } cases[] = {
      {"paid", 0, 0, "pending"},           // a salary of 0 is stored as paid with nothing paid
      {"pending", 0, 0, "pending"},        // as the constructor leaves it
      {"paid", 7000, 7000, "paid"},        // paid in full
      {"paid", 7000, 6999.996, "paid"},    // within half a cent
      {"partial", 8000, 7000, "partial"},  // the salary grew after the payment
      {"paid", 8000, 7000, "partial"},     // a synced row keeps its stored status
      {"pending", 7000, 0, "pending"},     // nothing paid yet
      {"on_hold", 7000, 0, "on_hold"},     // an unknown status shows as stored
  };
  for (const auto& c : cases) {
    EmployeeSalaryMonth month;
    month.status = QString::fromLatin1(c.stored);
    month.calculatedSalary = c.salary;
    month.paidAmount = c.paid;
    EXPECT_EQ(SalaryMonthView::shownPaymentStatus(month), QString::fromLatin1(c.shown))
        << c.stored << " " << c.salary << " " << c.paid;
  }
}

TEST(SalaryMonthViewTest, PastMonthsMenuAndNavigation) {
  const QDate today(2025, 3, 14);
  // The months are added out of order, with the current month, a deleted one and a future one
  // among them. Only earlier, undeleted months may remain, newest first, and December 2024 must
  // sort after February 2025 although its month number is higher.
  QList<EmployeeSalaryMonth> months;
  for (auto [year, month, deleted] : {std::tuple{2025, 3, false},
                                      {2024, 12, false},
                                      {2025, 2, false},
                                      {2025, 1, true},
                                      {2025, 4, false}}) {
    EmployeeSalaryMonth m;
    m.year = year;
    m.month = month;
    m.deleted = deleted;
    months << m;
  }
  QStringList past;
  for (const EmployeeSalaryMonth& m : SalaryMonthView::pastMonths(months, today)) {
    past << m.periodDisplay();
  }
  EXPECT_EQ(past, (QStringList{"February 2025", "December 2024"}));

  const QDate joined(2025, 2, 10);
  // Joining partway through February is enough, since the month ends after the join day.
  EXPECT_TRUE(SalaryMonthView::offersCloseMonth(2025, 2, false, joined));
  EXPECT_FALSE(SalaryMonthView::offersCloseMonth(2025, 1, false, joined));  // ended before joining
  EXPECT_FALSE(SalaryMonthView::offersCloseMonth(2025, 2, true, joined));
  // The first flag alone decides "edit", while "close_month" needs both the second and the third.
  EXPECT_EQ(SalaryMonthView::menuItems(true, true, true), (QStringList{"edit", "close_month"}));
  EXPECT_EQ(SalaryMonthView::menuItems(false, true, true), QStringList{"close_month"});
  EXPECT_EQ(SalaryMonthView::menuItems(true, false, true), QStringList{"edit"});
  EXPECT_TRUE(SalaryMonthView::menuItems(false, true, false).isEmpty());

  // Stepping across January changes the year in both directions. Going forward stops at the month
  // of today, so March 2025 stays where it is.
  EXPECT_EQ(SalaryMonthView::previousMonth(QDate(2025, 1, 1)), QDate(2024, 12, 1));
  EXPECT_EQ(SalaryMonthView::nextMonth(QDate(2025, 3, 1), today), QDate(2025, 3, 1));
  EXPECT_EQ(SalaryMonthView::nextMonth(QDate(2024, 12, 1), today), QDate(2025, 1, 1));
}

TEST(MonthPickerRulesTest, OffersTwoYearsBackAndClampsTheMonthOnEveryYearChange) {
  const QDate today(2025, 3, 14);
  MonthPickerRules picker(QDate(2025, 3, 1), today);
  // The range starts in January two years before today's year, whatever today's month is.
  EXPECT_EQ(picker.firstDate(), QDate(2023, 1, 1));
  EXPECT_TRUE(picker.isDisabled(4));
  EXPECT_FALSE(picker.isDisabled(3));
  // A greyed month is refused and the choice stays as it was. The same month is accepted below
  // once the year is 2024.
  EXPECT_FALSE(picker.select(12));
  EXPECT_FALSE(picker.canNextYear());
  picker.previousYear();
  EXPECT_TRUE(picker.select(12));
  picker.nextYear();  // December is greyed in 2025: the choice moves to March
  EXPECT_EQ(picker.result(), QDate(2025, 3, 1));
  picker.previousYear();
  picker.previousYear();
  // Two steps back from 2025 reach 2023, the first year of the range. March is open in each of
  // these years, so the chosen month is kept.
  EXPECT_FALSE(picker.canPreviousYear());
  EXPECT_EQ(picker.result(), QDate(2023, 3, 1));

  // A month before the range (navigation has no lower limit) opens at the first month.
  EXPECT_EQ(MonthPickerRules(QDate(2019, 6, 1), today).result(), QDate(2023, 6, 1));
}

TEST(AttendanceDayFlowTest, TheCheckAndTheRecordPickTheSheet) {
  const AttendanceValidationResult allowed{.allowed = true};
  const AttendanceValidationResult overdue{.allowed = true, .requiresOverride = true};
  const AttendanceValidationResult future{
      .allowed = false, .message = QStringLiteral("Cannot mark attendance for future dates")};
  // The check is asked first, and the existing record only then chooses between mark and edit. A
  // refused day gets the message sheet even when it has a record, and a needed override does not
  // change which sheet opens.
  EXPECT_EQ(AttendanceDayFlow::sheetFor(allowed, false), DaySheet::mark);
  EXPECT_EQ(AttendanceDayFlow::sheetFor(overdue, true), DaySheet::edit);
  EXPECT_EQ(AttendanceDayFlow::sheetFor(future, true), DaySheet::message);
  EXPECT_EQ(AttendanceDayFlow::refusalText(future),
            QStringLiteral("Cannot mark attendance for future dates"));
  // A default result carries no message, so the general sentence is used in its place.
  EXPECT_EQ(AttendanceDayFlow::refusalText({}),
            QStringLiteral("Cannot mark attendance for this date"));
}

}  // namespace
