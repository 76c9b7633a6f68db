#pragma once
// The salary actions of the attendance page: pay a month in full, pay what remains, reverse a
// payment, close a month. Each asks again for "salary.process" and, for a payment, whether the
// month has ended, and reads the stored month when it runs: what it pays is that month's own
// figure, never the rounded one on a button.

class EmployeeAttendancePage;

void payFullSalary(EmployeeAttendancePage* page, int year, int month);
void payRemainingSalary(EmployeeAttendancePage* page, int year, int month);
void confirmReversePayment(EmployeeAttendancePage* page, int year, int month);
// Closes the page's selected month after a confirmation.
void confirmCloseSalaryMonth(EmployeeAttendancePage* page);
