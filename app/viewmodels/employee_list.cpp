/*
 * Holds the rules for searching employees and for reading a salary field, as functions of their
 * arguments. In EmployeeList, filter keeps the employees that matches accepts. In SalaryInput,
 * cleanPaste ends in filter, so pasted text takes the same form as filtered text, and refusal
 * reads the salary through value, where unreadable text counts as 0.
 */
#include "viewmodels/employee_list.h"

#include "core/number_text.h"
#include "core/rtl_text.h"
#include "viewmodels/staff_texts.h"

namespace EmployeeList {

bool matches(const Employee& employee, const QString& query) {
  if (query.isEmpty()) return true;
  const QString needle = query.toLower();
  if (employee.name.toLower().contains(needle)) return true;
  // The phone is optional; an employee without one can match by name only.
  return employee.phone && employee.phone->toLower().contains(needle);
}

QList<Employee> filter(const QList<Employee>& employees, const QString& query) {
  if (query.isEmpty()) return employees;
  QList<Employee> kept;
  for (const Employee& employee : employees) {
    if (matches(employee, query)) kept.append(employee);
  }
  return kept;
}

int gridColumns(int bodyWidth) { return bodyWidth >= 1100 ? 3 : bodyWidth >= 800 ? 2 : 1; }

QString deleteQuestion(const QString& name, double salariesPaid) {
  QString text =
      QStringLiteral("Are you sure you want to delete ") + isolatedName(name) +
      QStringLiteral("? Their attendance and salary history will be removed from the app.");
  if (salariesPaid > 0) {
    text += QStringLiteral(" Salaries paid to them (") + StaffTexts::rupees(salariesPaid) +
            QStringLiteral(") will no longer count in Salaries Paid.");
  }
  return text;
}

}  // namespace EmployeeList

namespace SalaryInput {

namespace {
// QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
}  // namespace

QString filter(const QString& text) {
  qsizetype end = 0;
  while (end < text.size() && isAsciiDigit(text[end])) ++end;
  // Without a point the text ends at the first other character: "12a" gives "12" and "abc" gives
  // nothing.
  if (end == text.size() || text[end] != QLatin1Char('.')) return text.left(end);
  ++end;
  // At most two decimals are taken, so "12.345" becomes "12.34". A point with no digits before it
  // is kept, as in ".5".
  for (int decimals = 0; decimals < 2 && end < text.size() && isAsciiDigit(text[end]); ++decimals) {
    ++end;
  }
  return text.left(end);
}

QString cleanPaste(const QString& text) {
  QString cleaned;
  for (QChar c : text) {
    if (c != QLatin1Char(',') && !c.isSpace()) cleaned.append(c);
  }
  // The filter reads from the start, so a leading word empties the result: "Rs 15,000" is cleaned
  // to "Rs15000" and then filtered to nothing.
  return filter(cleaned);
}

QString initialText(const std::optional<double>& salary) {
  return salary ? numberText(*salary) : QString();
}

double value(const QString& text) {
  bool ok = false;
  const double parsed = text.toDouble(&ok);
  return ok ? parsed : 0;
}

std::optional<QString> refusal(const QString& name, const QString& salaryText) {
  if (name.trimmed().isEmpty() || !(value(salaryText) > 0)) {
    return QStringLiteral("Please fill required fields");
  }
  return std::nullopt;
}

}  // namespace SalaryInput
