// One data folder, sign-ins one after another: the program in this process signs in as the owner
// and with staff codes in turn, against the private backend, while the cloud is read through an
// owner client of the test's own. What a sign-in leaves unsent stays owed until the cloud has it,
// and a discard puts back only what nobody changed since.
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

namespace {

constexpr const char* kPassword = "correct horse 42";
const QString kRice = QStringLiteral("Rice");
const QString kSupplier = QStringLiteral("Karim Mills");
const QStringList kSalesOnly{QStringLiteral("sales.access"), QStringLiteral("sales.create"),
                             QStringLiteral("customers.view"), QStringLiteral("ledger.access")};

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

void PrintTo(const Stock& stock, std::ostream* os) {
  *os << "item " << stock.item << ", batches " << stock.batches << ", price " << stock.price;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const CloudBackend& backend = CloudBackend::get();
    qputenv("QUORVANE_BACKEND_URL", backend.url.toUtf8());
    qputenv("QUORVANE_BACKEND_CLIENT_KEY", backend.clientKey.toUtf8());
    qputenv("QUORVANE_BACKEND_CA_FILE", backend.caFile.toUtf8());
    email_ = backend.addOwner(QString::fromLatin1(kPassword));
    cloud_ = std::make_unique<BackendClient>(backend.config(), cloudSecrets_);
    ownerUid_ = runTask(cloud_->auth().signInWithPassword(email_, QString::fromLatin1(kPassword)))
                    .user.value()
                    .id;
    ASSERT_EQ(program_.start(), QString());
  }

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
  // A purchase of `quantity` at `price`, unpaid, its stock taken in.
  void buy(const QString& item, double quantity, double price) {
    AppState& state = AppState::instance();
    Purchase purchase{.receiptNo = ++receipt_,
                      .date = state.now(),
                      .partyName = kSupplier,
                      .partyId = partyIdOf(kSupplier)};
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

bool same(double a, double b) { return std::abs(a - b) < 1e-6; }
// The item reads `quantity` and its batches hold as much.
bool bothHold(const Stock& stock, double quantity) {
  return same(stock.item, quantity) && same(stock.batches, quantity);
}

// The owner's customer and purchase of an item the cloud has, never sent, then a staff sign-in
// that syncs for minutes: its pulls leave the owner's item as it was, and the owner, back, sends
// all of it, the item equal to its batches on both sides.
TEST_F(SharedFolder, TheOwnersUnsentWorkReachesTheCloudAfterAStaffSignInSynced) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  buy(kRice, 10, 38);
  ASSERT_NO_FATAL_FAILURE(sync());
  {
    CloudAway away;
    addCustomer(QStringLiteral("Owner Cust"));
    buy(kRice, 12, 40);
    ASSERT_NO_FATAL_FAILURE(logOut());
  }
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_FALSE(
      cloudHolds(QStringLiteral("customers"), QStringLiteral("name"), QStringLiteral("Owner Cust")))
      << "a staff sign-in sent the owner's work";
  EXPECT_TRUE(same(deviceStock(kRice).item, 22))
      << "a staff pull replaced the owner's item: " << ::testing::PrintToString(deviceStock(kRice));
  ASSERT_NO_FATAL_FAILURE(logOut());
  pushMarkMovesOn();

  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(cloudHolds(QStringLiteral("customers"), QStringLiteral("name"),
                         QStringLiteral("Owner Cust")));
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(same(cloud.batches, 22)) << ::testing::PrintToString(cloud);
  EXPECT_TRUE(same(cloud.item, cloud.batches)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 22))
      << ::testing::PrintToString(device);
  EXPECT_EQ(openRows(), 0);
}

