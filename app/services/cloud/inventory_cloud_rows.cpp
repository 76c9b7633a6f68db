#include "services/cloud/inventory_cloud_rows.h"

#include <cmath>

#include "core/latin1_text.h"
#include "services/cloud/cloud_row_columns.h"

using namespace CloudRowColumns;

namespace {

using Latin1Text::s;

}  // namespace

QJsonObject InventoryCloudRows::_itemToMap(const Item& item) {
  QJsonObject row;
  writeReview(row, item);
  row.insert(s("item_id"), item.itemId);
  row.insert(s("owner_uid"), item.ownerUid);
  row.insert(s("name"), item.name);
  row.insert(s("category"), item.category);
  row.insert(s("quantity"), item.quantity);
  row.insert(s("price"), item.price);
  writeLifecycle(row, item);
  row.insert(s("source_purchase_id"), item.sourcePurchaseId);
  row.insert(s("price_history"), writeEmbedded(item.priceHistory, &_itemPriceEntryToMap));
  writeActors(row, item);
  return row;
}

Item InventoryCloudRows::_itemFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("Item"), row, s("item_id"));
  Item item{.itemId = reader.requiredText(s("item_id"))};
  readReview(reader, item);
  item.ownerUid = reader.requiredText(s("owner_uid"));
  item.name = reader.requiredText(s("name"));
  item.category = reader.text(s("category"), {});
  item.quantity = reader.requiredNumber(s("quantity"));
  item.price = reader.requiredNumber(s("price"));
  readLifecycle(reader, item);
  item.sourcePurchaseId = reader.text(s("source_purchase_id"), {});
  item.priceHistory = readEmbedded(
      reader, row, s("price_history"),
      [](const QJsonObject& entry, qsizetype) { return _itemPriceEntryFromMap(entry); });
  readActors(reader, item);
  return item;
}

QJsonObject InventoryCloudRows::_itemPriceEntryToMap(const ItemPriceEntry& entry) {
  return QJsonObject{{s("purchase_id"), entry.purchaseId},
                     {s("purchase_line_id"), entry.purchaseLineId},
                     {s("purchase_line_product"), entry.purchaseLineProduct},
                     {s("price"), entry.price},
                     {s("quantity"), entry.quantity},
                     {s("timestamp"), dateValue(entry.timestamp)}};
}

ItemPriceEntry InventoryCloudRows::_itemPriceEntryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("ItemPriceEntry"), row, s("purchase_line_id"));
  ItemPriceEntry entry;
  entry.purchaseId = reader.text(s("purchase_id"), {});
  entry.purchaseLineId = reader.text(s("purchase_line_id"), {});
  entry.purchaseLineProduct = reader.text(s("purchase_line_product"), {});
  entry.price = reader.number(s("price"), 0);
  entry.quantity = reader.number(s("quantity"), 0);
  entry.timestamp = dateOrOldest(reader, s("timestamp"));
  return entry;
}

QJsonObject InventoryCloudRows::_itemEditHistoryToMap(const ItemEditHistory& edit) {
  QJsonObject row;
  row.insert(s("edit_id"), edit.editId);
  row.insert(s("owner_uid"), edit.ownerUid);
  row.insert(s("item_id"), edit.itemId);
  row.insert(s("item_name"), edit.itemName);
  row.insert(s("previous_quantity"), edit.previousQuantity);
  row.insert(s("new_quantity"), edit.newQuantity);
  row.insert(s("previous_price"), edit.previousPrice);
  row.insert(s("new_price"), edit.newPrice);
  // An edit has one time; the two change columns repeat it for the server's newer-wins rule.
  row.insert(s("edited_at"), dateValue(edit.editedAt));
  row.insert(s("created_at"), dateValue(edit.editedAt));
  row.insert(s("updated_at"), dateValue(edit.editedAt));
  writeActors(row, edit);
  return row;
}

ItemEditHistory InventoryCloudRows::_itemEditHistoryFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("ItemEditHistory"), row, s("edit_id"));
  ItemEditHistory edit{.editId = reader.requiredText(s("edit_id"))};
  edit.ownerUid = reader.text(s("owner_uid"), {});
  edit.itemId = reader.requiredText(s("item_id"));
  edit.itemName = reader.text(s("item_name"), {});
  edit.previousQuantity = reader.number(s("previous_quantity"), 0);
  edit.newQuantity = reader.number(s("new_quantity"), 0);
  edit.previousPrice = reader.number(s("previous_price"), 0);
  edit.newPrice = reader.number(s("new_price"), 0);
  edit.editedAt = dateOrOldest(reader, s("edited_at"));
  readActors(reader, edit);
  return edit;
}

