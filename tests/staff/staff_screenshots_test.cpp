// The staff screens at the three window classes with seeded data and a fixed clock, saved as
// pictures to look at.
#include "staff/staff_screens_fixture.h"

namespace {

class StaffScreenshotsTest : public StaffScreensTest {
 protected:
  void seed() {
    const Employee asad = addEmployee(QStringLiteral("Asad Khan"), QStringLiteral("0300-1234567"));
    const Employee bina = addEmployee(QStringLiteral("Bina Raza"), std::nullopt, 25000);
    addEmployee(QStringLiteral("Chand Ali"), QStringLiteral("0321-7654321"), 42000.5);
    addEmployee(QStringLiteral("Dua Noor"), std::nullopt, 18000);
    for (int day : {3, 4, 5, 6, 7, 10, 11})
      markOn(asad, 2025, 3, day, QStringLiteral("present"), QStringLiteral("seed"));
    markOn(bina, 2025, 3, 11, QStringLiteral("half_day"));
    state().markAttendanceToday(asad.employeeId);
    processEvents();
  }
};

TEST_F(StaffScreenshotsTest, ListAtThreeWidths) {
  seed();
  EmployeePage* page = openList();
  const struct {
    int width;
    int columns;
    const char* name;
  } sizes[] = {
      {1280, 3, "staff_list_desktop"}, {900, 2, "staff_list_tablet"}, {420, 1, "staff_list_phone"}};
  for (const auto& size : sizes) {
    window_->resize(size.width, 800);
    processEvents();
    EXPECT_EQ(page->columns(), size.columns) << size.width;
    screenshot(window_.get(), QString::fromLatin1(size.name));
  }
}

TEST_F(StaffScreenshotsTest, AttendancePageAtThreeWidths) {
  seed();
  EmployeeAttendancePage* page = openAttendance(state().getActiveEmployees().first());
  const struct {
    int width;
    bool desktop;
    const char* name;
  } sizes[] = {{1280, true, "staff_attendance_desktop"},
               {900, false, "staff_attendance_tablet"},
               {420, false, "staff_attendance_phone"}};
  for (const auto& size : sizes) {
    window_->resize(size.width, 800);
    processEvents();
    page->rebuild();
    processEvents();
    EXPECT_EQ(page->isDesktopLayout(), size.desktop) << size.width;
    screenshot(window_.get(), QString::fromLatin1(size.name));
  }
}

}  // namespace
