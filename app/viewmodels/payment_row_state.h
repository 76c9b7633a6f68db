#pragma once
// One customer payment row of the sale form, as typed.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/number_text.h"
#include "models/customer_payment.h"
#include "viewmodels/payment_method.h"
#include "viewmodels/sale_row.h"

struct PaymentRowState {
  DateTime date;
  int localIndex = 0;
  std::optional<QString> paymentId;
  QString amountText;
  QString chequeText;
  QString method = QStringLiteral("cash");
  std::optional<QString> bankName;
  bool saved = false;
  // The method text of the stored payment; written back unchanged unless the method, bank or
  // cheque number was edited, so an unusual stored text is not rewritten by a mere amount edit.
  std::optional<QString> storedMethodText;
  bool methodEdited = false;

  double amount() const { return parseNumberText(amountText); }
  QString methodText() const {
    if (storedMethodText && !methodEdited) return *storedMethodText;
    return encodePaymentMethod(method, bankName, chequeText);
  }
  QString label() const { return paymentMethodLabel(method, bankName, chequeText); }

  static PaymentRowState fromPayment(const CustomerPayment& payment, int localIndex) {
    PaymentRowState row;
    row.date = payment.date;
    row.localIndex = localIndex;
    row.paymentId = payment.paymentId;
    row.amountText = fixedText(payment.amount);
    row.method = parsePaymentMethod(payment.method);
    row.bankName = parsePaymentBank(payment.method);
    row.chequeText = parsePaymentCheque(payment.method).value_or(QString());
    row.saved = true;
    row.storedMethodText = payment.method;
    return row;
  }
};
