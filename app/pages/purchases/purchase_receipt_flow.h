#pragma once
// A purchase row's receipt button: "Select Option", the out pass's driver and vehicle, the
// document over the window, and the JPEG written where the user says.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "models/purchase.h"
#include "viewmodels/purchase_receipt_content.h"
#include "viewmodels/purchase_row.h"

// The document's input for one row: a line made for the document only (never stored), the
// party's phone and current balance, the business name and stamp.
PurchaseReceiptInput purchaseReceiptInputFor(const Purchase& purchase, const PurchaseRowUI& row);

// `receiptNo` is the number of the purchase the form was opened with (the file name's part).
QCoro::Task<> showPurchaseReceiptFlow(QWidget* context, qint64 receiptNo, Purchase purchase,
                                      PurchaseRowUI row);
