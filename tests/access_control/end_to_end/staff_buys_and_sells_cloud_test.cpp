// A staff sign-in with the purchase rights buys stock and sells some of it before its next sync
// run: the cloud takes the sale once, after the purchase that brings its stock, and every side
// ends with the item equal to what its batches hold.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>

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
    const std::pair<const char*, Stock> sides[] = {{"cloud", cloudStock(name)},
                                                   {"staff device", staffStock(name)},
                                                   {"owner's device", ownerStock(name)}};
    for (const auto& [side, stock] : sides) {
      EXPECT_TRUE(same(stock.item, quantity) && same(stock.batches, quantity))
          << side << ": item " << stock.item << ", batches " << stock.batches << ", expected "
          << quantity;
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
