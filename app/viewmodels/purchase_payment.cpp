/*
 * Converts between a stored party payment and its editable form row, decides whether an amount may
 * be paid, and words the balance texts. The form holds the method as text while the payment holds
 * an enum, so two small mappings link them, with cash as the fallback. Balance checks round to
 * cents first, so the add, refusal and text rules agree on when nothing is pending.
 */
#include "viewmodels/purchase_payment.h"

#include <cmath>

#include "viewmodels/customer_balance_text.h"
#include "viewmodels/sale_row.h"

namespace {
QString methodOf(PaymentType type) {
  switch (type) {
    case PaymentType::bank:
      return QStringLiteral("bank");
    case PaymentType::cheque:
      return QStringLiteral("cheque");
    case PaymentType::cash:
      break;
  }
  return QStringLiteral("cash");
}
}  // namespace

PaymentType paymentTypeForMethod(const QString& method) {
  if (method == QLatin1String("bank")) return PaymentType::bank;
  if (method == QLatin1String("cheque")) return PaymentType::cheque;
  return PaymentType::cash;
}

PurchasePaymentRowUI purchasePaymentRowFromPayment(const Payment& payment, int seq) {
  PurchasePaymentRowUI row;
  row.date = payment.date;
  row.localIndex = seq;
  row.paymentId = payment.paymentId;
  // A zero amount opens as an empty field rather than "0.00".
  row.amountText = payment.amount == 0 ? QString() : fixedText(payment.amount, 2);
  row.method = methodOf(payment.type);
  row.bankName = payment.bankName;
  // An empty stored name becomes none, so the row has one form for "no bank".
  if (row.bankName && row.bankName->isEmpty()) row.bankName.reset();
  row.chequeText = payment.chequeNumber.value_or(QString());
  row.saved = true;
  row.receiptNo = payment.receiptNo;
  return row;
}

Payment paymentFromPurchaseRow(const PurchasePaymentRowUI& row, const QString& partyId,
                               const QString& partyName, const QString& phone) {
  Payment payment;
  // A new row has no id, and the payment then keeps the one it was constructed with.
  if (row.paymentId && !row.paymentId->isEmpty()) payment.paymentId = *row.paymentId;
  payment.amount = row.amount();
  // The row may still hold a bank picked before the method was switched to cash; it is dropped
  // here. The cheque number below is likewise kept for cheques alone.
  payment.bankName = row.method == QLatin1String("cash") ? std::nullopt : row.bankName;
  const QString cheque = row.chequeText.trimmed();
  if (row.method == QLatin1String("cheque") && !cheque.isEmpty()) payment.chequeNumber = cheque;
  payment.date = row.date;
  payment.partyId = partyId;
  payment.partyName = partyName;
  payment.phone = phone;
  payment.receiptNo = row.receiptNo;
  payment.type = paymentTypeForMethod(row.method);
  return payment;
}

bool canAddPurchasePayment(double pendingBalance) { return roundToCents(pendingBalance) > 0; }

std::optional<QString> purchasePaymentRefusal(double amount, double pendingBalance,
                                              double replacedAmount) {
  // Infinity and NaN are refused here, before the amount is compared with the cap.
  if (!std::isfinite(amount) || !(amount > 0)) {
    return QStringLiteral("Enter a valid payment amount");
  }
  // When a payment is edited, its old amount is already taken off the balance, so it is added
  // back: 100 pending and 50 replaced allow up to 150.
  const double cap = roundToCents(pendingBalance + replacedAmount);
  // Checked before the excess test, so a settled party gets this message and not "exceeds (0.00)".
  if (!(cap > 0)) return QStringLiteral("There is no pending payment.");
  if (amount > cap) {
    return QStringLiteral("Amount exceeds pending balance (") + fixedText(cap, 2) +
           QLatin1Char(')');
  }
  return std::nullopt;
}

bool partyOwes(double balance) { return roundToCents(balance) > 0; }

QString partyListBalanceText(double balance) {
  // Zero and negative balances both read as nothing pending.
  if (!partyOwes(balance)) return QStringLiteral("No pending balance");
  return QStringLiteral("Pending Balance: ") + fixedText(roundToCents(balance), 2);
}

QString partyHeaderBalanceText(double balance) {
  const double rounded = roundToCents(balance);
  // Just a rounded zero gets the words here; a negative balance is shown as a number, unlike in
  // the list.
  if (rounded == 0) return QStringLiteral("No pending balance");
  return fixedText(rounded, 2);
}
