#pragma once
// One data folder, sign-ins one after another: the program in this process signs in as the owner
// and with staff codes in turn, against the private backend, while the cloud is read through an
// owner client of the test's own. The fixture and the steps the shared-folder tests share.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/end_to_end/program_on_screen.h"
#include "access_control/end_to_end/staff_code.h"
#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"
#include "core/id.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "state/unsent_changes.h"
#include "widgets/navigator.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace shared_folder {

inline constexpr const char* kPassword = "correct horse 42";
inline const QString kRice = QStringLiteral("Rice");
inline const QString kSupplier = QStringLiteral("Karim Mills");
inline const QStringList kSalesOnly{QStringLiteral("sales.access"), QStringLiteral("sales.create"),
                                    QStringLiteral("customers.view"),
                                    QStringLiteral("ledger.access")};

// Stops the gateway for as long as it lives.
struct CloudAway {
  CloudAway() { CloudBackend::get().stopGateway(); }
  ~CloudAway() { CloudBackend::get().startGateway(); }
  CloudAway(const CloudAway&) = delete;
  CloudAway& operator=(const CloudAway&) = delete;
};

// An item's quantity and what its live batches hold, on one side.
struct Stock {
  double item = -1;
  double batches = 0;
  double price = -1;
};

inline void PrintTo(const Stock& stock, std::ostream* os) {
  *os << "item " << stock.item << ", batches " << stock.batches << ", price " << stock.price;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const CloudBackend& backend = CloudBackend::get();
    qputenv("QUORVANE_BACKEND_URL", deviceUrl().toUtf8());
    qputenv("QUORVANE_BACKEND_CLIENT_KEY", backend.clientKey.toUtf8());
    qputenv("QUORVANE_BACKEND_CA_FILE", backend.caFile.toUtf8());
    email_ = backend.addOwner(QString::fromLatin1(kPassword));
    cloud_ = std::make_unique<BackendClient>(backend.config(), cloudSecrets_);
    ownerUid_ = runTask(cloud_->auth().signInWithPassword(email_, QString::fromLatin1(kPassword)))
                    .user.value()
                    .id;
    ASSERT_EQ(program_.start(), QString());
  }

  // Where the program reaches the cloud.
  virtual QString deviceUrl() const { return CloudBackend::get().url; }

  // --- sign-ins on this folder
  void signInOwner() {
    auto* email = program_.find<QLineEdit>(QStringLiteral("loginEmail"));
    ASSERT_NE(email, nullptr) << program_.describeTop().toStdString();
    QTest::keyClicks(email, email_);
    QTest::keyClicks(program_.find<QLineEdit>(QStringLiteral("loginPassword")),
                     QString::fromLatin1(kPassword));
    program_.click(program_.find<QPushButton>(QStringLiteral("loginButton")));
    ASSERT_TRUE(program_.waitFor(
        [] { return PermissionService::instance().hasPermission("admin.manage_users"); },
        std::chrono::seconds(60)))
        << program_.snackText().toStdString();
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }
  void signInWithCode(const QString& code) {
    program_.click(program_.find<QPushButton>(QStringLiteral("scanCodeButton")));
    ASSERT_TRUE(program_.waitFor([&] { return program_.find<QLineEdit>("accessCodeField"); }));
    auto* field = program_.find<QLineEdit>(QStringLiteral("accessCodeField"));
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(program_.waitFor(
        [&] {
          return AuthService::instance().isQRUser() && program_.find<QWidget>("homePage") &&
                 program_.navigator().routes().size() == 1;
        },
        std::chrono::seconds(60)))
        << program_.snackText().toStdString();
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }
  // Home, Logout and its question: the login card again, online or not.
  void logOut() {
    home();
    program_.click(program_.find<QWidget>(QStringLiteral("logoutButton")));
    ASSERT_TRUE(
        program_.waitFor([&] { return program_.button(QStringLiteral("Log Out")) != nullptr; }));
    program_.click(program_.button(QStringLiteral("Log Out")));
    ASSERT_TRUE(program_.waitFor(
        [&] {
          return !AuthService::instance().currentUser() &&
                 program_.find<QWidget>(QStringLiteral("loginEmail"));
        },
        std::chrono::seconds(60)))
        << program_.describeTop().toStdString();
  }
  void home() {
    while (program_.navigator().routes().size() > 1) {
      program_.navigator().maybePop();
      program_.settle();
    }
  }
  void sync() {
    home();
    program_.click(program_.find<QWidget>(QStringLiteral("syncButton")));
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }

  // A role of the owner's with these rights and a one-time code for it.
  QString publishCode(const QString& roleName, const QStringList& rights) {
    return publishStaffCode(*cloud_, ownerUid_, roleName, rights);
  }
  QString managerCode() { return publishCode(QStringLiteral("Manager"), {}); }

  // --- work through the program's own write calls
  QString partyIdOf(const QString& name) {
    AppState& state = AppState::instance();
    for (const Party& party : state.parties()) {
      if (party.name == name && !party.deleted) return party.partyId;
    }
    state.addParty(name, QStringLiteral("0321"));
    for (const Party& party : state.parties()) {
      if (party.name == name && !party.deleted) return party.partyId;
    }
    return {};
  }
  // A purchase of `quantity` at `price` from `supplier`, unpaid, its stock taken in.
  void buy(const QString& item, double quantity, double price,
           const QString& supplier = kSupplier) {
    AppState& state = AppState::instance();
    Purchase purchase{.receiptNo = ++receipt_,
                      .date = state.now(),
                      .partyName = supplier,
                      .partyId = partyIdOf(supplier)};
    purchase.lines.append(PurchaseLine({.product = item,
                                        .quantity = quantity,
                                        .price = price,
                                        .isSaved = true,
                                        .dateTime = state.now()}));
    state.addPurchase(purchase);
    const PurchaseLine& line = purchase.lines.first();
    state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId,
                                      line.product, line.price, purchase.purchaseId, line.quantity,
                                      std::nullopt);
    program_.settle();
  }
  void sell(const QString& customerId, const QString& item, double quantity, double rate) {
    Sale sale;
    sale.receiptNo = ++receipt_;
    sale.date = AppState::instance().now();
    sale.customerId = customerId;
    SaleLine line;
    line.itemName = item;
    line.quantity = quantity;
    line.rate = rate;
    line.isSaved = true;
    line.dateTime = sale.date;
    sale.lines.append(line);
    AppState::instance().addSale(sale);
    program_.settle();
  }
  QString addCustomer(const QString& name) {
    AppState& state = AppState::instance();
    state.addCustomer(name, QStringLiteral("0300"), std::nullopt);
    for (const Customer& customer : state.customers()) {
      if (customer.name == name) return customer.customerId;
    }
    return {};
  }
  void setPrice(const QString& name, double price) {
    for (Item item : AppState::instance().items()) {
      if (item.name != name || item.deleted) continue;
      item.price = price;
      AppState::instance().updateManualItem(item);
    }
    program_.settle();
  }

  // A Manager sign-in buys Rice while the cloud is out of reach and signs out: a change left
  // unsent by a sign-in that ended.
  void leaveUnsentPurchase(double quantity) {
    ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
    CloudAway away;
    buy(kRice, quantity, 42);
    ASSERT_NO_FATAL_FAILURE(logOut());
  }

  // The owner's customer Ali Traders (its id in `customer`) and `owned` Rice at 40, sent; then a
  // Manager sign-in's unsent purchase of `unsent` more, and nobody signed in.
  void stockThenLeaveUnsentPurchase(double owned, double unsent, QString& customer) {
    ASSERT_NO_FATAL_FAILURE(signInOwner());
    customer = addCustomer(QStringLiteral("Ali Traders"));
    buy(kRice, owned, 40);
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_NO_FATAL_FAILURE(logOut());
    ASSERT_NO_FATAL_FAILURE(leaveUnsentPurchase(unsent));
  }

  // The owner's Ali Traders (its id in `customer`) and 10 Rice at 40, sent; then, out of the
  // cloud's reach, a sale of 4 Rice to Ali that an ended sign-in's unsent change rewrote: a sale
  // held by that change.
  void sellHeldByAnEndedSignIn(QString& customer) {
    ASSERT_NO_FATAL_FAILURE(signInOwner());
    customer = addCustomer(QStringLiteral("Ali Traders"));
    buy(kRice, 10, 40);
    ASSERT_NO_FATAL_FAILURE(sync());
    CloudAway away;
    sell(customer, kRice, 4, 60);
    ASSERT_NO_FATAL_FAILURE(rewriteSalesAsAnEndedSignIn(customer, QStringLiteral("Ali & Sons")));
  }

  // --- what each side holds
  Stock deviceStock(const QString& name) {
    ProgramOnScreen::waitForSyncsToEnd();
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(ownerUid_);
    Stock stock;
    const DateTime all;
    for (const Item& item : store.loadAllItemsForSync(all)) {
      if (item.name == name && !item.deleted) {
        stock.item = item.quantity;
        stock.price = item.price;
      }
    }
    for (const StockBatch& batch : store.loadAllStockBatchesForSync(all)) {
      if (batch.productName == name && !batch.deleted) stock.batches += batch.remainingQuantity;
    }
    return stock;
  }
  QJsonArray cloudRows(const QString& table) {
    return runTask(
        cloud_->from(table).select().eq(QStringLiteral("owner_uid"), ownerUid_).execute());
  }
  Stock cloudStock(const QString& name) {
    Stock stock;
    for (const QJsonValue& row : cloudRows(QStringLiteral("items"))) {
      const QJsonObject item = row.toObject();
      if (item.value("name").toString() == name && !item.value("deleted").toBool()) {
        stock.item = item.value("quantity").toDouble();
        stock.price = item.value("price").toDouble();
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
  // Another owner device's price edit of the item, stamped later than anything here.
  void editCloudItemPrice(const QString& name, double price) {
    QJsonObject newer;
    for (const QJsonValue& row : cloudRows(QStringLiteral("items"))) {
      if (row.toObject().value("name").toString() == name) newer = row.toObject();
    }
    ASSERT_FALSE(newer.isEmpty());
    newer.insert("price", price);
    newer.insert("updated_at", DateTime::now().addSeconds(5).toCloudText());
    newer.remove("server_changed_at");
    runTask(
        cloud_->from(QStringLiteral("items")).upsert(QJsonArray{newer}, QStringLiteral("item_id")));
  }
  bool cloudHolds(const QString& table, const QString& column, const QString& value) {
    for (const QJsonValue& row : cloudRows(table)) {
      if (row.toObject().value(column).toString() == value) return true;
    }
    return false;
  }
  // The open outbox rows of the owner's book on this device.
  qsizetype openRows() {
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(ownerUid_);
    return store.loadOpenBusinessMutations().size();
  }
  // Every change the ended sign-ins left, discarded as the list's Discard does.
  QList<UnsentChanges::DiscardOutcome> discardLeftByOthers() {
    QList<UnsentChanges::DiscardOutcome> outcomes;
    for (const BusinessMutationOutbox& row : UnsentChanges::leftByOthers()) {
      outcomes.append(UnsentChanges::discard(row.commandUuid));
    }
    program_.settle();
    return outcomes;
  }
  // The push runs of the next minutes, as far as the push mark goes: it moves well past the
  // push window.
  void pushMarkMovesOn() {
    LocalStorageService::instance().saveAppSetting(SyncService::pushMarkKey(ownerUid_),
                                                   DateTime::now().addSeconds(300).toCloudText());
  }

  // An unsent change of a sign-in that ended, which rewrote the customer's sales on this device
  // (the customer's name in each), kept in the outbox as the engine keeps one.
  void rewriteSalesAsAnEndedSignIn(const QString& customerId, const QString& newName) {
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(ownerUid_);
    BusinessMutationOutbox row{.ownerUid = ownerUid_,
                               .actorUid = QStringLiteral("ended-staff-") + newId(),
                               .commandType = QStringLiteral("customer.update")};
    row.touchedEntitiesJson = QStringLiteral("[\"customer:%1\"]").arg(customerId);
    row.localChanges = store.recordLocalChanges([&] {
      QList<Sale> sales;
      for (Sale sale : store.loadSalesAwaitingCloudStock()) {
        if (sale.customerId != customerId) continue;
        sale.customerName = newName;
        sale.updatedAt = DateTime::now();
        sales.append(sale);
      }
      ASSERT_FALSE(sales.isEmpty());
      store.upsertSales(sales);
    });
    LocalDatabaseService::instance().open().businessMutationOutboxs().putByKey(row);
  }

  ProgramOnScreen program_;
  InMemorySecureStore cloudSecrets_;
  std::unique_ptr<BackendClient> cloud_;
  QString email_;
  QString ownerUid_;
  qint64 receipt_ = 100;
};

inline bool same(double a, double b) { return std::abs(a - b) < 1e-6; }
// The item reads `quantity` and its batches hold as much.
inline bool bothHold(const Stock& stock, double quantity) {
  return same(stock.item, quantity) && same(stock.batches, quantity);
}

}  // namespace shared_folder
