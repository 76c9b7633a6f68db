#pragma once
// Goods bought from a party: the purchase document and its rows.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

// The fields of a purchase row, built with designated initialisers and handed to PurchaseLine.
struct PurchaseLineFields {
  // Left empty, the row gets a new key (see PurchaseLine).
  QString lineId;
  QString product;
  QString category;
  double quantity = 0;
  double price = 0;
  double salePrice = 0;
  double paidAmount = 0;
  bool addToInventory = false;
  bool isSaved = false;
  bool deleted = false;
  bool syncedToInventory = false;
  DateTime dateTime = DateTime::defaultNow();
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  friend bool operator==(const PurchaseLineFields&, const PurchaseLineFields&) = default;
};

// One row of a purchase. Unlike every other key, a row key given as empty text is replaced by
// a new one: stock batches take the row's key as part of their source id, so a row must never
// go without one. Build it as PurchaseLine({.product = ..., .quantity = ...}).
struct PurchaseLine : PurchaseLineFields {
  PurchaseLine(PurchaseLineFields fields = {});  // NOLINT(google-explicit-constructor)

  // Counted whatever `deleted` says; the purchase skips deleted rows.
  double total() const { return quantity * price; }

  static const db::Schema<PurchaseLine>& schema();
  friend bool operator==(const PurchaseLine&, const PurchaseLine&) = default;
};

struct Purchase {
  qint64 id = db::kAutoIncrement;
  QString purchaseId = defaultKey();
  QString ownerUid;
  qint64 receiptNo = 0;
  DateTime date;
  QString partyName;
  QString partyId;
  // Deleted rows stay in the list with `deleted` set.
  QList<PurchaseLine> lines;
  // Repeats the sum of the live rows' paid amounts.
  double paidAmount = 0;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  // Sum of the live rows' totals; not rounded, and a not-a-number row total passes through.
  double total() const;

  static const db::Schema<Purchase>& schema();
  friend bool operator==(const Purchase&, const Purchase&) = default;
};