// A purchase an ended sign-in left unsent, then the owner's sale and purchase of the same item:
// the item waits for the ended change, and once it is discarded the item equals its batches
// everywhere.
TEST_F(SharedFolder, ALaterSaleAndPurchaseOfAHeldItemReachTheCloudOnceTheEndedChangeIsDiscarded) {
  QString customer;
  ASSERT_NO_FATAL_FAILURE(stockThenLeaveUnsentPurchase(10, 5, customer));
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  sell(customer, kRice, 4, 60);
  buy(kRice, 10, 45);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(same(deviceStock(kRice).item, 21));

  const QList<UnsentChanges::DiscardOutcome> outcomes = discardLeftByOthers();
  ASSERT_FALSE(outcomes.isEmpty());
  for (const UnsentChanges::DiscardOutcome outcome : outcomes) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  const Stock afterDiscard = deviceStock(kRice);
  EXPECT_TRUE(bothHold(afterDiscard, 16))
      << ::testing::PrintToString(afterDiscard);
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 16)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 16))
      << ::testing::PrintToString(device);
  EXPECT_EQ(openRows(), 0);
}

// The owner sells from the stock an ended sign-in's unsent purchase brought in: that purchase can
// no longer be taken back whole, so the discard says so and leaves everything as it is.
TEST_F(SharedFolder, ADiscardOfAPurchaseWhoseStockWasSoldSinceLeavesTheRecords) {
  QString customer;
  ASSERT_NO_FATAL_FAILURE(stockThenLeaveUnsentPurchase(10, 5, customer));
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  sell(customer, kRice, 12, 60);
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock before = deviceStock(kRice);
  EXPECT_TRUE(bothHold(before, 3)) << ::testing::PrintToString(before);

  const QList<UnsentChanges::DiscardOutcome> outcomes = discardLeftByOthers();
  EXPECT_TRUE(outcomes.contains(UnsentChanges::DiscardOutcome::stockUsedSince));
  const Stock after = deviceStock(kRice);
  EXPECT_TRUE(bothHold(after, 3)) << ::testing::PrintToString(after);
}

// An ended sign-in's unsent purchase, then a sales-only sign-in's sale the cloud takes stock
// for: after the discard the device's item is the cloud's and equals its batches.
TEST_F(SharedFolder, ADiscardAfterASalesOnlySignInSoldLeavesTheItemAsTheCloudHasIt) {
  QString customer;
  ASSERT_NO_FATAL_FAILURE(stockThenLeaveUnsentPurchase(30, 10, customer));
  ASSERT_NO_FATAL_FAILURE(signInWithCode(publishCode(QStringLiteral("Sales"), kSalesOnly)));
  sell(customer, kRice, 5, 60);
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_TRUE(same(cloudStock(kRice).batches, 25)) << ::testing::PrintToString(cloudStock(kRice));

  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 25))
      << ::testing::PrintToString(device);
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 25)) << ::testing::PrintToString(cloud);
}

// A staff sign-in's unsent price for its own item, then a newer price in the cloud from another
// device, pulled by the owner's sign-in: after the owner discards the ended change, the device
// holds the cloud's price, and no push takes it back.
TEST_F(SharedFolder, ADiscardLeavesTheNewerCopyTheCloudHolds) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  AppState::instance().createManualItem(
      Item{.name = kRice, .category = QStringLiteral("General"), .quantity = 10, .price = 100});
  ASSERT_NO_FATAL_FAILURE(sync());
  {
    CloudAway away;
    setPrice(kRice, 110);
    ASSERT_NO_FATAL_FAILURE(logOut());
  }
  // Another owner device's edit, later than the ended change.
  QJsonObject newer;
  for (const QJsonValue& row : cloudRows(QStringLiteral("items"))) {
    if (row.toObject().value("name").toString() == kRice) newer = row.toObject();
  }
  ASSERT_FALSE(newer.isEmpty());
  newer.insert("price", 120);
  newer.insert("updated_at", DateTime::now().addSeconds(5).toCloudText());
  newer.remove("server_changed_at");
  runTask(
      cloud_->from(QStringLiteral("items")).upsert(QJsonArray{newer}, QStringLiteral("item_id")));

  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(sync());
  pushMarkMovesOn();
  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(same(deviceStock(kRice).price, 120)) << ::testing::PrintToString(deviceStock(kRice));
  EXPECT_TRUE(same(cloudStock(kRice).price, 120)) << ::testing::PrintToString(cloudStock(kRice));
}

