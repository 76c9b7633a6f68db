// Cloud row forms of the business records: round trips, reader rules and embedded keys.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>

#include "services/cloud/cloud_row_columns.h"
#include "services/cloud/cloud_service.h"

namespace {

// Carries milliseconds and microseconds, 123 and 456, so the epoch comparison in the sale test
// fails if a row form drops anything finer than a second or a millisecond.
const DateTime kAt = DateTime::utc(2024, 5, 6, 7, 8, 9, 123, 456);
// Built as local time on purpose of the sale test: what comes back must be the same instant but
// marked as UTC, which a value that was UTC from the start could not show.
const DateTime kLater = DateTime::local(2024, 6, 1, 12, 0, 0, 5);

// Gives each audit field its own suffix behind the tag, so tag "pay" yields "pay-cu", "pay-cd" and
// so on. Because no two values agree, a reader that takes one audit column for another changes the
// row, and nested elements with other tags cannot be mixed up with their parent. As a template it
// compiles only for records that have all five fields.
template <class R>
void fillAudit(R& r, const QString& tag) {
  r.createdByUserId = tag + "-cu";
  r.createdByDeviceId = tag + "-cd";
  r.createdByDeviceName = tag + "-cn";
  r.updatedByUserId = tag + "-uu";
  r.updatedByDeviceId = tag + "-ud";
}

// Used for the records that carry review fields; price, item edit, stock batch, stock movement and
// balance are built without it. The tag goes into the snapshot as well as the names, so a payment
// inside a sale holds other review data than the sale itself.
template <class R>
void fillReview(R& r, const QString& tag) {
  r.reviewStatus = 2;
  r.pendingByUserId = tag + "-pu";
  r.pendingByDeviceName = tag + "-pn";
  r.pendingAt = kLater;
  // Valid JSON text: tag "sale" gives {"was":"sale"}. The tag is inserted without escaping, so a
  // tag with a quote or a backslash would no longer form valid JSON.
  r.preEditSnapshotJson = "{\"was\":\"" + tag + "\"}";
}

// Leaves the record deleted, so each record passed through here tests the row form of a tombstone,
// not of a live record. The three instants all differ, which makes a mix-up of the created,
// updated and deleted columns visible in the row.
template <class R>
void fillLifecycle(R& r) {
  r.createdAt = kAt;
  r.updatedAt = kLater;
  r.deleted = true;
  // Five seconds after updatedAt: with the same value for both, a reader that filled one from the
  // other would go unnoticed.
  r.deletedAt = kLater.addSeconds(5);
}

// Builds a sale with two lines and two payments, where the second of each is a changed copy of the
// first. The fill helpers run before the copies are taken, so the copies carry the same audit,
// review and lifecycle data; moving a fill call below its copy would leave the second element
// partly empty.
Sale fullSale() {
  // Designated initialisers must follow the order in which the struct declares its members, so
  // moving a field in SaleLine stops this from compiling until the list here is moved too.
  SaleLine kept{.itemName = "Bolt",
                .category = "Metal",
                .quantity = 3.5,
                .rate = 12.25,
                .isSaved = true,
                .isLoan = true,
                .deleted = false,
                .taxPercentage = 17,
                .nonInventory = true,
                .dateTime = kAt,
                .itemId = "I1"};
  // Two allocations, so that order and count can be checked after a read. Their third values, 2
  // and 1.5, add up to the line's quantity of 3.5.
  kept.stockBatchAllocations = {{"M1", "B1", 2, 4.5}, {"M2", "B2", 1.5, 5}};
  fillAudit(kept, "line");
  // Copied after fillAudit and the allocations, so it differs from kept in just the deleted mark
  // and the name; the sale test tells the two apart by these.
  SaleLine gone = kept;
  gone.deleted = true;
  gone.itemName = "Nut";
  CustomerPayment paid{.customerName = "Ali",
                       .customerId = "C1",
                       .date = kAt,
                       .amount = 50,
                       .method = "Bank",
                       .paymentId = "P1"};
  // Sets deleted on this payment before it is copied, so both payments of the sale are deleted
  // ones, and the sale test relies on that for the second.
  fillLifecycle(paid);
  fillReview(paid, "pay");
  fillAudit(paid, "pay");
  CustomerPayment refunded = paid;
  refunded.paymentId = "P2";
  Sale sale{.saleId = "S1",
            .ownerUid = "O1",
            .receiptNo = 42,
            .date = kAt,
            .taxPercentage = 17,
            .taxAmount = 7.5,
            .taxRegistrationNumber = "NTN-9",
            .customerName = "Ali",
            .customerId = "C1",
            .phone = "0300",
            .lines = {kept, gone},
            .payments = {paid, refunded},
            .stockApplied = true,
            .cloudStockApplied = true,
            .pendingBalance = 12.5};
  fillLifecycle(sale);
  fillReview(sale, "sale");
  fillAudit(sale, "sale");
  return sale;
}

// Builds the lines as plain PurchaseLineFields first and wraps them in PurchaseLine when the
// purchase is put together, so changes to a line belong before that point.
Purchase fullPurchase() {
  PurchaseLineFields fields{.lineId = "L1",
                            .product = "Steel",
                            .category = "Metal",
                            .quantity = 10,
                            .price = 3.25,
                            .salePrice = 4,
                            .paidAmount = 20,
                            .addToInventory = true,
                            .isSaved = true,
                            .deleted = false,
                            .syncedToInventory = true,
                            .dateTime = kAt};
  fillAudit(fields, "pl");
  PurchaseLineFields removed = fields;
  // The copy needs an id of its own, since L1 and L2 are what distinguish the two lines in the row
  // besides their flags.
  removed.lineId = "L2";
  removed.deleted = true;
  // syncedToInventory stays true here while addToInventory becomes false. On the first line both
  // are true, so it takes this one to reveal a reader that confuses the two columns.
  removed.addToInventory = false;
  Purchase purchase{.purchaseId = "PU1",
                    .ownerUid = "O1",
                    .receiptNo = 7,
                    .date = kAt,
                    .partyName = "Supplier",
                    .partyId = "PA1",
                    .lines = {PurchaseLine(fields), PurchaseLine(removed)},
                    .paidAmount = 20};
  fillLifecycle(purchase);
  fillReview(purchase, "pu");
  fillAudit(purchase, "pu");
  return purchase;
}

// Covers an expense line with a value and one without, next to the linked purchase fields that
// both lines share through the copy.
FactoryExpense fullExpense() {
  ExpenseLine valued{.name = "Power",
                     .expenseValue = 99.5,
                     .isSaved = true,
                     .deleted = false,
                     .dateTime = kAt,
                     .linkedPurchaseId = "PU1",
                     .linkedPurchaseProduct = "Steel",
                     .linkedPurchaseLineId = "L1"};
  fillAudit(valued, "el");
  ExpenseLine empty = valued;
  // No value is not the same as zero: a reader that turned the missing value into 0 would make the
  // second row differ from the first.
  empty.expenseValue = std::nullopt;
  empty.deleted = true;
  FactoryExpense expense{
      .factoryExpenseId = "FE1", .ownerUid = "O1", .date = kAt, .lines = {valued, empty}};
  fillLifecycle(expense);
  fillReview(expense, "fe");
  fillAudit(expense, "fe");
  return expense;
}

Item fullItem() {
  Item item{.itemId = "I1",
            .ownerUid = "O1",
            .name = "Bolt",
            .category = "Metal",
            .quantity = 12.5,
            .price = 3.75,
            .sourcePurchaseId = "PU1"};
  // The dates run 6 May, 1 June and 9 May, so the entries are not in time order, and the last one
  // has empty texts in its first three fields. The entries must come back as they were, empty ones
  // included.
  item.priceHistory = {{"PU1", "L1", "Bolt", 3.5, 10, kAt},
                       {"PU2", "L9", "Bolt M8", 3.75, 2.5, kLater},
                       {"", "", "", 4, 1, kAt.addDays(3)}};
  fillLifecycle(item);
  fillReview(item, "item");
  fillAudit(item, "item");
  return item;
}

// One case of the round-trip test. The row is the record as first written; the function reads it
// into a record and writes that again, so both ends are JSON and records of different types fit
// into one list.
struct RoundTrip {
  const char* name;
  QJsonObject row;
  std::function<QJsonObject(const QJsonObject&)> readAndWriteAgain;
};

// Builds a filled record of each kind and writes it once. The records that occur in just this test
// are made here, while the sale, purchase, expense and item have their own builders above. A new
// record kind needs an entry in the returned list with its writer and its reader, or nothing tests
// it.
QList<RoundTrip> roundTrips() {
  using C = CloudService;
  Customer customer{.customerId = "C1",
                    .ownerUid = "O1",
                    .name = "Ali",
                    .phone = "0300",
                    .isRetail = true,
                    .agentId = "C9"};
  fillLifecycle(customer);
  fillReview(customer, "c");
  fillAudit(customer, "c");
  CustomerPaymentEntry entry{.paymentId = "E1",
                             .ownerUid = "O1",
                             .customerName = "Ali",
                             .customerId = "C1",
                             .date = kAt,
                             .amount = 25.5,
                             .method = "cheque"};
  fillLifecycle(entry);
  fillReview(entry, "e");
  fillAudit(entry, "e");
  Party party{.partyId = "PA1", .ownerUid = "O1", .name = "Supplier", .phone = "0321"};
  fillLifecycle(party);
  fillReview(party, "p");
  fillAudit(party, "p");
  Payment payment{.paymentId = "PY1",
                  .ownerUid = "O1",
                  .receiptNo = 9,
                  .date = kAt,
                  .partyName = "Supplier",
                  .partyId = "PA1",
                  .phone = "0321",
                  .amount = 70,
                  .type = PaymentType::cheque,
                  .bankName = "HBL",
                  .chequeDate = kLater,
                  .chequeNumber = "CH-1"};
  fillLifecycle(payment);
  fillReview(payment, "py");
  fillAudit(payment, "py");
  CustomerItemPrice price{.priceId = "PR1",
                          .ownerUid = "O1",
                          .customerKey = "C1",
                          .itemId = "I1",
                          .itemKey = "bolt",
                          .itemName = "Bolt",
                          .price = 3.5};
  fillLifecycle(price);
  fillAudit(price, "pr");
  // The four numbers are 1, 2, 3 and 4 so that neither old and new nor quantity and price can be
  // swapped without changing the row.
  ItemEditHistory edit{.editId = "ED1",
                       .ownerUid = "O1",
                       .itemId = "I1",
                       .itemName = "Bolt",
                       .previousQuantity = 1,
                       .newQuantity = 2,
                       .previousPrice = 3,
                       .newPrice = 4,
                       .editedAt = kAt};
  fillAudit(edit, "ed");
  StockBatch batch{.batchId = "B1",
                   .ownerUid = "O1",
                   .productName = "Bolt",
                   .category = "Metal",
                   .totalQuantity = 10,
                   .remainingQuantity = 4.5,
                   .sourceType = StockSourceType::manualAdd,
                   .sourceId = "manual_1",
                   .costPrice = 3.25};
  fillLifecycle(batch);
  fillAudit(batch, "b");
  // Sets createdAt and updatedAt by hand instead of through fillLifecycle, so unlike the sale or
  // the batch this record gets no deletion data.
  StockMovement movement{.movementId = "M1",
                         .ownerUid = "O1",
                         .itemId = "I1",
                         .productName = "Bolt",
                         .category = "Metal",
                         .type = StockMovementType::adjustmentOut,
                         .sourceType = StockMovementSourceType::manualItem,
                         .sourceId = "S1",
                         .sourceLineId = "L1",
                         .reversesMovementId = "M0",
                         .relatedBatchId = "B1",
                         .commandUuid = "CMD1",
                         .quantity = 2.5,
                         .unitCost = 3.25,
                         .unitSalePrice = 5,
                         .note = "count",
                         .occurredAt = kAt,
                         .createdAt = kAt,
                         .updatedAt = kLater};
  fillAudit(movement, "m");
  // A negative balance, so that a reader or writer that lost the sign would be noticed.
  PartyBalanceEntry balance{.ownerUid = "O1", .partyId = "PA1", .balance = -12.5, .updatedAt = kAt};

  return {
      {"sale", C::_saleToMap(fullSale()),
       [](const QJsonObject& r) { return C::_saleToMap(C::_saleFromMap(r)); }},
      {"purchase", C::_purchaseToMap(fullPurchase()),
       [](const QJsonObject& r) { return C::_purchaseToMap(C::_purchaseFromMap(r)); }},
      {"factory expense", C::_factoryExpenseToMap(fullExpense()),
       [](const QJsonObject& r) { return C::_factoryExpenseToMap(C::_factoryExpenseFromMap(r)); }},
      {"customer", C::_customerToMap(customer),
       [](const QJsonObject& r) { return C::_customerToMap(C::_customerFromMap(r)); }},
      {"customer payment entry", C::_cpeToMap(entry),
       [](const QJsonObject& r) { return C::_cpeToMap(C::_cpeFromMap(r)); }},
      {"party", C::_partyToMap(party),
       [](const QJsonObject& r) { return C::_partyToMap(C::_partyFromMap(r)); }},
      {"payment", C::_paymentToMap(payment),
       [](const QJsonObject& r) { return C::_paymentToMap(C::_paymentFromMap(r)); }},
      {"customer item price", C::_customerItemPriceToMap(price),
       [](const QJsonObject& r) {
         return C::_customerItemPriceToMap(C::_customerItemPriceFromMap(r));
       }},
      {"party balance", C::_partyBalanceEntryToMap(balance, "O1"),
       [](const QJsonObject& r) {
         // This writer takes the owner as an argument besides the record, so the second write must
         // be given the same "O1" as the first for the two rows to be comparable.
         return C::_partyBalanceEntryToMap(C::_partyBalanceEntryFromMap(r), "O1");
       }},
      {"item", C::_itemToMap(fullItem()),
       [](const QJsonObject& r) { return C::_itemToMap(C::_itemFromMap(r)); }},
      {"item edit", C::_itemEditHistoryToMap(edit),
       [](const QJsonObject& r) {
         return C::_itemEditHistoryToMap(C::_itemEditHistoryFromMap(r));
       }},
      {"stock batch", C::_stockBatchToMap(batch),
       [](const QJsonObject& r) { return C::_stockBatchToMap(C::_stockBatchFromMap(r)); }},
      {"stock movement", C::_stockMovementToMap(movement),
       [](const QJsonObject& r) { return C::_stockMovementToMap(C::_stockMovementFromMap(r)); }},
  };
}

}  // namespace

