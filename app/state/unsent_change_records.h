#pragma once
// What this device holds of the records that unsent changes name: the list of changes not sent
// reads an entry's content from them where the change's own payload names only the record.

#include <QHash>
#include <QList>
#include <QString>

#include "models/customer_payment.h"
#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/purchase.h"

struct UnsentChangeRecords {
  // By their ids.
  QHash<QString, Item> items;
  QHash<QString, CustomerPayment> customerPayments;
  QHash<QString, Purchase> purchases;
  QHash<QString, QString> customerNames;
  // The recorded edits of those items, in any order.
  QList<ItemEditHistory> itemEdits;
};
