#pragma once
// Cloud rows of the inventory: items with their price history, item edit history, stock batches
// and stock movements. The stock enumerations travel by their exact names.

#include <QJsonObject>

#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"

struct InventoryCloudRows {
  static QJsonObject _itemToMap(const Item& item);
  static Item _itemFromMap(const QJsonObject& row);
  static QJsonObject _itemPriceEntryToMap(const ItemPriceEntry& entry);
  static ItemPriceEntry _itemPriceEntryFromMap(const QJsonObject& row);
  static QJsonObject _itemEditHistoryToMap(const ItemEditHistory& edit);
  static ItemEditHistory _itemEditHistoryFromMap(const QJsonObject& row);
  static QJsonObject _stockBatchToMap(const StockBatch& batch);
  static StockBatch _stockBatchFromMap(const QJsonObject& row);
  static QJsonObject _stockMovementToMap(const StockMovement& movement);
  static StockMovement _stockMovementFromMap(const QJsonObject& row);
};
