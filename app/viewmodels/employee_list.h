#pragma once
// The employee list's pure rules: the search, the grid's columns, the salary field of the
// employee dialog and the texts of deleting an employee.

#include <QList>
#include <QString>
#include <optional>

#include "models/employee/employee.h"

namespace EmployeeList {
// The query as typed (not trimmed), lower-cased, is found in the lower-cased name or phone.
bool matches(const Employee& employee, const QString& query);
// The employees that match, in the given order; all of them for an empty query.
QList<Employee> filter(const QList<Employee>& employees, const QString& query);
// 3 columns from a body 1100 wide, 2 from 800, else 1.
int gridColumns(int bodyWidth);
// The search and the figures stand side by side from a body 1100 wide.
inline bool headerSideBySide(int bodyWidth) { return bodyWidth >= 1100; }

// "Are you sure you want to delete …?" with what leaves the books, and the salaries paid to
// the employee when there were any.
QString deleteQuestion(const QString& name, double salariesPaid);
}  // namespace EmployeeList

namespace SalaryInput {
// The longest start of `text` of the form digits, an optional point and up to two digits.
QString filter(const QString& text);
// Pasted text loses its commas and blanks before the filter ("15,000" -> "15000").
QString cleanPaste(const QString& text);
// The field's first text: the salary as its shortest decimal ("15000.0"), or "" when adding.
QString initialText(const std::optional<double>& salary);
// The typed salary, 0 when it does not read ("", ".").
double value(const QString& text);
// "Please fill required fields" for a blank name or a salary not above 0; none otherwise.
std::optional<QString> refusal(const QString& name, const QString& salaryText);
}  // namespace SalaryInput
