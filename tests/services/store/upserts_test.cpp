/*
 * Checks what the store writes into rows on upsert: the owner from the scope, the acting user and
 * device from MutationActorContext, and the change time. Single-row upserts stamp the actor while
 * a command is under way, whereas the list forms stamp only the owner. Each test saves through the
 * store and reads the row back through db(), and some also check the caller's object, which
 * receives the stamps too.
 */
#include "services/mutation_actor_context.h"
#include "store_fixture.h"

namespace {

class UpsertsTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base must run first: it resets the store, which would drop a scope set earlier.
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }
  void TearDown() override {
    // The actor is set through a static call rather than on the store, so it is cleared
    // separately; left in place, it would stamp rows in later tests.
    MutationActorContext::clearCurrent();
    StoreTest::TearDown();
  }
  // Makes the upserts that follow count as part of a command. The arguments are user id, device id
  // and device name, in that order.
  static void actInCommand() {
    MutationActorContext::setCurrent(MutationActorContext(
        QStringLiteral("user-1"), QStringLiteral("device_1"), QStringLiteral("Front desk")));
  }
};

TEST_F(UpsertsTest, OutsideACommandOnlyTheOwnerIsStamped) {
  Sale sale{.saleId = QStringLiteral("s1"),
            .ownerUid = QStringLiteral("someone-else"),
            .lines = {SaleLine{.itemName = QStringLiteral("a")}},
            .updatedByUserId = QStringLiteral("kept")};
  store().upsertSale(sale);
  // The scope's owner replaces the one given, in the caller's object as well as in the stored row.
  EXPECT_EQ(sale.ownerUid, QStringLiteral("owner-a"));
  const auto back = db().sales().getByKey(QStringLiteral("s1"));
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-a"));
  EXPECT_EQ(back->updatedByUserId, QStringLiteral("kept"));
  EXPECT_EQ(back->createdByUserId, std::nullopt);
  EXPECT_EQ(back->lines[0].updatedByUserId, std::nullopt);
}

TEST_F(UpsertsTest, ANewSaleInACommandStampsItsLinesAndPayments) {
  actInCommand();
  Sale sale{.saleId = QStringLiteral("s1"),
            .lines = {SaleLine{.itemName = QStringLiteral("a"),
                               .stockBatchAllocations = {StockBatchAllocation{}}},
                      SaleLine{.itemName = QStringLiteral("b")}},
            .payments = {CustomerPayment{.amount = 2}}};
  store().upsertSale(sale);
  const auto back = db().sales().getByKey(QStringLiteral("s1"));
  // Generic, because sale, line and payment are different types that share these field names.
  const auto expectStamped = [](const auto& r, const char* what) {
    EXPECT_EQ(r.createdByUserId, QStringLiteral("user-1")) << what;
    EXPECT_EQ(r.createdByDeviceId, QStringLiteral("device_1")) << what;
    EXPECT_EQ(r.createdByDeviceName, QStringLiteral("Front desk")) << what;
    EXPECT_EQ(r.updatedByUserId, QStringLiteral("user-1")) << what;
    EXPECT_EQ(r.updatedByDeviceId, QStringLiteral("device_1")) << what;
  };
  expectStamped(*back, "sale");
  expectStamped(back->lines[0], "line 0");
  expectStamped(back->lines[1], "line 1");
  expectStamped(back->payments[0], "payment");
  expectStamped(sale.payments[0], "caller's copy");
}

TEST_F(UpsertsTest, AnExistingSaleGivesAddedLinesOnlyUpdatedBy) {
  Sale sale{.saleId = QStringLiteral("s1"), .lines = {SaleLine{.itemName = QStringLiteral("a")}}};
  // Saved before any actor is set, so the stored sale has no creator for the later upsert to keep.
  store().upsertSale(sale);
  actInCommand();
  sale.lines.append(SaleLine{.itemName = QStringLiteral("added")});
  sale.payments.append(
      CustomerPayment{.amount = 1, .createdByUserId = QStringLiteral("elsewhere")});
  store().upsertSale(sale);
  const auto back = db().sales().getByKey(QStringLiteral("s1"));
  EXPECT_EQ(back->createdByUserId, std::nullopt);
  EXPECT_EQ(back->updatedByUserId, QStringLiteral("user-1"));
  // The line is new but its sale is not, and the sale decides: no creator is filled in, only the
  // updated-by fields.
  EXPECT_EQ(back->lines[1].createdByUserId, std::nullopt);
  EXPECT_EQ(back->lines[1].updatedByDeviceId, QStringLiteral("device_1"));
  // A creator already present on an added payment is left alone.
  EXPECT_EQ(back->payments[0].createdByUserId, QStringLiteral("elsewhere"));
  EXPECT_EQ(db().sales().count(), 1);
}

