/*
 * Decides which rows a search text keeps and words the lines of the agent card. Both row tests
 * trim and lower-case the query, and keep the row when nothing is left of it.
 */
#include "viewmodels/customer_search.h"

#include "viewmodels/customer_balance_text.h"

bool customerMatchesQuery(const Customer& customer, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  return customer.name.toLower().contains(q) || customer.phone.toLower().contains(q);
}

bool defaultRetailRowVisible(const QString& query) {
  const QString q = query.trimmed().toLower();
  // The query is sought in the word, not the reverse: "tail" keeps the row, "retailer" hides it.
  return q.isEmpty() || QStringLiteral("retail").contains(q);
}

QString customersBroughtText(qsizetype count) {
  return QString::number(count) +
         (count == 1 ? QStringLiteral(" customer brought") : QStringLiteral(" customers brought"));
}

QString agentCustomerSubtitle(double balance, const QString& phone) {
  // A balance of 0.004 rounds to 0 and gives way to the phone, while a negative one is still
  // shown.
  if (roundToCents(balance) != 0) return balanceLineText(balance);
  if (!phone.isEmpty()) return QStringLiteral("Phone: ") + phone;
  return QStringLiteral("No pending balance");
}
