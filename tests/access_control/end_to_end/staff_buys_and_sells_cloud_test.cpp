// A staff sign-in with the purchase rights buys stock and sells some of it before its next sync
// run: the cloud takes the sale once, after the purchase that brings its stock, and every side
// ends with the item equal to what its batches hold.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "access_control/end_to_end/two_programs.h"
#include "backend/support/run_task.h"
#include "services/sync/support/cutting_relay.h"

namespace {

using namespace two_programs;

const QString kBolt = QStringLiteral("Bolt");

// An item's quantity and what its live batches hold.
struct Stock {
  double item = -1;
  double batches = 0;
};

bool same(double a, double b) { return std::abs(a - b) < 1e-6; }

class StaffBuysAndSells : public AccessEndToEnd {
 protected:
  // The owner signed in, the staff device started on `folder` through `relay` (so it can be cut
  // off) and signed in with a Manager code.
  void startBoth(CuttingRelay& relay, const QString& folder) {
    const CloudBackend& backend = CloudBackend::get();
    ASSERT_EQ(owner_.start(), QString());
    ASSERT_NO_FATAL_FAILURE(signInOwner(backend.addOwner(QString::fromLatin1(kPassword))));
    ownerUid_ = AuthService::instance().currentUser()->uid;
    staff_ =
        std::make_unique<StaffDeviceProcess>(relay.url().toString(), backend.clientKey, folder);
    staffStep({{"step", "start"}, {"rememberSecrets", true}});
    ASSERT_TRUE(staffStep({{"step", "login"},
                           {"code", publishCode(ownerUid_, QStringLiteral("Manager"), {})}})
                    .value("ok")
                    .toBool());
  }

  QJsonArray cloudRows(const QString& table) {
    return runTask(BackendClient::instance()
                       .from(table)
                       .select()
                       .eq(QStringLiteral("owner_uid"), ownerUid_)
                       .execute());
  }
  Stock cloudStock(const QString& name) {
    Stock stock;
    for (const QJsonValue& row : cloudRows(QStringLiteral("items"))) {
      const QJsonObject item = row.toObject();
      if (item.value("name").toString() == name && !item.value("deleted").toBool()) {
        stock.item = item.value("quantity").toDouble();
      }
    }
    for (const QJsonValue& row : cloudRows(QStringLiteral("stock_batches"))) {
      const QJsonObject batch = row.toObject();
      if (batch.value("product_name").toString() == name && !batch.value("deleted").toBool()) {
        stock.batches += batch.value("remaining_quantity").toDouble();
      }
    }
    return stock;
  }
  // The live sales in the cloud with a line of the item, and the quantity they sold of it.
  std::pair<int, double> cloudSalesOf(const QString& name) {
    int sales = 0;
    double sold = 0;
    for (const QJsonValue& row : cloudRows(QStringLiteral("sales"))) {
      const QJsonObject sale = row.toObject();
      if (sale.value("deleted").toBool()) continue;
      bool names = false;
      for (const QJsonValue& line : sale.value("lines").toArray()) {
        if (line.toObject().value("item_name").toString() != name) continue;
        names = true;
        sold += line.toObject().value("quantity").toDouble();
      }
      sales += names ? 1 : 0;
    }
    return {sales, sold};
  }
  Stock staffStock(const QString& name) {
    const QJsonObject held = staffStep({{"step", "stockOf"}, {"item", name}});
    return {held.value("quantity").toDouble(-1), held.value("batches").toDouble()};
  }
  Stock ownerStock(const QString& name) {
    syncFromHome();
    Stock stock;
    const AppState& state = AppState::instance();
    for (const Item& item : state.items()) {
      if (item.name == name && !item.deleted) stock.item = item.quantity;
    }
    for (const StockBatch& batch : state.stockBatches()) {
      if (batch.productName == name && !batch.deleted) stock.batches += batch.remainingQuantity;
    }
    return stock;
  }
  // The cloud, the staff device and the owner's device each hold `quantity` of the item in the
  // item and in its batches, and the cloud one sale of `sold` of it.
  void expectEverywhere(const QString& name, double quantity, double sold) {
    const auto [sales, quantitySold] = cloudSalesOf(name);
    EXPECT_EQ(sales, 1) << "sales of " << name.toStdString() << " in the cloud";
    EXPECT_TRUE(same(quantitySold, sold)) << quantitySold;
    expectStockEverywhere(name, quantity);
  }
  // The cloud, the staff device and the owner's device each hold `quantity` of the item in the
  // item and in its batches.
  void expectStockEverywhere(const QString& name, double quantity) {
    const std::pair<const char*, Stock> sides[] = {{"cloud", cloudStock(name)},
                                                   {"staff device", staffStock(name)},
                                                   {"owner's device", ownerStock(name)}};
    for (const auto& [side, stock] : sides) {
      EXPECT_TRUE(same(stock.item, quantity) && same(stock.batches, quantity))
          << name.toStdString() << " on the " << side << ": item " << stock.item << ", batches "
          << stock.batches << ", expected " << quantity;
    }
  }
  void expectNothingRefused() {
    const QJsonObject commands = staffStep({{"step", "commands"}});
    EXPECT_EQ(commands.value("refusedCommands").toArray(), QJsonArray())
        << QJsonDocument(commands).toJson().toStdString();
    EXPECT_EQ(commands.value("openCommands").toArray(), QJsonArray());
  }

