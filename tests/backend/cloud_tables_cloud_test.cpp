// The cloud service's table exchange against the real gateway: paged pulls on the server's change
// time, bad rows left out, chunked pushes and refused rows.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <limits>

#include "backend/support/log_capture.h"
#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "support/fake_session_view.h"

namespace {

// Small limits make a handful of rows cross the boundaries: 7 rows are pushed in chunks of 2, 2, 2
// and 1 and pulled in pages of 3, 3 and 1.
BackendConfig smallPages() {
  BackendConfig config = CloudBackend::get().config();
  config.pullPageSize = 3;
  config.pushChunkSize = 2;
  return config;
}

// Start of a full pull: it is earlier than any change time the server gives to rows written by
// these tests.
const DateTime kEpoch = DateTime::utc(2020, 1, 1);

// The key starts with the owner's id, so the same suffix used by two owners or two runs does not
// collide. The suffix p1 gives a key ending in -p1 and the name Party p1.
Party party(const OwnerSession& owner, const QString& suffix,
            DateTime at = DateTime::utc(2024, 2, 1)) {
  return Party{.partyId = owner.uid + "-" + suffix,
               .ownerUid = owner.uid,
               .name = "Party " + suffix,
               .phone = "0300",
               .createdAt = at,
               .updatedAt = at};
}

// Sorting makes comparisons independent of the order in which rows arrive. Duplicates are kept, so
// a row read twice lengthens the list and fails the comparison.
template <class T, class KeyOf>
QStringList keys(const QList<T>& records, KeyOf keyOf) {
  QStringList out;
  for (const T& record : records) out << keyOf(record);
  out.sort();
  return out;
}

QStringList partyKeys(const QList<Party>& parties) {
  return keys(parties, [](const Party& p) { return p.partyId; });
}

class CloudTablesCloud : public ::testing::Test {
 protected:
  // The owner's client is created with the small limits, and the service built on it pages and
  // chunks by them. This needs owner and session to be declared before cloud.
  CloudTablesCloud() : owner(smallPages()), cloud(*owner.client, session) {
    session.userId = owner.uid;
  }

  OwnerSession owner;
  FakeSessionView session;
  CloudService cloud;
};

}  // namespace

TEST_F(CloudTablesCloud, APullReadsEveryRowOnceOverSeveralPages) {
  QList<Party> parties;
  for (int i = 0; i < 7; ++i) parties << party(owner, QString::number(i));
  const PushResult pushed = runTask(cloud.pushParties(parties));
  // The count is the sum over all four chunks, not that of the last one.
  EXPECT_EQ(pushed.sentRows, 7);
  EXPECT_TRUE(pushed.refused.isEmpty());

  const PullResult<Party> pulled = runTask(cloud.pullParties(owner.uid, kEpoch));
  // Comparing the full key lists catches both a row lost at a page end and a row delivered on two
  // pages.
  EXPECT_EQ(partyKeys(pulled.records), partyKeys(parties));
  EXPECT_EQ(pulled.skippedRows, 0);
  // The server time is what a caller hands to the next pull as its starting point, so a pull that
  // read rows must supply one.
  ASSERT_TRUE(pulled.serverTime.has_value());

  // A key of two columns pages by both: customers cut across page ends.
  QList<CustomerItemPrice> prices;
  // Eight prices, sorted by customer and then item, fill pages that end after C1/I2 and C3/I0.
  // Both ends fall inside a customer, so continuing by customer alone would skip or repeat rows.
  for (const auto& [customer, items] :
       QList<QPair<QString, int>>{{"C1", 4}, {"C2", 1}, {"C3", 3}}) {
    for (int i = 0; i < items; ++i) {
      prices << CustomerItemPrice{.priceId = owner.uid + customer + QString::number(i),
                                  .ownerUid = owner.uid,
                                  .customerKey = customer,
                                  .itemId = "I" + QString::number(i),
                                  .price = double(i),
                                  .updatedAt = DateTime::utc(2024, 2, 1)};
    }
  }
  EXPECT_EQ(runTask(cloud.pushCustomerItemPrices(prices)).sentRows, 8);
  const PullResult<CustomerItemPrice> pulledPrices =
      runTask(cloud.pullCustomerItemPrices(owner.uid, kEpoch));
  // The records are compared by the two key columns that the paging relies on, and not by price
  // id.
  const auto priceKey = [](const CustomerItemPrice& p) { return p.customerKey + "/" + p.itemId; };
  EXPECT_EQ(keys(pulledPrices.records, priceKey), keys(prices, priceKey));
}

