#pragma once
// Shows a receipt over the window, scaled down to fit, with "Save" and "Cancel".

#include <qcoro/qcorotask.h>
#include <QWidget>

// True when the user pressed "Save". The receipt stays owned by the caller.
QCoro::Task<bool> showReceiptOverlay(QWidget* context, QWidget* receipt);