// The owner's unsent sale, rewritten by an ended sign-in's unsent change (as a rename of the
// customer does to the customer's sales): the sale waits, and the item carrying the stock it
// took waits with it. Once that change is discarded the sale goes with its stock, taken once.
// No sign-in on one folder can make such a change today (each code sign-in is a user of its own,
// and may change only what it made), so the change is written here as the rename would write it.
TEST_F(SharedFolder, AHeldOwnerSalesStockIsTakenOnce) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  const QString customer = addCustomer(QStringLiteral("Ali Traders"));
  buy(kRice, 10, 40);
  ASSERT_NO_FATAL_FAILURE(sync());
  {
    CloudAway away;
    sell(customer, kRice, 4, 60);
    ASSERT_NO_FATAL_FAILURE(rewriteSalesAsAnEndedSignIn(customer, QStringLiteral("Ali & Sons")));
  }

  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(same(cloudStock(kRice).item, 10))
      << "the item left without the held sale: " << ::testing::PrintToString(cloudStock(kRice));
  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 6)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 6))
      << ::testing::PrintToString(device);
  EXPECT_EQ(openRows(), 0);
}

// The balance entries go whole: one an ended sign-in's unsent purchase wrote is not held back, so
// another sign-in's push never deletes that party's entry in the cloud.
TEST_F(SharedFolder, AHeldPartysBalanceEntryStaysInTheCloud) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  buy(kRice, 10, 40);
  ASSERT_NO_FATAL_FAILURE(sync());
  const QString partyId = partyIdOf(kSupplier);
  ASSERT_TRUE(
      cloudHolds(QStringLiteral("party_balance_entries"), QStringLiteral("party_id"), partyId));
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(leaveUnsentPurchase(5));
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(
      cloudHolds(QStringLiteral("party_balance_entries"), QStringLiteral("party_id"), partyId));
}

// A change whose send reached the cloud but whose answer was lost: while the device cannot ask,
// it is not discarded; once a sign-in syncs, the device learns the cloud has it and lists it no
// more, and the record stays.
TEST_F(SharedFolder, AChangeWhoseAnswerWasLostIsNotOfferedAsNeverSent) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  const QString staffUser = AuthService::instance().currentUser()->uid;
  addCustomer(QStringLiteral("Sent Cust"));
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_TRUE(
      cloudHolds(QStringLiteral("customers"), QStringLiteral("name"), QStringLiteral("Sent Cust")));
  // As if the program had ended after the send, before the answer: the row is still open.
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(ownerUid_);
  LocalDatabase& db = LocalDatabaseService::instance().open();
  QString sent;
  for (BusinessMutationOutbox row : db.businessMutationOutboxs().findAll()) {
    if (row.commandType != QLatin1String("customer.create")) continue;
    row.status = BusinessMutationStatus::pending;
    row.lastAttemptAt = DateTime::now();
    db.businessMutationOutboxs().putByKey(row);
    sent = row.commandUuid;
  }
  ASSERT_FALSE(sent.isEmpty());
  {
    CloudAway away;
    ASSERT_NO_FATAL_FAILURE(logOut());
    EXPECT_EQ(UnsentChanges::discardLeftBy(ownerUid_, staffUser, sent),
              UnsentChanges::DiscardOutcome::mayHaveReachedTheShop);
  }
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(UnsentChanges::of(ownerUid_, staffUser).isEmpty());
  bool kept = false;
  for (const Customer& customer : AppState::instance().customers()) {
    kept = kept || customer.name == QLatin1String("Sent Cust");
  }
  EXPECT_TRUE(kept);
}

}  // namespace