TEST_F(CloudTablesCloud, ARowWrittenAfterAPullWithAnOldDeviceTimeComesWithTheNextPull) {
  runTask(cloud.pushParties({party(owner, "a")}));
  // This pull only fetches the cursor. It has to run before the late row is written, or that row
  // would already be part of it.
  const PullResult<Party> first = runTask(cloud.pullParties(owner.uid, kEpoch));
  ASSERT_TRUE(first.serverTime.has_value());

  // Written late by a device whose clock said 2021: its "updated_at" is far behind the cursor.
  runTask(cloud.pushParties({party(owner, "late", DateTime::utc(2021, 6, 1))}));
  // The cursor is the server's time from the first pull. Filtering on the device's updated_at of
  // 2021 would leave the row out for good.
  const PullResult<Party> next = runTask(cloud.pullParties(owner.uid, *first.serverTime));
  // Only the presence of the late row is required, so the test also accepts that the first party
  // is delivered again.
  EXPECT_TRUE(partyKeys(next.records).contains(owner.uid + "-late"));
}

TEST_F(CloudTablesCloud, BadRowsAreSkippedCountedAndLoggedWhileTheRestArrives) {
  const QString u = owner.uid;
  // The rows are written as raw JSON through the gateway client, because the typed records of the
  // push methods take the movement type as an enum and could not carry an unknown one.
  const auto movement = [&](const QString& id, const QString& type) {
    return QJsonObject{{"movement_id", id},
                       {"owner_uid", u},
                       {"movement_type", type},
                       {"quantity", 1},
                       {"updated_at", "2024-02-01T00:00:00Z"}};
  };
  // One movement is valid, one has an unknown type and one has a blank key, which gives the one
  // record and two skipped rows expected below.
  runTask(owner.client->from("stock_movements")
              .upsert({movement(u + "-good", "stockOut"), movement(u + "-bad", "Teleport"),
                       movement("", "stockIn")},
                      "movement_id"));
  // The first party has a null name and the second is complete. Both go in one request, so the
  // good row has a bad neighbour.
  runTask(
      owner.client->from("parties").upsert({QJsonObject{{"party_id", u + "-nameless"},
                                                        {"owner_uid", u},
                                                        {"name", QJsonValue()},
                                                        {"created_at", "2024-02-01T00:00:00Z"},
                                                        {"updated_at", "2024-02-01T00:00:00Z"}},
                                            QJsonObject{{"party_id", u + "-fine"},
                                                        {"owner_uid", u},
                                                        {"name", "Fine"},
                                                        {"created_at", "2024-02-01T00:00:00Z"},
                                                        {"updated_at", "2024-02-01T00:00:00Z"}}},
                                           "party_id"));
  // The price id is blank, but owner, customer and item are present, and these three columns are
  // also the conflict key of the upsert.
  runTask(owner.client->from("customer_item_prices")
              .upsert({QJsonObject{{"price_id", ""},
                                   {"owner_uid", u},
                                   {"customer_key", "C1"},
                                   {"item_id", "I1"},
                                   {"price", 5},
                                   {"updated_at", "2024-02-01T00:00:00Z"}}},
                      "owner_uid,customer_key,item_id"));

  // Capturing starts after the set-up writes, so the lines checked at the end come from the pulls
  // and the clean-up and not from the upserts.
  LogCapture log;
  const PullResult<StockMovement> movements = runTask(cloud.pullStockMovements(u, kEpoch));
  ASSERT_EQ(movements.records.size(), 1);
  EXPECT_EQ(movements.records[0].movementId, u + "-good");
  // The blank-keyed row is counted as well, although it has no id by which the log could name it.
  EXPECT_EQ(movements.skippedRows, 2);

  const PullResult<Party> parties = runTask(cloud.pullParties(u, kEpoch));
  EXPECT_EQ(partyKeys(parties.records), QStringList{u + "-fine"});
  EXPECT_EQ(parties.skippedRows, 1);

  // A price without its id is still found by its customer and item.
  const PullResult<CustomerItemPrice> prices = runTask(cloud.pullCustomerItemPrices(u, kEpoch));
  ASSERT_EQ(prices.records.size(), 1);
  // The missing id is rebuilt from owner, customer and item by the same function the local storage
  // offers, so the row gets a usable key and does not count as skipped.
  EXPECT_EQ(prices.records[0].priceId, LocalStorageService::customerItemPriceId(u, "C1", "I1"));
  EXPECT_EQ(prices.skippedRows, 0);

  // Blank keys are global; leave none behind for a later run.
  runTask(owner.client->from("stock_movements").eq("movement_id", "").remove());

  // The lines are joined so that each text may appear in any of them. A logged row must be
  // traceable by its id, and for movements the table name must appear too.
  const QString lines = log.captured().join('\n');
  EXPECT_TRUE(lines.contains("stock_movements")) << lines.toStdString();
  EXPECT_TRUE(lines.contains(u + "-bad")) << lines.toStdString();
  EXPECT_TRUE(lines.contains(u + "-nameless")) << lines.toStdString();
}

