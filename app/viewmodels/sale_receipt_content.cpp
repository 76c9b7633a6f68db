/*
 * Works out each text of a receipt or out pass from one sale and the facts passed with it. The
 * builder first settles which lines print; the tax decision, the cells, the total and the credit
 * mark are then all taken from that one filtered list. A single tax flag picks headings, widths,
 * cells and total together, so these must change together. The base name for the output file is
 * built separately from the same kind of facts.
 */
#include "viewmodels/sale_receipt_content.h"

#include "core/config.h"
#include "state/tax_utils.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/sale_row.h"

SaleReceiptContent buildSaleReceiptContent(const SaleReceiptInput& input) {
  QList<SaleLine> printed;
  // A given list wins even when it is empty: it then prints no rows instead of falling back to the
  // stored lines.
  for (const SaleLine& line : input.lines.value_or(input.sale.lines)) {
    if (!line.deleted) printed.append(line);
  }
  const bool hasTax = TaxUtils::hasTax(printed);

  SaleReceiptContent content;
  content.appName = input.appName;
  content.isOutPass = input.isOutPass;
  content.heading = input.isOutPass ? QStringLiteral("Out Pass") : QStringLiteral("Sale Receipt");
  content.receiptNoText = QStringLiteral("Receipt #: ") + QString::number(input.sale.receiptNo);
  content.dateText = QStringLiteral("Date: ") + formatDate(input.date);
  // The number is printed only beside taxed lines, so a shop that has one still gets a plain
  // receipt for an untaxed sale.
  if (hasTax && !input.taxRegistrationNumber.isEmpty()) {
    content.taxRegistrationText = QStringLiteral("Tax Reg: ") + input.taxRegistrationNumber;
  }
  content.driverText =
      QStringLiteral("Driver: ") + input.driverName.value_or(QStringLiteral("N/A"));
  content.vehicleText =
      QStringLiteral("Vehicle: ") + input.vehicleNumber.value_or(QStringLiteral("N/A"));
  content.customerName = input.sale.customerName;
  const QString phone = input.phone.value_or(QString()).trimmed();
  if (!phone.isEmpty()) content.phoneText = QStringLiteral("Phone: ") + phone;
  content.balanceText = receiptBalanceText(input.balance);
  content.balanceOwes = balanceOwes(input.balance);

  if (hasTax) {
    content.columns = {QStringLiteral("Item"), QStringLiteral("Category"), QStringLiteral("Qty"),
                       QStringLiteral("Rate"), QStringLiteral("Tax"),      QStringLiteral("Total")};
    // One width per heading, in the same order: six with tax, five without. A column added to one
    // list needs its partner here and a cell in each row below.
    content.columnWidths = {0.7, 1.0, 0.6, 0.7, 0.7, 0.8};
  } else {
    content.columns = {QStringLiteral("Item"), QStringLiteral("Category"), QStringLiteral("Qty"),
                       QStringLiteral("Rate"), QStringLiteral("Total")};
    content.columnWidths = {1.0, 1.2, 0.7, 0.8, 0.9};
  }
  for (const SaleLine& line : printed) {
    const QString item =
        line.itemName.trimmed().isEmpty() ? QStringLiteral("New Item") : line.itemName;
    // Cells follow the order of the headings; the last one or two are appended below, depending on
    // the tax flag.
    QStringList row{item, line.category, fixedText(line.quantity), fixedText(line.rate)};
    if (hasTax) {
      row << fixedText(TaxUtils::lineTaxAmount(line))
          << fixedText(TaxUtils::lineTotalWithTax(line));
    } else {
      row << fixedText(line.quantity * line.rate);
    }
    content.cells.append(row);
  }
  // Summed from the lines themselves, not from the rounded cell texts.
  const double total = hasTax ? TaxUtils::totalWithTax(printed) : TaxUtils::subtotal(printed);
  content.totalText = QStringLiteral("Total: ") + fixedText(total);
  content.includesTax = hasTax;
  for (const SaleLine& line : printed) {
    // One credit line is enough to mark the whole receipt as a credit sale.
    if (line.isLoan) content.creditSale = true;
  }
  const QString stamp = input.stampImagePath.value_or(QString()).trimmed();
  // The trimmed copy only tells whether a path was given; the path itself is passed on as
  // received.
  if (!stamp.isEmpty()) content.stampSource = input.stampImagePath;
  content.closingWords =
      input.isOutPass ? QStringLiteral("Goods Dispatched") : QStringLiteral("Thank you!");
  return content;
}

QString saleReceiptBaseName(bool isOutPass, qint64 receiptNo, const QString& customerName) {
  return (isOutPass ? QStringLiteral("sale_outpass_") : QStringLiteral("sale_receipt_")) +
         QString::number(receiptNo) + QLatin1Char('_') + customerName;
}
