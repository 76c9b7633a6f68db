#pragma once
// A tap on a calendar day: the date check, then the mark sheet or the edit sheet, the
// administrator's override reason for a day past the grace period, the write and its message,
// and deleting a day after two confirmations. One flow runs at a time per page.

#include <QDate>

class EmployeeAttendancePage;

void startDayFlow(EmployeeAttendancePage* page, const QDate& day);
