// A run's pull merges each page as it comes: cut off part way, it leaves the pages it read merged
// and its position kept, and the next run reads on from there without losing or repeating a row.
#include "services/sync/sync_pull_position.h"
#include "support/cutting_relay.h"
#include "support/sync_cloud_fixture.h"

namespace {

const DateTime kOld = DateTime::utc(2021, 5, 1);

// The relay reads the requests, so it speaks to the front's plain loopback address.
struct RelayHolder {
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
};

BackendConfig throughRelay(const CuttingRelay& relay) {
  BackendConfig config = CloudBackend::get().config();
  config.endpoint = relay.url();
  config.pullPageSize = 3;
  return config;
}

class PagedPullCloudTest : public RelayHolder, public SyncCloudTest {
 protected:
  PagedPullCloudTest() : SyncCloudTest(throughRelay(relay)) {
    // A read-only run has no pull of its own before a push: every read of sales is the pull's.
    slot.current = DeviceSlotState::taken(QStringLiteral("Front desk"));
  }

  QString saleId(int n) { return owner.uid + QStringLiteral("-sale-%1").arg(n, 2, 10, QChar('0')); }
  Sale sale(int n) {
    Sale sale{.saleId = saleId(n),
              .ownerUid = owner.uid,
              .receiptNo = n,
              .customerName = QStringLiteral("Walk-in"),
              .createdAt = kOld,
              .updatedAt = kOld};
    sale.customerId = QStringLiteral("RETAIL");
    sale.lines = {SaleLine{.itemName = QStringLiteral("Tea"), .quantity = 1, .rate = 5}};
    return sale;
  }
  QStringList saleIds(int from, int to) {
    QStringList ids;
    for (int n = from; n <= to; ++n) ids << saleId(n);
    return ids;
  }
  // Every stored row's key, repeats kept.
  QStringList localSaleIds() {
    QStringList ids;
    for (const Sale& s : store().loadAllSalesForSync(DateTime())) ids << s.saleId;
    ids.sort();
    return ids;
  }
  QString localCustomerName(const QString& id) {
    for (const Sale& s : store().loadAllSalesForSync(DateTime())) {
      if (s.saleId == id) return s.customerName;
    }
    return {};
  }
};

TEST_F(PagedPullCloudTest, ACutPullKeepsItsPagesAndTheNextRunReadsOnWithoutLossOrRepeat) {
  QList<Sale> sales;
  for (int n = 1; n <= 10; ++n) sales << sale(n);
  runTask(cloud.pushSales(sales));

  // Pages of three: the third read of sales fails.
  relay.cutReadsOf("sales", 2);
  EXPECT_FALSE(syncNow());
  EXPECT_EQ(localSaleIds(), saleIds(1, 6));
  const std::optional<SyncPullPosition> position = SyncPullPosition::fromText(
      setting(SyncService::pullPositionKey(owner.uid)).value_or(QString()));
  ASSERT_TRUE(position);
  EXPECT_EQ(position->table, QStringLiteral("sales"));
  EXPECT_EQ(position->afterKey, QJsonArray{saleId(6)});
  EXPECT_EQ(position->since, SyncService::_epoch());
  EXPECT_FALSE(setting(SyncService::cursorKey(owner.uid)));

  // Meanwhile the cloud gains a sale after the position and a change behind it.
  Sale edited = sales[1];
  edited.customerName = QStringLiteral("Edited");
  edited.updatedAt = DateTime::now();
  runTask(cloud.pushSales({sale(11), edited}));

  relay.cutReadsOf("sales", -1);
  ASSERT_TRUE(syncNow());
  // Two pages after the sixth sale (7-9, 10-11), not the whole table again.
  EXPECT_EQ(relay.reads(), 2);
  EXPECT_EQ(localSaleIds(), saleIds(1, 11));
  EXPECT_EQ(localCustomerName(saleId(2)), QStringLiteral("Walk-in"));
  EXPECT_FALSE(setting(SyncService::pullPositionKey(owner.uid)));
  ASSERT_TRUE(setting(SyncService::cursorKey(owner.uid)));

  // The cursor is the cut run's: the change behind the position comes with the next run.
  ASSERT_TRUE(syncNow());
  EXPECT_EQ(localCustomerName(saleId(2)), QStringLiteral("Edited"));
  EXPECT_EQ(localSaleIds(), saleIds(1, 11));
}

TEST_F(PagedPullCloudTest, APositionOfAnotherCursorOrAForcedFullPullReadsFromTheStart) {
  QList<Sale> sales;
  for (int n = 1; n <= 4; ++n) sales << sale(n);
  runTask(cloud.pushSales(sales));
  const QString key = SyncService::pullPositionKey(owner.uid);
  const SyncPullPosition elsewhere{SyncService::_epoch().addSeconds(60), DateTime::now(),
                                   QStringLiteral("sales"), QJsonArray{saleId(3)}};
  const SyncPullPosition unknownTable{SyncService::_epoch(), DateTime::now(),
                                      QStringLiteral("no_such_table"), QJsonArray{saleId(3)}};
  const SyncPullPosition same{SyncService::_epoch(), DateTime::now(), QStringLiteral("sales"),
                              QJsonArray{saleId(3)}};
  const struct {
    const char* name;
    SyncPullPosition position;
    bool force;
  } cases[] = {{"another cursor", elsewhere, false},
               {"a table the pull does not have", unknownTable, false},
               {"a forced full pull", same, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store().saveAppSetting(key, c.position.toText());
    store().removeAppSetting(SyncService::baselineDoneKey(owner.uid));
    relay.cutReadsOf("sales", -1);
    ASSERT_TRUE(syncNow(c.force));
    // Pages of three from the first sale: 1-3 and 4.
    EXPECT_EQ(relay.reads(), 2);
    EXPECT_EQ(localSaleIds(), saleIds(1, 4));
    EXPECT_FALSE(setting(key));
  }
}

// The records of a page are read on a worker while the page before is merged: the sink still gets
// every page whole, once, in order, and none after a page it could not take.
TEST_F(PagedPullCloudTest, PagesReachTheSinkWholeInOrderAndNoneAfterOneItFailsToTake) {
  QList<Sale> sales;
  for (int n = 1; n <= 10; ++n) sales << sale(n);
  runTask(cloud.pushSales(sales));

  QList<QStringList> pages;
  QList<QJsonArray> ends;
  PullPages<Sale> all;
  all.onPage = [&](QList<Sale>& records, const PulledPageEnd& end) {
    QStringList ids;
    for (const Sale& s : records) ids << s.saleId;
    pages << ids;
    ends << end.afterKey;
  };
  runTask(cloud.pullPaged<Sale>(owner.uid, SyncService::_epoch(), std::move(all)));
  EXPECT_EQ(pages,
            (QList<QStringList>{saleIds(1, 3), saleIds(4, 6), saleIds(7, 9), saleIds(10, 10)}));
  EXPECT_EQ(ends, (QList<QJsonArray>{QJsonArray{saleId(3)}, QJsonArray{saleId(6)},
                                     QJsonArray{saleId(9)}, QJsonArray{saleId(10)}}));

  struct StoreFull : std::exception {};
  int handed = 0;
  PullPages<Sale> failing;
  failing.onPage = [&](QList<Sale>&, const PulledPageEnd&) {
    if (++handed == 2) throw StoreFull();
  };
  EXPECT_THROW(runTask(cloud.pullPaged<Sale>(owner.uid, SyncService::_epoch(), std::move(failing))),
               StoreFull);
  EXPECT_EQ(handed, 2);
}

}  // namespace
