// The ledger and stock report a device reads from what it holds: a staff device whose role may
// see the ledger but not purchases holds the stock batches the purchases filled, not the
// purchases, and must read the same remainders as the owner, without the purchases' money. A sale
// the shop never recorded (refused by the cloud, or left unsent by a user whose access ended) moved
// no stock and is in neither.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "ledger/ledger_fixtures.h"
#include "models/business_mutation_outbox.h"
#include "state/app_state_ledger.h"
#include "state/support/state_fixture.h"

using namespace ledger_fixtures;

namespace {

const DateTime kBought1 = DateTime::local(2026, 3, 9, 9, 0);
const DateTime kBought2 = DateTime::local(2026, 3, 9, 10, 0);
const DateTime kSold1 = DateTime::local(2026, 3, 10, 11, 0);
const DateTime kSold2 = DateTime::local(2026, 3, 10, 11, 1);
const DateTime kSold3 = DateTime::local(2026, 3, 11, 12, 0);
const DateTime kHeld = DateTime::local(2026, 3, 11, 13, 0);
const DateTime kEvening = DateTime::local(2026, 3, 11, 20, 0);

const QStringList kSalesAndLedger = {"sales.view",   "sales.create",   "sales.update",
                                     "sales.delete", "customers.view", "ledger.access",
                                     "sales.access", "inventory.view", "stock_batches.view"};

enum class SignedIn { owner, staff };

struct ReadingCase {
  const char* id;
  SignedIn who;
  QStringList extraRights;
  bool holdsPurchases;  // whether the device's store holds the purchase itself
  QStringList ledger;   // newest first
  double inwardAmount;
};

std::ostream& operator<<(std::ostream& os, const ReadingCase& c) { return os << c.id; }

const QStringList kOwnersReading = {
    "OUT Rice|Ali|3|240|33|sale#3",
    "OUT Rice|Ali|9|720|36|sale#2",
    "OUT Rice|Ali|5|400|45|sale#1",
    "IN Rice|Hamid Traders|30|1800|50|purchase#7",
    "IN Rice|Hamid Traders|20|1000|20|purchase#7",
};
const QStringList kReadingWithoutMoney = {
    "OUT Rice|Ali|3|240|33|sale#3",        "OUT Rice|Ali|9|720|36|sale#2",
    "OUT Rice|Ali|5|400|45|sale#1",        "IN Rice|Purchase|30|0|50|purchase#-",
    "IN Rice|Purchase|20|0|20|purchase#-",
};

const ReadingCase kReadingCases[] = {
    {"owner_reads_the_purchase_lines", SignedIn::owner, {}, true, kOwnersReading, 2800},
    {"staff_with_a_purchase_right_reads_them_too",
     SignedIn::staff,
     {"purchases.view"},
     true,
     kOwnersReading,
     2800},
    {"staff_without_purchases_reads_their_batches",
     SignedIn::staff,
     {},
     false,
     kReadingWithoutMoney,
     0},
    // Purchases left in the store (from an earlier role) still show no money.
    {"staff_without_the_right_ignores_held_purchases",
     SignedIn::staff,
     {},
     true,
     kReadingWithoutMoney,
     0},
};

class LedgerBooks : public StateTest {
 protected:
  // The owner bought Rice 20 at 50 and 30 at 60 on one purchase (each line filled a batch);
  // 5, 9 and 3 were sold at 80.
  void storeBooks(bool withPurchase) {
    store().setScope(kOwner);
    if (withPurchase) {
      Purchase bought = purchase(
          QStringLiteral("Hamid Traders"),
          {purchaseLine(QStringLiteral("Rice"), 20, 50, true, kBought1, QStringLiteral("L1")),
           purchaseLine(QStringLiteral("Rice"), 30, 60, true, kBought2, QStringLiteral("L2"))},
          7, QStringLiteral("P1"));
      bought.ownerUid = kOwner;
      store().upsertPurchase(bought);
    }
    QList<StockBatch> batches = {purchaseBatch(QStringLiteral("P1::L1"), 20, 0, 50, kBought1),
                                 purchaseBatch(QStringLiteral("P1::L2"), 30, 33, 60, kBought2)};
    store().upsertStockBatches(batches);
    Item rice = item(QStringLiteral("Rice"), 33, 60, kBought1, QStringLiteral("P1"));
    rice.ownerUid = kOwner;
    store().upsertItem(rice);
    QList<Sale> sales = {soldRice(1, 5, kSold1), soldRice(2, 9, kSold2), soldRice(3, 3, kSold3)};
    store().upsertSales(sales);
  }
  static StockBatch purchaseBatch(const QString& sourceId, double quantity, double remaining,
                                  double cost, const DateTime& date) {
    StockBatch b = batch(QStringLiteral("Rice"), StockSourceType::purchase, quantity, cost, date);
    b.ownerUid = kOwner;
    b.sourceId = sourceId;
    b.remainingQuantity = remaining;
    return b;
  }
  static Sale soldRice(qint64 receiptNo, double quantity, const DateTime& date) {
    Sale s = sale(QStringLiteral("Ali"), {saleLine(QStringLiteral("Rice"), quantity, 80, date)},
                  receiptNo);
    s.ownerUid = kOwner;
    s.date = date;
    s.stockApplied = true;
    return s;
  }
  void signIn(const ReadingCase& c) {
    if (c.who == SignedIn::owner) {
      bindOwner();
    } else {
      permissions.tenantOwner = false;
      for (const QString& right : kSalesAndLedger + c.extraRights)
        permissions.granted.insert(right);
      bindStaff();
    }
    state().refreshLocalState();
  }
};

class LedgerReading : public LedgerBooks, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(LedgerReading, GivesTheOwnersRemaindersWithoutPurchaseMoneyItMayNotSee) {
  const ReadingCase& c = GetParam();
  storeBooks(c.holdsPurchases);
  signIn(c);
  ASSERT_EQ(state().purchases().size(), c.holdsPurchases ? 1 : 0);