TEST_F(UpsertsTest, PurchaseLinesAreStampedAndMovementsBatchesAndEditsToo) {
  actInCommand();
  Purchase purchase{.purchaseId = QStringLiteral("p1"),
                    .lines = {PurchaseLine({.product = QStringLiteral("x")})}};
  store().upsertPurchase(purchase);
  EXPECT_EQ(db().purchases().getByKey(QStringLiteral("p1"))->lines[0].createdByUserId,
            QStringLiteral("user-1"));
  StockBatch batch{.batchId = QStringLiteral("b1")};
  store().upsertStockBatch(batch);
  StockMovement movement{.movementId = QStringLiteral("m1")};
  store().upsertStockMovement(movement);
  ItemEditHistory edit{.editId = QStringLiteral("e1")};
  store().saveItemEditHistory(edit);
  // Each kind is checked on a different stamp: device name for the batch, owner for the movement,
  // updating user for the edit.
  EXPECT_EQ(db().stockBatchs().getByKey(QStringLiteral("b1"))->createdByDeviceName,
            QStringLiteral("Front desk"));
  EXPECT_EQ(db().stockMovements().getByKey(QStringLiteral("m1"))->ownerUid,
            QStringLiteral("owner-a"));
  EXPECT_EQ(db().itemEditHistorys().getByKey(QStringLiteral("e1"))->updatedByUserId,
            QStringLiteral("user-1"));
}

TEST_F(UpsertsTest, ListUpsertsStampTheOwnerOnlyAndAcceptEmptyLists) {
  // An actor is set on purpose, so the missing updatedByUserId below shows that the list form
  // ignores it.
  actInCommand();
  QList<Sale> sales{Sale{.saleId = QStringLiteral("s1")}, Sale{.saleId = QStringLiteral("s2")}};
  store().upsertSales(sales);
  EXPECT_EQ(db().sales().count(), 2);
  const auto back = db().sales().getByKey(QStringLiteral("s2"));
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-a"));
  EXPECT_EQ(back->updatedByUserId, std::nullopt);
  // The id given by the database is written back into the caller's list.
  EXPECT_NE(sales[1].id, db::kAutoIncrement);

  store().setScope(std::nullopt);
  QList<StockMovement> none;
  // An empty list is accepted even without a scope, while a list with one row fails.
  EXPECT_NO_THROW(store().upsertStockMovements(none));
  QList<Purchase> one{Purchase{.purchaseId = QStringLiteral("p1")}};
  expectNoUserBound([&] { store().upsertPurchases(one); });
  Item item{.itemId = QStringLiteral("i1")};
  expectNoUserBound([&] { store().upsertItem(item); });
  EXPECT_EQ(db().purchases().count(), 0);
  EXPECT_EQ(db().items().count(), 0);
}

// A device whose clock runs behind must still replace the row it edits, here and in the cloud.
TEST_F(UpsertsTest, ALocalChangeIsStampedAfterTheStoredRowWhateverTheClockSays) {
  const DateTime stored = DateTime::utc(2026, 5, 4, 10, 0);
  Party party{
      .partyId = QStringLiteral("p1"), .name = QStringLiteral("first"), .updatedAt = stored};
  store().upsertParty(party);
  // The result is the later of the given time and the stored time plus one microsecond. The cases
  // run in order on one row: 09:00 against a stored 10:00 gives 10:00:00.000001, giving that same
  // time again yields 10:00:00.000002, and 10:01 is kept.
  const struct {
    const char* name;
    DateTime given;
    DateTime expected;
  } cases[] = {
      {"slow clock", stored.addSeconds(-3600), stored.addMicroseconds(1)},
      {"same time", stored.addMicroseconds(1), stored.addMicroseconds(2)},
      {"later clock kept", stored.addSeconds(60), stored.addSeconds(60)},
  };
  for (const auto& c : cases) {
    // Starts from the stored row, so each case is measured against the time the previous one left.
    Party edit = *db().partys().getByKey(QStringLiteral("p1"));
    edit.name = QString::fromLatin1(c.name);
    edit.updatedAt = c.given;
    store().upsertParty(edit);
    // The adjusted time must reach the caller's copy too, or it would disagree with the stored
    // row.
    EXPECT_EQ(edit.updatedAt, c.expected) << c.name;
    EXPECT_EQ(db().partys().getByKey(QStringLiteral("p1"))->updatedAt, c.expected) << c.name;
  }
}

}  // namespace
