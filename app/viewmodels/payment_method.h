#pragma once
// The method text stored with a customer payment ("cash", a bank's name or
// "cheque|<bank>|<number>"), read back into a row's choice, and its label.

#include <QString>
#include <QStringList>
#include <optional>

// "cash", "bank" or "cheque" as chosen on a payment row.
QString encodePaymentMethod(const QString& method, const std::optional<QString>& bankName,
                            const QString& chequeNumber);
// The row's choice for a stored text. "cash" is recognised in any letter case, so the
// records' default "Cash" reads as cash rather than as a bank of that name.
QString parsePaymentMethod(const QString& text);
std::optional<QString> parsePaymentBank(const QString& text);
std::optional<QString> parsePaymentCheque(const QString& text);

QString paymentMethodLabel(const QString& method, const std::optional<QString>& bankName,
                           const QString& chequeNumber);

// The banks offered by the bank picker, in the order shown.
const QStringList& bankNames();
