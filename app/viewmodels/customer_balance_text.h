#pragma once
// Customer balances as the sales screens show them. Every test and text uses the balance
// rounded to cents, so float noise such as 5e-17 reads as settled and a payment cap equals
// the amount on screen.

#include <QString>
#include <optional>

double roundToCents(double value);
// The customer owes: the rounded balance is above 0 (shown red, deep orange on receipts).
bool balanceOwes(double balance);
// "No pending balance" or "Balance: x.xx" (sales page rows and agent card).
QString balanceLineText(double balance);
// "No pending" or the two-decimal balance (sale form header).
QString headerBalanceText(double balance);
// "No balance" or the two-decimal balance (receipt box).
QString receiptBalanceText(double balance);

// "Add Payment" opens a row only while the customer owes.
bool canAddPayment(double balance);
// Nothing when the amount may be saved, else the message. The cap applies to new payments.
std::optional<QString> paymentSaveRefusal(double amount, double balance, bool isNewPayment);
