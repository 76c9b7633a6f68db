/*
 * Packs a payment's method, bank and cheque number into one stored text and takes them apart
 * again. The three parse functions each read the same text and test for cash and the cheque prefix
 * first, because whatever is left is taken as a bank's name. Encoding and parsing must change
 * together, or stored payments would be read back as something else.
 */
#include "viewmodels/payment_method.h"

namespace {
const QString kChequePrefix = QStringLiteral("cheque|");

bool isCashText(const QString& text) {
  return text.compare(QLatin1String("cash"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> chequePart(const QString& text, qsizetype index) {
  // The prefix is matched in exact case, unlike "cash".
  if (!text.startsWith(kChequePrefix)) return std::nullopt;
  // "cheque|MCB Bank|1234" splits into "cheque", "MCB Bank" and "1234", so index 1 is the bank and
  // 2 the number. A missing or empty part gives none.
  const QStringList parts = text.split(QLatin1Char('|'));
  if (parts.size() <= index || parts[index].isEmpty()) return std::nullopt;
  return parts[index];
}
}  // namespace

QString encodePaymentMethod(const QString& method, const std::optional<QString>& bankName,
                            const QString& chequeNumber) {
  // Without a bank name the plain word "bank" is stored, which parsePaymentBank reads back as no
  // bank.
  if (method == QLatin1String("bank")) return bankName.value_or(QStringLiteral("bank"));
  if (method == QLatin1String("cheque")) {
    // The second bar is written even without a bank, as in "cheque||1234", so the number stays at
    // index 2.
    return kChequePrefix + bankName.value_or(QString()) + QLatin1Char('|') + chequeNumber.trimmed();
  }
  return QStringLiteral("cash");
}

QString parsePaymentMethod(const QString& text) {
  if (isCashText(text)) return QStringLiteral("cash");
  if (text.startsWith(kChequePrefix)) return QStringLiteral("cheque");
  // The fallback, since a bank payment is stored as the bare bank name with no marker.
  return QStringLiteral("bank");
}

std::optional<QString> parsePaymentBank(const QString& text) {
  if (isCashText(text) || text == QLatin1String("bank")) return std::nullopt;
  if (text.startsWith(kChequePrefix)) return chequePart(text, 1);
  return text;
}

std::optional<QString> parsePaymentCheque(const QString& text) { return chequePart(text, 2); }

QString paymentMethodLabel(const QString& method, const std::optional<QString>& bankName,
                           const QString& chequeNumber) {
  if (method == QLatin1String("cash")) return QStringLiteral("Cash");
  if (method == QLatin1String("bank")) return bankName.value_or(QStringLiteral("Bank"));
  // From here the method is treated as a cheque. Bank and number are each optional: "Cheque · MCB
  // Bank #1234", "Cheque · #1234", or plain "Cheque" with neither.
  QStringList parts;
  if (bankName && !bankName->isEmpty()) parts << *bankName;
  if (!chequeNumber.trimmed().isEmpty()) parts << QLatin1Char('#') + chequeNumber.trimmed();
  if (parts.isEmpty()) return QStringLiteral("Cheque");
  return QStringLiteral("Cheque · ") + parts.join(QLatin1Char(' '));
}

const QStringList& bankNames() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const QStringList banks{
      QStringLiteral("State Bank"),       QStringLiteral("National Bank"),
      QStringLiteral("Habib Bank"),       QStringLiteral("MCB Bank"),
      QStringLiteral("UBL Bank"),         QStringLiteral("Allied Bank"),
      QStringLiteral("Bank Alfalah"),     QStringLiteral("Meezan Bank"),
      QStringLiteral("Bank Al Habib"),    QStringLiteral("Askari Bank"),
      QStringLiteral("Faysal Bank"),      QStringLiteral("Soneri Bank"),
      QStringLiteral("Summit Bank"),      QStringLiteral("Bank of Punjab"),
      QStringLiteral("Bank of Khyber"),   QStringLiteral("Sindh Bank"),
      QStringLiteral("First Women Bank"), QStringLiteral("JS Bank"),
      QStringLiteral("Silk Bank"),        QStringLiteral("Standard Chartered"),
      QStringLiteral("Citi Bank"),        QStringLiteral("Deutsche Bank"),
      QStringLiteral("ICBC Bank"),        QStringLiteral("SME Bank"),
      QStringLiteral("ZTBL Bank"),        QStringLiteral("Punjab Bank")};
  return banks;
}
