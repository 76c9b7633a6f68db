/*
 * Converts items, item edits, stock batches and stock movements between the model structs and JSON
 * rows keyed by column name. Each model has a writer and a reader that must agree on the column
 * names, since a name changed on one side alone would make the other miss the value. An item also
 * carries its price history inside its own row, so the item pair calls the price entry pair for
 * each embedded element. Columns shared by several models go through the CloudRowColumns helpers,
 * and no state is kept between calls.
 */
#include "services/cloud/inventory_cloud_rows.h"

#include <cmath>

#include "services/cloud/cloud_row_columns.h"

using namespace CloudRowColumns;

namespace {

using namespace Qt::StringLiterals;

}  // namespace

// The price history goes into the item's own row as an embedded list, so an item and its history
// travel together. QJsonObject::insert replaces a value already stored under the same key, so a
// column written both here and by a helper would keep whichever was written last.
QJsonObject InventoryCloudRows::_itemToMap(const Item& item) {
  QJsonObject row;
  writeReview(row, item);
  row.insert(u"item_id"_s, item.itemId);
  row.insert(u"owner_uid"_s, item.ownerUid);
  row.insert(u"name"_s, item.name);
  row.insert(u"category"_s, item.category);
  row.insert(u"quantity"_s, item.quantity);
  row.insert(u"price"_s, item.price);
  writeLifecycle(row, item);
  row.insert(u"source_purchase_id"_s, item.sourcePurchaseId);
  row.insert(u"price_history"_s, writeEmbedded(item.priceHistory, &_itemPriceEntryToMap));
  writeActors(row, item);
  return row;
}

// The id, owner, name, quantity and price are read as required, with no fallback. A fallback of 0
// for the quantity would make a row that lacks the column look like an item that is out of stock.
Item InventoryCloudRows::_itemFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"Item"_s, row, u"item_id"_s);
  Item item{.itemId = reader.requiredText(u"item_id"_s)};
  readReview(reader, item);
  item.ownerUid = reader.requiredText(u"owner_uid"_s);
  item.name = reader.requiredText(u"name"_s);
  item.category = reader.text(u"category"_s, {});
  item.quantity = reader.requiredNumber(u"quantity"_s);
  item.price = reader.requiredNumber(u"price"_s);
  readLifecycle(reader, item);
  item.sourcePurchaseId = reader.text(u"source_purchase_id"_s, {});
  // The position in the list is ignored because a price entry gets no id derived from it: an entry
  // without ids keeps them empty.
  item.priceHistory = readEmbedded(
      reader, row, u"price_history"_s,
      [](const QJsonObject& entry, qsizetype) { return _itemPriceEntryFromMap(entry); });
  readActors(reader, item);
  return item;
}

QJsonObject InventoryCloudRows::_itemPriceEntryToMap(const ItemPriceEntry& entry) {
  return QJsonObject{{u"purchase_id"_s, entry.purchaseId},
                     {u"purchase_line_id"_s, entry.purchaseLineId},
                     {u"purchase_line_product"_s, entry.purchaseLineProduct},
                     {u"price"_s, entry.price},
                     {u"quantity"_s, entry.quantity},
                     {u"timestamp"_s, dateValue(entry.timestamp)}};
}

// Nothing is required here, not even the purchase line id that the reader is given as key column.
// An entry without a price or quantity comes back with 0 instead of being refused for it.
ItemPriceEntry InventoryCloudRows::_itemPriceEntryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"ItemPriceEntry"_s, row, u"purchase_line_id"_s);
  ItemPriceEntry entry;
  entry.purchaseId = reader.text(u"purchase_id"_s, {});
  entry.purchaseLineId = reader.text(u"purchase_line_id"_s, {});
  entry.purchaseLineProduct = reader.text(u"purchase_line_product"_s, {});
  entry.price = reader.number(u"price"_s, 0);
  entry.quantity = reader.number(u"quantity"_s, 0);
  entry.timestamp = dateOrOldest(reader, u"timestamp"_s);
  return entry;
}

