#pragma once
// Base names of the purchase and expense documents. The part taken from a record key keeps
// only letters, digits, "-" and "_", since the key is synced from outside; names people type
// are printed on the document and never put into a file name.

#include <QString>

QString purchaseReceiptBaseName(bool isOutPass, qint64 receiptNo);
QString expenseReceiptBaseName(const QString& factoryExpenseId);
// The characters of `key` that are safe in a file name, at most `length` of them.
QString safeKeyPart(const QString& key, int length);