  QString ownerUid_;
};

TEST_F(StaffBuysAndSells, ASaleOfANewItemBoughtInTheSameRunIsTaken) {
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));

  staffStep({{"step", "buyThenSell"},
             {"item", kBolt},
             {"bought", 20},
             {"cost", 5},
             {"sold", 3},
             {"rate", 9},
             {"wait", true}});
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectEverywhere(kBolt, 17, 3);
  EXPECT_EQ(staff_->quit(), 0);
}

TEST_F(StaffBuysAndSells, ASaleDrawingOnTheOwnersOlderStockLeavesThePurchaseInTheItem) {
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));
  // The owner's 10 Rice, sent before the staff device buys more.
  ASSERT_NO_FATAL_FAILURE(stockTheBusiness());
  staffStep({{"step", "stockOf"}, {"item", kItem}});

  staffStep({{"step", "buyThenSell"},
             {"item", kItem},
             {"bought", 20},
             {"cost", 42},
             {"sold", 3},
             {"rate", 80},
             {"wait", true}});
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectEverywhere(kItem, 27, 3);
  // Later runs on either side keep it so.
  staffStep({{"step", "stockOf"}, {"item", kItem}});
  expectEverywhere(kItem, 27, 3);
  EXPECT_EQ(staff_->quit(), 0);
}

// Bought and sold while the cloud is out of reach, the program closed and started again on its
// folder, still signed in: its first run sends both.
TEST_F(StaffBuysAndSells, BoughtAndSoldBeforeARestartBothReachTheCloud) {
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));
  ASSERT_NO_FATAL_FAILURE(stockTheBusiness());
  staffStep({{"step", "stockOf"}, {"item", kItem}});

  relay.cutEverything();
  staffStep({{"step", "buyThenSell"},
             {"item", kItem},
             {"bought", 20},
             {"cost", 42},
             {"sold", 3},
             {"rate", 80}});
  staffStep({{"step", "buyThenSell"},
             {"item", kBolt},
             {"bought", 20},
             {"cost", 5},
             {"sold", 3},
             {"rate", 9}});
  ASSERT_EQ(staff_->quit(), 0);
  relay.heal();

  staff_ = std::make_unique<StaffDeviceProcess>(relay.url().toString(),
                                                CloudBackend::get().clientKey, folder.path());
  staffStep({{"step", "start"}, {"rememberSecrets", true}});
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectEverywhere(kItem, 27, 3);
  expectEverywhere(kBolt, 17, 3);
  EXPECT_EQ(staff_->quit(), 0);
}

}  // namespace

// The sales form a staff sale is made on: a wholesale customer's, or the Retail tab's own.
struct SaleForm {
  const char* name;
  QJsonObject where;  // what the "sale" step is told besides the line
};

void PrintTo(const SaleForm& form, std::ostream* os) { *os << form.name; }

class StaffBuysAndSellsOnEachForm : public StaffBuysAndSells,
                                    public ::testing::WithParamInterface<SaleForm> {};