QJsonObject InventoryCloudRows::_itemEditHistoryToMap(const ItemEditHistory& edit) {
  QJsonObject row;
  row.insert(u"edit_id"_s, edit.editId);
  row.insert(u"owner_uid"_s, edit.ownerUid);
  row.insert(u"item_id"_s, edit.itemId);
  row.insert(u"item_name"_s, edit.itemName);
  row.insert(u"previous_quantity"_s, edit.previousQuantity);
  row.insert(u"new_quantity"_s, edit.newQuantity);
  row.insert(u"previous_price"_s, edit.previousPrice);
  row.insert(u"new_price"_s, edit.newPrice);
  // An edit has one time; the two change columns repeat it for the server's newer-wins rule.
  row.insert(u"edited_at"_s, dateValue(edit.editedAt));
  row.insert(u"created_at"_s, dateValue(edit.editedAt));
  row.insert(u"updated_at"_s, dateValue(edit.editedAt));
  writeActors(row, edit);
  return row;
}

// Only the edit id and the item id are required; the owner, which an item row must have, may be
// missing here.
ItemEditHistory InventoryCloudRows::_itemEditHistoryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"ItemEditHistory"_s, row, u"edit_id"_s);
  ItemEditHistory edit{.editId = reader.requiredText(u"edit_id"_s)};
  edit.ownerUid = reader.text(u"owner_uid"_s, {});
  edit.itemId = reader.requiredText(u"item_id"_s);
  edit.itemName = reader.text(u"item_name"_s, {});
  // The four numbers fall back to 0 separately. A row with new_quantity 5 and no previous_quantity
  // therefore reads as a change from 0 to 5.
  edit.previousQuantity = reader.number(u"previous_quantity"_s, 0);
  edit.newQuantity = reader.number(u"new_quantity"_s, 0);
  edit.previousPrice = reader.number(u"previous_price"_s, 0);
  edit.newPrice = reader.number(u"new_price"_s, 0);
  // Reading this one time loses nothing, because the writer puts the same value in created_at and
  // updated_at.
  edit.editedAt = dateOrOldest(reader, u"edited_at"_s);
  readActors(reader, edit);
  return edit;
}

QJsonObject InventoryCloudRows::_stockBatchToMap(const StockBatch& batch) {
  QJsonObject row;
  row.insert(u"batch_id"_s, batch.batchId);
  row.insert(u"owner_uid"_s, batch.ownerUid);
  row.insert(u"product_name"_s, batch.productName);
  row.insert(u"category"_s, batch.category);
  row.insert(u"total_quantity"_s, batch.totalQuantity);
  row.insert(u"remaining_quantity"_s, batch.remainingQuantity);
  // The name written here is what the reader looks up again, so renaming a source type changes
  // what already stored rows mean to it.
  row.insert(u"source_type"_s, stockSourceTypeName(batch.sourceType));
  row.insert(u"source_id"_s, batch.sourceId);
  row.insert(u"cost_price"_s, batch.costPrice);
  writeLifecycle(row, batch);
  writeActors(row, batch);
  return row;
}

StockBatch InventoryCloudRows::_stockBatchFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"StockBatch"_s, row, u"batch_id"_s);
  StockBatch batch{.batchId = reader.requiredText(u"batch_id"_s)};
  batch.ownerUid = reader.text(u"owner_uid"_s, {});
  batch.productName = reader.text(u"product_name"_s, {});
  batch.category = reader.text(u"category"_s, {});
  // Neither quantity is derived from the other: a row with total_quantity 10 and no
  // remaining_quantity gives a batch with 0 remaining, not 10.
  batch.totalQuantity = reader.number(u"total_quantity"_s, 0);
  batch.remainingQuantity = reader.number(u"remaining_quantity"_s, 0);
  // The lookup uses the same naming function as the writer, so both directions share one list of
  // names. The fallback is purchase.
  batch.sourceType = enumByName(reader, u"source_type"_s, StockSourceType::purchase,
                                kStockSourceTypeCount, &stockSourceTypeName);
  batch.sourceId = reader.text(u"source_id"_s, {});
  batch.costPrice = reader.number(u"cost_price"_s, 0);
  readLifecycle(reader, batch);
  readActors(reader, batch);
  return batch;
}

