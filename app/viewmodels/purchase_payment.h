#pragma once
// Payments to a party on the purchase form: the row, its mapping to a stored Payment, the cap
// at the pending balance and the balance texts. Every figure is compared in cents.

#include <QString>
#include <optional>

#include "models/payment.h"
#include "viewmodels/payment_row_state.h"

// A payment row of the purchase form: the shared payment row plus the payment's number.
struct PurchasePaymentRowUI : PaymentRowState {
  qint64 receiptNo = 0;
};

PurchasePaymentRowUI purchasePaymentRowFromPayment(const Payment& payment, int seq);
// The Payment a saved row stores: trimmed cheque number or none, the party's name and phone,
// the row's number; the key is the row's when it has one.
Payment paymentFromPurchaseRow(const PurchasePaymentRowUI& row, const QString& partyId,
                               const QString& partyName, const QString& phone);
PaymentType paymentTypeForMethod(const QString& method);

// "Add Payment" opens a row only while something is owed.
bool canAddPurchasePayment(double pendingBalance);
// Nothing when the amount may be saved; else the message. `replacedAmount` is the stored
// amount an edit replaces, which the cap gives back.
std::optional<QString> purchasePaymentRefusal(double amount, double pendingBalance,
                                              double replacedAmount = 0);

// The list card's line: "Pending Balance: x.xx" while owed, else "No pending balance".
QString partyListBalanceText(double balance);
bool partyOwes(double balance);
// The form header's figure: the balance with its sign, or "No pending balance" at zero.
QString partyHeaderBalanceText(double balance);
