/*
 * Builds file base names, without an extension, from a receipt number or from the filtered start
 * of a record key.
 */
#include "viewmodels/receipt_file_names.h"

QString purchaseReceiptBaseName(bool isOutPass, qint64 receiptNo) {
  return (isOutPass ? QStringLiteral("purchase_outpass_") : QStringLiteral("purchase_receipt_")) +
         QString::number(receiptNo);
}

// The key is cut before it is filtered, so the result can be shorter than `length`, or even empty:
// "a/b.c" with 4 gives "ab".
QString safeKeyPart(const QString& key, int length) {
  QString part;
  for (const QChar c : key.left(length)) {
    const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                      (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                      c == QLatin1Char('_');
    if (safe) part.append(c);
  }
  return part;
}

QString expenseReceiptBaseName(const QString& factoryExpenseId) {
  return QStringLiteral("expense_receipt_") + safeKeyPart(factoryExpenseId, 8);
}