QJsonObject InventoryCloudRows::_stockMovementToMap(const StockMovement& movement) {
  QJsonObject row;
  row.insert(u"movement_id"_s, movement.movementId);
  row.insert(u"owner_uid"_s, movement.ownerUid);
  row.insert(u"item_id"_s, movement.itemId);
  row.insert(u"product_name"_s, movement.productName);
  row.insert(u"category"_s, movement.category);
  row.insert(u"movement_type"_s, stockMovementTypeName(movement.type));
  row.insert(u"source_type"_s, stockMovementSourceTypeName(movement.sourceType));
  // The ids that link a movement to its source, batch, reversed movement or command go out as
  // plain text, so an unset one is sent as an empty string and not as null.
  row.insert(u"source_id"_s, movement.sourceId);
  row.insert(u"source_line_id"_s, movement.sourceLineId);
  row.insert(u"reverses_movement_id"_s, movement.reversesMovementId);
  row.insert(u"related_batch_id"_s, movement.relatedBatchId);
  row.insert(u"command_uuid"_s, movement.commandUuid);
  // The direction lives in the type; the quantity is a magnitude.
  row.insert(u"quantity"_s, std::abs(movement.quantity));
  row.insert(u"unit_cost"_s, movement.unitCost);
  row.insert(u"unit_sale_price"_s, movement.unitSalePrice);
  row.insert(u"note"_s, movement.note);
  // A movement keeps three separate times, unlike an item edit, whose single time fills all of its
  // date columns.
  row.insert(u"occurred_at"_s, dateValue(movement.occurredAt));
  row.insert(u"created_at"_s, dateValue(movement.createdAt));
  row.insert(u"updated_at"_s, dateValue(movement.updatedAt));
  writeActors(row, movement);
  return row;
}

StockMovement InventoryCloudRows::_stockMovementFromMap(const QJsonObject& row) {
  const CloudRowReader reader(u"StockMovement"_s, row, u"movement_id"_s);
  // A missing id stays empty: the pull skips such a row rather than invent a key.
  StockMovement movement{.movementId = reader.text(u"movement_id"_s, {})};
  movement.ownerUid = reader.text(u"owner_uid"_s, {});
  movement.itemId = reader.text(u"item_id"_s, {});
  movement.productName = reader.text(u"product_name"_s, {});
  movement.category = reader.text(u"category"_s, {});
  // The fallback matters more here than for other columns: the quantity below loses its sign, so
  // the type alone tells whether stock came in or went out.
  movement.type = enumByName(reader, u"movement_type"_s, StockMovementType::stockIn,
                             kStockMovementTypeCount, &stockMovementTypeName);
  movement.sourceType = enumByName(reader, u"source_type"_s, StockMovementSourceType::system,
                                   kStockMovementSourceTypeCount, &stockMovementSourceTypeName);
  movement.sourceId = reader.text(u"source_id"_s, {});
  movement.sourceLineId = reader.text(u"source_line_id"_s, {});
  movement.reversesMovementId = reader.text(u"reverses_movement_id"_s, {});
  movement.relatedBatchId = reader.text(u"related_batch_id"_s, {});
  movement.commandUuid = reader.text(u"command_uuid"_s, {});
  // The sign is dropped on reading as well as on writing, so a row holding -3 gives 3. Code that
  // uses the movement must take the direction from its type and never expect a negative quantity.
  movement.quantity = std::abs(reader.number(u"quantity"_s, 0));
  movement.unitCost = reader.number(u"unit_cost"_s, 0);
  movement.unitSalePrice = reader.number(u"unit_sale_price"_s, 0);
  movement.note = reader.text(u"note"_s, {});
  movement.occurredAt = dateOrOldest(reader, u"occurred_at"_s);
  movement.createdAt = dateOrOldest(reader, u"created_at"_s);
  movement.updatedAt = dateOrOldest(reader, u"updated_at"_s);
  readActors(reader, movement);
  return movement;
}