TEST_F(CloudTablesCloud, AnEmptyPushSendsNothingAndAnUnreachableBackendRaises) {
  // Nothing listens on this port: any request would fail.
  BackendConfig deadConfig = CloudBackend::get().config();
  // Only the endpoint is replaced. The rest of the configuration stays that of the real gateway.
  deadConfig.endpoint = QUrl("http://127.0.0.1:9");
  InMemorySecureStore store;
  BackendClient dead(deadConfig, store);
  CloudService offline(dead, session);
  // An empty list must return zero before any request is made. The next line pushes one row
  // through the same service and raises, so the zero cannot come from a swallowed network error.
  EXPECT_EQ(runTask(offline.pushParties({})).sentRows, 0);
  EXPECT_THROW(runTask(offline.pushParties({party(owner, "x")})), BackendNetworkError);
}

TEST_F(CloudTablesCloud, RefusedRowsAreLeftOutAndReportedWhileTheRestIsStored) {
  // A second owner supplies a real foreign id for the row that is to be refused.
  OwnerSession other;
  const QString taken = owner.uid + "-taken";

  // Five rows in chunks of two; the database refuses the third, which names another owner.
  QList<Party> mine;
  for (const char* suffix : {"p1", "p2", "taken", "p3", "p4"}) mine << party(owner, suffix);
  // Index 2 is the row taken, so the chunks are p1 and p2, then taken and p3, then p4. The
  // critical row is p3: it shares a chunk with the refused one and must still be stored.
  mine[2].ownerUid = other.uid;
  // JSON has no way to write NaN, so this quantity cannot arrive as a number and the item has to
  // end up among the refused rows.
  Item broken{.itemId = owner.uid + "-nan",
              .ownerUid = owner.uid,
              .name = "Broken",
              .quantity = std::numeric_limits<double>::quiet_NaN(),
              .price = 1};
  LogCapture log;
  const PushResult pushed = runTask(cloud.pushParties(mine));
  // Five rows minus the refused one. Giving up the whole second chunk would make this 3, and
  // stopping at it would make it 2.
  EXPECT_EQ(pushed.sentRows, 4);
  ASSERT_EQ(pushed.refused.size(), 1);
  // The report carries the row's key and table, which lets a caller find the local record that was
  // not stored.
  EXPECT_EQ(pushed.refused[0].key, taken);
  EXPECT_EQ(pushed.refused[0].table, "parties");
  EXPECT_TRUE(log.captured().join('\n').contains(taken));

  const PushResult items = runTask(cloud.pushItems({broken}));
  // When all rows of a push are refused, the call still returns a result and does not raise.
  EXPECT_EQ(items.sentRows, 0);
  ASSERT_EQ(items.refused.size(), 1);
  EXPECT_EQ(items.refused[0].key, owner.uid + "-nan");

  const PullResult<Party> pulled = runTask(cloud.pullParties(owner.uid, kEpoch));
  // Reading the table back confirms the reported count: p3 and p4, which come after the refused
  // row, are really stored.
  EXPECT_EQ(partyKeys(pulled.records), (QStringList{owner.uid + "-p1", owner.uid + "-p2",
                                                    owner.uid + "-p3", owner.uid + "-p4"}));
}

TEST_F(CloudTablesCloud, APushWithoutASignedInUserRaises) {
  // A new in-memory store holds no session, so this client is not signed in. The session view
  // still names the owner, which leaves the missing sign-in as the only difference from a normal
  // push.
  InMemorySecureStore store;
  BackendClient anonymous(CloudBackend::get().config(), store);
  CloudService signedOut(anonymous, session);
  // Unlike a single bad row, a missing sign-in must not be reported as a refused row. It raises,
  // so the caller cannot mistake it for a fault in the data.
  EXPECT_THROW(runTask(signedOut.pushParties({party(owner, "anon")})), DatabaseError);
}

