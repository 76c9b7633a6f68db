#pragma once
// "Delete Item?": names the item and every sale line and whole sale that goes with it.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "models/item.h"

// True when the user chose "Delete"; the focus starts on "Cancel".
QCoro::Task<bool> showDeleteItemDialog(QWidget* context, Item item);
