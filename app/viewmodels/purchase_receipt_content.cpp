/*
 * Turns one purchase and its surroundings into the finished texts of a receipt or an out pass, so
 * that drawing has nothing left to format or decide. The two documents share a single path and
 * differ just in the heading, the closing words and the flag carried along. The balance wording
 * and its owed flag come from the purchase payment helpers.
 */
#include "viewmodels/purchase_receipt_content.h"

#include "core/config.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/purchase_payment.h"
#include "viewmodels/sale_row.h"

PurchaseReceiptContent buildPurchaseReceiptContent(const PurchaseReceiptInput& input) {
  PurchaseReceiptContent content;
  content.appName = input.appName;
  content.isOutPass = input.isOutPass;
  content.heading =
      input.isOutPass ? QStringLiteral("Out Pass") : QStringLiteral("Purchase\nReceipt");
  content.receiptNoText = QStringLiteral("Receipt #: ") + QString::number(input.purchase.receiptNo);
  content.dateText = QStringLiteral("Date: ") + formatDate(input.date);
  content.driverText =
      QStringLiteral("Driver: ") + input.driverName.value_or(QStringLiteral("N/A"));
  content.vehicleText =
      QStringLiteral("Vehicle: ") + input.vehicleNumber.value_or(QStringLiteral("N/A"));
  content.partyName = input.purchase.partyName;
  const QString phone = input.phone.value_or(QString()).trimmed();
  if (!phone.isEmpty()) content.phoneText = QStringLiteral("Phone: ") + phone;
  content.balanceText = partyHeaderBalanceText(input.partyBalance);
  content.balanceOwes = partyOwes(input.partyBalance);
  content.columns = {QStringLiteral("Product"), QStringLiteral("Category"), QStringLiteral("Qty"),
                     QStringLiteral("Rate"), QStringLiteral("Total")};
  content.columnWidths = {1.1, 1.2, 0.65, 0.75, 0.8};
  // Summed from the lines handed in, not read from purchase.paidAmount. Lines are not checked for
  // deleted, so the caller chooses which ones are printed and counted.
  double paid = 0;
  for (const PurchaseLine& line : input.lines) {
    const QString product = line.product.trimmed();
    content.cells.append({product.isEmpty() ? QStringLiteral("New Item") : product, line.category,
                          fixedText(line.quantity, 2), fixedText(line.price, 2),
                          fixedText(line.quantity * line.price, 2)});
    paid += line.paidAmount;
  }
  content.totalPaidText = QStringLiteral("Total Paid: ") + fixedText(paid, 2);
  const QString stamp = input.stampImagePath.value_or(QString()).trimmed();
  // Trimming serves just the blank test; the path itself is passed on as it was given.
  if (!stamp.isEmpty()) content.stampSource = input.stampImagePath;
  content.closingWords =
      input.isOutPass ? QStringLiteral("Goods Dispatched") : QStringLiteral("Thank you!");
  return content;
}
