#pragma once
// Everything a sale receipt or out pass prints, worked out before any drawing so the drawing
// only places texts.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/sale.h"

struct SaleReceiptInput {
  Sale sale;
  double balance = 0;
  std::optional<QString> phone;
  // Replaces the sale's own lines when given (an unsaved sale prints what was typed).
  std::optional<QList<SaleLine>> lines;
  DateTime date;
  QString taxRegistrationNumber;
  std::optional<QString> stampImagePath;
  QString appName;
  bool isOutPass = false;
  std::optional<QString> driverName;
  std::optional<QString> vehicleNumber;
};

struct SaleReceiptContent {
  QString appName;  // empty: no business name line
  QString heading;
  QString receiptNoText;
  QString dateText;
  std::optional<QString> taxRegistrationText;
  bool isOutPass = false;
  QString driverText;
  QString vehicleText;
  QString customerName;
  std::optional<QString> phoneText;
  QString balanceText;
  bool balanceOwes = false;
  QStringList columns;
  QList<double> columnWidths;
  QList<QStringList> cells;
  QString totalText;
  bool includesTax = false;
  bool creditSale = false;
  std::optional<QString> stampSource;
  QString closingWords;
};

SaleReceiptContent buildSaleReceiptContent(const SaleReceiptInput& input);

// "sale_receipt_<n>_<customer>" or "sale_outpass_<n>_<customer>"; the file name is made safe
// where the file is written.
QString saleReceiptBaseName(bool isOutPass, qint64 receiptNo, const QString& customerName);