// Bought online on an item the cloud already took stock from for a staff sale: the purchase
// raises the item on every side, and a sale of the new stock is taken, on either sales form.
TEST_P(StaffBuysAndSellsOnEachForm, AnOnlinePurchaseOfATrackedItemRaisesItAndItsStockSells) {
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));
  ASSERT_NO_FATAL_FAILURE(stockTheBusiness());
  staffStep({{"step", "stockOf"}, {"item", kItem}});
  QJsonObject sale{{"step", "sale"}, {"item", kItem}, {"quantity", "3"}, {"rate", "80"}};
  for (auto it = GetParam().where.begin(); it != GetParam().where.end(); ++it) {
    sale.insert(it.key(), it.value());
  }
  ASSERT_TRUE(staffStep(sale).value("ok").toBool());
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectStockEverywhere(kItem, 7);

  staffStep(
      {{"step", "buyThenSell"}, {"item", kItem}, {"bought", 10}, {"cost", 42}, {"wait", true}});
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectStockEverywhere(kItem, 17);

  ASSERT_TRUE(
      staffStep({{"step", "saleOnForm"}, {"item", kItem}, {"quantity", "15"}, {"rate", "80"}})
          .value("ok")
          .toBool());
  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectStockEverywhere(kItem, 2);
  EXPECT_EQ(staff_->quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, StaffBuysAndSellsOnEachForm,
                         ::testing::Values(SaleForm{"Wholesale",
                                                    QJsonObject{{"customer", kCustomer}}},
                                           SaleForm{"Retail", QJsonObject{{"retail", true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the owner's program does to the item while the staff device buys more of it offline.
struct OwnerMeanwhile {
  const char* name;
  std::function<void()> write;
  double expected;  // the item and its batches everywhere once both synced
};

void PrintTo(const OwnerMeanwhile& meanwhile, std::ostream* os) { *os << meanwhile.name; }

const QString kWasher = QStringLiteral("Washer");

class StaffBuysOfflineWhileTheOwnerWrites : public StaffBuysAndSells,
                                            public ::testing::WithParamInterface<OwnerMeanwhile> {};

// The owner holds 10 Washer on the cloud; a Manager code buys 5 more offline while the owner's
// program writes the item and syncs: the purchase counts everywhere, whichever item row is newer.
TEST_P(StaffBuysOfflineWhileTheOwnerWrites, ThePurchaseCountsEverywhere) {
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));
  AppState::instance().createManualItem(Item{.name = kWasher, .quantity = 10, .price = 3});
  ASSERT_NO_FATAL_FAILURE(syncFromHome());
  staffStep({{"step", "stockOf"}, {"item", kWasher}});

  relay.cutEverything();
  staffStep({{"step", "buyThenSell"}, {"item", kWasher}, {"bought", 5}, {"cost", 2}});
  GetParam().write();
  ASSERT_NO_FATAL_FAILURE(syncFromHome());
  relay.heal();

  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectStockEverywhere(kWasher, GetParam().expected);
  // A later run on either side keeps it so.
  expectStockEverywhere(kWasher, GetParam().expected);
  EXPECT_EQ(staff_->quit(), 0);
}

void ownerSellsWashers(double quantity) {
  AppState& state = AppState::instance();
  Sale sale{.receiptNo = 700, .date = state.now(), .customerName = QStringLiteral("Walk-in")};
  sale.customerId = QStringLiteral("RETAIL");
  sale.lines = {SaleLine{.itemName = kWasher,
                         .quantity = quantity,
                         .rate = 5,
                         .isSaved = true,
                         .dateTime = state.now()}};
  state.addSale(sale);
}

void ownerPricesWashers(double price) {
  for (Item item : AppState::instance().items()) {
    if (item.name != kWasher || item.deleted) continue;
    item.price = price;
    AppState::instance().updateManualItem(item);
  }
}

INSTANTIATE_TEST_SUITE_P(OwnerWrites, StaffBuysOfflineWhileTheOwnerWrites,
                         ::testing::Values(OwnerMeanwhile{"Sale", [] { ownerSellsWashers(8); }, 7},
                                           OwnerMeanwhile{"PriceEdit",
                                                          [] { ownerPricesWashers(4); }, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Manager code buys Nut offline while the owner renames the product of the purchase row that
// brought it in (its batches go, the old item at 0 is deleted, a new item is made): the staff's
// stock comes back under a live Nut item on every side.
TEST_F(StaffBuysAndSells, APurchaseOfAnItemTheOwnerRenamedMeanwhileKeepsALiveItem) {
  const QString nut = QStringLiteral("Nut");
  const QString renamed = QStringLiteral("Nut M8");
  QTemporaryDir folder;
  CuttingRelay relay{QUrl(CloudBackend::get().plainUrl)};
  ASSERT_NO_FATAL_FAILURE(startBoth(relay, folder.path()));
  AppState& state = AppState::instance();
  const QString supplier = QStringLiteral("Nut Works");
  state.addParty(supplier, QStringLiteral("0333"));
  Purchase purchase{.receiptNo = 800, .date = state.now(), .partyName = supplier};
  for (const Party& party : state.parties()) {
    if (party.name == supplier) purchase.partyId = party.partyId;
  }
  purchase.lines.append(PurchaseLine(
      {.product = nut, .quantity = 10, .price = 4, .isSaved = true, .dateTime = state.now()}));
  state.addPurchase(purchase);
  PurchaseLine line = purchase.lines.first();
  state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId, nut, 4,
                                    purchase.purchaseId, 10, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(syncFromHome());
  staffStep({{"step", "stockOf"}, {"item", nut}});

  relay.cutEverything();
  staffStep({{"step", "buyThenSell"}, {"item", nut}, {"bought", 10}, {"cost", 5}});
  // The purchase screen's rename: the row's stock out, the row renamed, its stock in anew.
  state.deleteBatchesForPurchaseRow(line.lineId, nut, purchase.purchaseId);
  state.subtractOrRemoveItemFromPurchase(nut, purchase.purchaseId, line.lineId, 10);
  purchase.lines.first().product = renamed;
  state.addPurchase(purchase);
  state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId, renamed,
                                    4, purchase.purchaseId, 10, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(syncFromHome());
  ASSERT_TRUE(ownerStock(nut).item < 0) << "the owner's Nut item was not deleted";
  relay.heal();

  ASSERT_NO_FATAL_FAILURE(expectNothingRefused());
  expectStockEverywhere(nut, 10);
  expectStockEverywhere(renamed, 10);
  EXPECT_EQ(staff_->quit(), 0);
}
