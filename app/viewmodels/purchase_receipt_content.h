#pragma once
// Everything a purchase receipt or out pass prints, worked out before any drawing.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/purchase.h"

struct PurchaseReceiptInput {
  Purchase purchase;
  double partyBalance = 0;
  std::optional<QString> phone;
  QList<PurchaseLine> lines;
  DateTime date;
  std::optional<QString> stampImagePath;
  QString appName;
  bool isOutPass = false;
  std::optional<QString> driverName;
  std::optional<QString> vehicleNumber;
};

struct PurchaseReceiptContent {
  QString appName;  // empty: no business name line
  QString heading;  // "Purchase\nReceipt" or "Out Pass"
  bool isOutPass = false;
  QString receiptNoText;
  QString dateText;
  QString driverText;
  QString vehicleText;
  QString partyName;
  std::optional<QString> phoneText;
  QString balanceText;
  bool balanceOwes = false;  // deep orange when owed, else blue
  QStringList columns;
  QList<double> columnWidths;
  QList<QStringList> cells;
  QString totalPaidText;
  std::optional<QString> stampSource;
  QString closingWords;
};

PurchaseReceiptContent buildPurchaseReceiptContent(const PurchaseReceiptInput& input);