  const QList<InventoryMovement> movements = AppStateLedger::generateLedger(state());
  EXPECT_EQ(describeAll(movements), c.ledger);
  const LedgerDisplaySummary summary = AppStateLedger::displaySummary(
      AppStateLedger::displayRows(movements, LedgerViewMode::detail));
  EXPECT_DOUBLE_EQ(summary.inwardQuantity, 50);
  EXPECT_EQ(summary.inwardEntries, 2);
  EXPECT_DOUBLE_EQ(summary.inwardAmount, c.inwardAmount);
  EXPECT_DOUBLE_EQ(summary.outwardQuantity, 17);

  const QList<StockReportRow> report = AppStateLedger::stockReportRows(state(), kSold3, kBought1);
  ASSERT_EQ(report.size(), 1);
  EXPECT_DOUBLE_EQ(report[0].opening, 0);
  EXPECT_DOUBLE_EQ(report[0].received, 50);
  EXPECT_DOUBLE_EQ(report[0].consumption, 17);
  EXPECT_DOUBLE_EQ(report[0].closing, 33);
}

INSTANTIATE_TEST_SUITE_P(Table, LedgerReading, ::testing::ValuesIn(kReadingCases),
                         [](const auto& info) { return std::string(info.param.id); });

// The staff device holds, besides the shop's three sales, a sale of 20 the cloud refused and one
// of 7 that a user whose access ended left unsent: neither moved the shop's stock.
TEST_F(LedgerBooks, LeavesOutSalesTheShopNeverRecorded) {
  storeBooks(false);
  const struct {
    double quantity;
    BusinessMutationStatus status;
    QString actor;
    bool sent;
  } unrecorded[] = {
      // Sent by this sign-in and refused by the cloud.
      {20, BusinessMutationStatus::conflicted, kStaff, true},
      // Still waiting, made by a sign-in that ended.
      {7, BusinessMutationStatus::pending, QStringLiteral("qr_old"), false},
  };
  qint64 receipt = 10;
  for (const auto& c : unrecorded) {
    Sale held = soldRice(++receipt, c.quantity, kHeld);
    held.stockApplied = false;
    QList<Sale> sales = {held};
    store().upsertSales(sales);
    BusinessMutationOutbox row;
    row.actorUid = c.actor;
    row.commandType = QStringLiteral("sale.save");
    row.payloadJson = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"operation", "create"}, {"sale_id", held.saleId}})
            .toJson(QJsonDocument::Compact));
    row.status = c.status;
    if (c.sent) row.lastAttemptAt = DateTime::now();
    store().upsertBusinessMutation(row);
  }
  signIn(ReadingCase{.who = SignedIn::staff});
  state().noteOutboxChanged();
  ASSERT_EQ(state().sales().size(), 5);

  const QList<InventoryMovement> movements = AppStateLedger::generateLedger(state());
  EXPECT_EQ(describeAll(movements), kReadingWithoutMoney);
  const LedgerDisplaySummary summary = AppStateLedger::displaySummary(
      AppStateLedger::displayRows(movements, LedgerViewMode::detail));
  EXPECT_DOUBLE_EQ(summary.outwardQuantity, 17);
  EXPECT_DOUBLE_EQ(summary.outwardAmount, 1360);

  const QList<StockReportRow> report = AppStateLedger::stockReportRows(state(), kEvening, kBought1);
  ASSERT_EQ(report.size(), 1);
  EXPECT_DOUBLE_EQ(report[0].consumption, 17);
  EXPECT_DOUBLE_EQ(report[0].closing, 33);
}

}  // namespace