TEST_F(CloudTablesCloud, EveryTableRoundTripsThroughTheCloud) {
  const QString u = owner.uid;
  // The time is non-zero down to its last part, so a stamp cut to whole seconds would no longer
  // equal the one sent.
  const DateTime at = DateTime::utc(2024, 3, 1, 9, 30, 0, 250);
  // The amounts agree with each other: 2 bolts at 5 make 10, 4 are paid and 6 stay pending. Keep
  // that balance when changing a number, so the sale remains a plausible one.
  Sale sale{.saleId = u + "-s",
            .ownerUid = u,
            .receiptNo = 3,
            .date = at,
            .customerName = "Ali",
            .lines = {SaleLine{.itemName = "Bolt", .quantity = 2, .rate = 5}},
            .payments = {CustomerPayment{.amount = 4, .paymentId = u + "-sp"}},
            .pendingBalance = 6,
            .createdAt = at,
            .updatedAt = at};
  runTask(cloud.pushSales({sale}));
  runTask(cloud.pushPurchases({Purchase{.purchaseId = u + "-pu",
                                        .ownerUid = u,
                                        .date = at,
                                        .lines = {PurchaseLine({.lineId = "L", .quantity = 1})},
                                        .createdAt = at,
                                        .updatedAt = at}}));
  runTask(cloud.pushFactoryExpenses({FactoryExpense{.factoryExpenseId = u + "-fe",
                                                    .ownerUid = u,
                                                    .date = at,
                                                    .createdAt = at,
                                                    .updatedAt = at}}));
  runTask(cloud.pushCustomers({Customer{
      .customerId = u + "-c", .ownerUid = u, .name = "Ali", .createdAt = at, .updatedAt = at}}));
  runTask(cloud.pushCustomerPaymentEntries({CustomerPaymentEntry{
      .paymentId = u + "-cpe", .ownerUid = u, .amount = 1, .createdAt = at, .updatedAt = at}}));
  // The payment type is checked on the way back, since a wrongly mapped enum would still give
  // exactly one record.
  runTask(cloud.pushPayments({Payment{.paymentId = u + "-py",
                                      .ownerUid = u,
                                      .amount = 2,
                                      .type = PaymentType::bank,
                                      .createdAt = at,
                                      .updatedAt = at}}));
  runTask(cloud.pushItems({Item{.itemId = u + "-i",
                                .ownerUid = u,
                                .name = "Bolt",
                                .quantity = 1,
                                .price = 2,
                                .createdAt = at,
                                .updatedAt = at}}));
  // The history entry refers to the item pushed just before it, so keep the two in this order.
  runTask(cloud.pushItemEditHistory(
      {ItemEditHistory{.editId = u + "-e", .ownerUid = u, .itemId = u + "-i", .editedAt = at}}));
  runTask(cloud.pushStockBatches({StockBatch{.batchId = u + "-b",
                                             .ownerUid = u,
                                             .sourceType = StockSourceType::adjustment,
                                             .createdAt = at,
                                             .updatedAt = at}}));
  runTask(cloud.pushStockMovements({StockMovement{.movementId = u + "-m",
                                                  .ownerUid = u,
                                                  .type = StockMovementType::reversal,
                                                  .quantity = 3,
                                                  .occurredAt = at,
                                                  .createdAt = at,
                                                  .updatedAt = at}}));
  Employee employee{.employeeId = u + "-emp", .ownerUid = u, .name = "Sana"};
  employee.createdAt = at;
  employee.updatedAt = at;
  runTask(cloud.pushEmployees({employee}));

  // Takes the result of any pull method. Each test uses a new owner id, so one pushed row must
  // give exactly one record.
  const auto one = [](const auto& result) { return result.records.size() == 1; };
  // QList::value returns a default record when the list is empty, so a failed pull shows up as a
  // failed comparison and not as an out-of-range access.
  const Sale readSale = runTask(cloud.pullSales(u, kEpoch)).records.value(0);
  // The sales are compared in their mapped form, which covers the mapped fields together and not
  // just the key.
  EXPECT_EQ(CloudService::_saleToMap(readSale), CloudService::_saleToMap(sale));
  EXPECT_TRUE(one(runTask(cloud.pullPurchases(u, kEpoch))));
  EXPECT_TRUE(one(runTask(cloud.pullFactoryExpenses(u, kEpoch))));
  EXPECT_TRUE(one(runTask(cloud.pullCustomers(u, kEpoch))));
  EXPECT_TRUE(one(runTask(cloud.pullCustomerPaymentEntries(u, kEpoch))));
  EXPECT_EQ(runTask(cloud.pullPayments(u, kEpoch)).records.value(0).type, PaymentType::bank);
  EXPECT_TRUE(one(runTask(cloud.pullItems(u, kEpoch))));
  EXPECT_TRUE(one(runTask(cloud.pullItemEditHistory(u, kEpoch))));
  EXPECT_EQ(runTask(cloud.pullStockBatches(u, kEpoch)).records.value(0).sourceType,
            StockSourceType::adjustment);
  EXPECT_EQ(runTask(cloud.pullStockMovements(u, kEpoch)).records.value(0).type,
            StockMovementType::reversal);
  EXPECT_EQ(runTask(cloud.pullEmployees(u, kEpoch)).records.value(0).name, "Sana");
  // Nothing was pushed to the last three tables. Their pulls must still succeed and give empty
  // lists.
  EXPECT_TRUE(runTask(cloud.pullAttendanceRecords(u, kEpoch)).records.isEmpty());
  EXPECT_TRUE(runTask(cloud.pullSalaryMonths(u, kEpoch)).records.isEmpty());
  EXPECT_TRUE(runTask(cloud.pullPartyBalanceEntries(u, kEpoch)).records.isEmpty());
}