QJsonObject InventoryCloudRows::_stockBatchToMap(const StockBatch& batch) {
  QJsonObject row;
  row.insert(s("batch_id"), batch.batchId);
  row.insert(s("owner_uid"), batch.ownerUid);
  row.insert(s("product_name"), batch.productName);
  row.insert(s("category"), batch.category);
  row.insert(s("total_quantity"), batch.totalQuantity);
  row.insert(s("remaining_quantity"), batch.remainingQuantity);
  row.insert(s("source_type"), stockSourceTypeName(batch.sourceType));
  row.insert(s("source_id"), batch.sourceId);
  row.insert(s("cost_price"), batch.costPrice);
  writeLifecycle(row, batch);
  writeActors(row, batch);
  return row;
}

StockBatch InventoryCloudRows::_stockBatchFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("StockBatch"), row, s("batch_id"));
  StockBatch batch{.batchId = reader.requiredText(s("batch_id"))};
  batch.ownerUid = reader.text(s("owner_uid"), {});
  batch.productName = reader.text(s("product_name"), {});
  batch.category = reader.text(s("category"), {});
  batch.totalQuantity = reader.number(s("total_quantity"), 0);
  batch.remainingQuantity = reader.number(s("remaining_quantity"), 0);
  batch.sourceType = enumByName(reader, s("source_type"), StockSourceType::purchase,
                                kStockSourceTypeCount, &stockSourceTypeName);
  batch.sourceId = reader.text(s("source_id"), {});
  batch.costPrice = reader.number(s("cost_price"), 0);
  readLifecycle(reader, batch);
  readActors(reader, batch);
  return batch;
}

QJsonObject InventoryCloudRows::_stockMovementToMap(const StockMovement& movement) {
  QJsonObject row;
  row.insert(s("movement_id"), movement.movementId);
  row.insert(s("owner_uid"), movement.ownerUid);
  row.insert(s("item_id"), movement.itemId);
  row.insert(s("product_name"), movement.productName);
  row.insert(s("category"), movement.category);
  row.insert(s("movement_type"), stockMovementTypeName(movement.type));
  row.insert(s("source_type"), stockMovementSourceTypeName(movement.sourceType));
  row.insert(s("source_id"), movement.sourceId);
  row.insert(s("source_line_id"), movement.sourceLineId);
  row.insert(s("reverses_movement_id"), movement.reversesMovementId);
  row.insert(s("related_batch_id"), movement.relatedBatchId);
  row.insert(s("command_uuid"), movement.commandUuid);
  // The direction lives in the type; the quantity is a magnitude.
  row.insert(s("quantity"), std::abs(movement.quantity));
  row.insert(s("unit_cost"), movement.unitCost);
  row.insert(s("unit_sale_price"), movement.unitSalePrice);
  row.insert(s("note"), movement.note);
  row.insert(s("occurred_at"), dateValue(movement.occurredAt));
  row.insert(s("created_at"), dateValue(movement.createdAt));
  row.insert(s("updated_at"), dateValue(movement.updatedAt));
  writeActors(row, movement);
  return row;
}

StockMovement InventoryCloudRows::_stockMovementFromMap(const QJsonObject& row) {
  const CloudRowReader reader(s("StockMovement"), row, s("movement_id"));
  // A missing id stays empty: the pull skips such a row rather than invent a key.
  StockMovement movement{.movementId = reader.text(s("movement_id"), {})};
  movement.ownerUid = reader.text(s("owner_uid"), {});
  movement.itemId = reader.text(s("item_id"), {});
  movement.productName = reader.text(s("product_name"), {});
  movement.category = reader.text(s("category"), {});
  movement.type = enumByName(reader, s("movement_type"), StockMovementType::stockIn,
                             kStockMovementTypeCount, &stockMovementTypeName);
  movement.sourceType = enumByName(reader, s("source_type"), StockMovementSourceType::system,
                                   kStockMovementSourceTypeCount, &stockMovementSourceTypeName);
  movement.sourceId = reader.text(s("source_id"), {});
  movement.sourceLineId = reader.text(s("source_line_id"), {});
  movement.reversesMovementId = reader.text(s("reverses_movement_id"), {});
  movement.relatedBatchId = reader.text(s("related_batch_id"), {});
  movement.commandUuid = reader.text(s("command_uuid"), {});
  movement.quantity = std::abs(reader.number(s("quantity"), 0));
  movement.unitCost = reader.number(s("unit_cost"), 0);
  movement.unitSalePrice = reader.number(s("unit_sale_price"), 0);
  movement.note = reader.text(s("note"), {});
  movement.occurredAt = dateOrOldest(reader, s("occurred_at"));
  movement.createdAt = dateOrOldest(reader, s("created_at"));
  movement.updatedAt = dateOrOldest(reader, s("updated_at"));
  readActors(reader, movement);
  return movement;
}
