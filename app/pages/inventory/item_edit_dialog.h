#pragma once
// "Edit Item": category, quantity and price of a hand-made item. Save stores through the
// business state and closes only on success; a refusal stays in the dialog with what was typed.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "models/item.h"

// The item as the dialog would save it: the name trimmed, a blank category as "General", and
// the quantity and price as read from their fields (a blank field keeps the held value).
Item editedItem(const Item& held, const QString& name, const QString& category, double quantity,
                double price);

// True when the edit was saved.
QCoro::Task<bool> showEditItemDialog(QWidget* context, Item item);
