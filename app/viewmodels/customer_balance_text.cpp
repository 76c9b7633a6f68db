/*
 * Turns balances into texts and payment rules, all resting on roundToCents. The texts reach it
 * through balanceOr, canAddPayment through balanceOwes and paymentSaveRefusal through its cap, so
 * they agree on which balances count as settled.
 */
#include "viewmodels/customer_balance_text.h"

#include <cmath>

#include "viewmodels/sale_row.h"

double roundToCents(double value) {
  if (!std::isfinite(value)) return value;
  const double rounded = std::round(value * 100) / 100;
  // Replaces a negative zero: -0.001 rounds to -0.0, which equals 0 but can print with a minus
  // sign.
  return rounded == 0 ? 0 : rounded;
}

bool balanceOwes(double balance) { return roundToCents(balance) > 0; }

namespace {
QString balanceOr(double balance, const QString& zeroText) {
  const double rounded = roundToCents(balance);
  return rounded == 0 ? zeroText : fixedText(rounded, 2);
}
}  // namespace

QString balanceLineText(double balance) {
  const QString text = balanceOr(balance, QString());
  return text.isEmpty() ? QStringLiteral("No pending balance") : QStringLiteral("Balance: ") + text;
}

QString headerBalanceText(double balance) {
  return balanceOr(balance, QStringLiteral("No pending"));
}

QString receiptBalanceText(double balance) {
  return balanceOr(balance, QStringLiteral("No balance"));
}

bool canAddPayment(double balance) { return balanceOwes(balance); }

std::optional<QString> paymentSaveRefusal(double amount, double balance, bool isNewPayment) {
  if (!std::isfinite(amount) || !(amount > 0))
    return QStringLiteral("Enter a valid payment amount");
  const double cap = roundToCents(balance);
  // A balance of 99.996 gives a cap of 100, so 100 passes and 100.01 is refused. With a cap of 0
  // or less no upper limit applies here.
  if (isNewPayment && cap > 0 && amount > cap) {
    return QStringLiteral("Amount exceeds pending balance (") + fixedText(cap, 2) +
           QLatin1Char(')');
  }
  return std::nullopt;
}