// Compares whole JSON objects, nested arrays included, so a column that is lost, added or changed
// on the way fails the case, and the name tells which record it was. The expected row is itself
// the writer's output, which means a new field is covered only once the writer puts it into the
// row.
TEST(CloudRowForms, EveryFullyFilledRowReadsBackToTheSameRow) {
  for (const RoundTrip& trip : roundTrips()) {
    EXPECT_EQ(trip.readAndWriteAgain(trip.row), trip.row) << trip.name;
  }
}

// Looks at the record that was read instead of at its row, which the round trip above cannot do:
// there a reader and a writer that erred in opposite ways would still agree.
TEST(CloudRowForms, ASaleKeepsItsInstantsAsUtcAndItsDeletedElementsInOrder) {
  const Sale original = fullSale();
  const Sale read = CloudService::_saleFromMap(CloudService::_saleToMap(original));
  EXPECT_EQ(read.updatedAt, original.updatedAt);
  EXPECT_TRUE(read.updatedAt.isUtc());
  // Compares the raw epoch counts, so the result rests on the instant alone, down to the
  // microsecond, and not on how DateTime compares values.
  EXPECT_EQ(read.date.microsecondsSinceEpoch(), kAt.microsecondsSinceEpoch());
  // An ASSERT, because the lines below index into the list and must not run when it is shorter;
  // the same holds for the allocations and payments.
  ASSERT_EQ(read.lines.size(), 2);
  EXPECT_EQ(read.lines[0].itemName, "Bolt");
  EXPECT_TRUE(read.lines[1].deleted);
  ASSERT_EQ(read.lines[0].stockBatchAllocations.size(), 2);
  EXPECT_EQ(read.lines[0].stockBatchAllocations[1].batchId, "B2");
  ASSERT_EQ(read.payments.size(), 2);
  EXPECT_EQ(read.payments[1].paymentId, "P2");
  EXPECT_TRUE(read.payments[1].deleted);
}

// Checks for the key itself, so a total written as null or as zero would fail as well. The first
// sale line is the live one, which means its totals are not missing merely because it was deleted.
TEST(CloudRowForms, NoComputedTotalIsWritten) {
  const QJsonObject sale = CloudService::_saleToMap(fullSale());
  const QJsonObject purchase = CloudService::_purchaseToMap(fullPurchase());
  for (const char* column : {"total", "total_with_tax", "total_cogs", "gross_profit"}) {
    EXPECT_FALSE(sale.contains(column)) << column;
    EXPECT_FALSE(purchase.contains(column)) << column;
    EXPECT_FALSE(sale["lines"].toArray()[0].toObject().contains(column)) << column;
  }
}
