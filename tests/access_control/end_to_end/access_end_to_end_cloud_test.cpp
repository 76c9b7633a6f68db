// The access codes end to end, on two devices against the private backend: the owner's program
// here and a staff device's program in a second process with its own data folder. The owner
// issues a one-time code for a custom Sales role from Settings; the staff device logs in with
// it and sells; the cloud takes the sale's stock, so the sale is final on both devices; the owner
// revokes the code; the staff device's next write is refused by the server, never reaches the
// owner and stays on the staff device.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/end_to_end/program_on_screen.h"
#include "access_control/end_to_end/staff_code.h"
#include "access_control/end_to_end/staff_device_process.h"
#include "access_control/end_to_end/two_programs.h"
#include "access_control/presentation/pages/credentials_page.h"
#include "access_control/presentation/pages/qr_generator_page.h"
#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"
#include "core/id.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/command_refusal_text.h"
#include "services/sync/outbox_status.h"
#include "services/sync/support/cutting_relay.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "widgets/navigator.h"
#include "wiring/program_services.h"

namespace {

using namespace two_programs;

// Cases that stop the shared gateway: ctest runs them alone (see CMakeLists.txt).
class AccessEndToEndOffline : public AccessEndToEnd {};

TEST_F(AccessEndToEnd, ACodeLetsAStaffDeviceSellUntilTheOwnerRevokesIt) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  staffStep({{"step", "start"}});

  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;
  ASSERT_NO_FATAL_FAILURE(stockTheBusiness());
  AppState& state = AppState::instance();

  // 1. Settings, Access Control, Generate Employee Access: a one-time code for a custom role
  // holding the Sales module.
  openAccessCard(QStringLiteral("Generate Employee Access"));
  auto* generator = owner_.find<QRGeneratorPage>(QStringLiteral("qrGeneratorPage"));
  if (!generator) generator = owner_.top()->findChild<QRGeneratorPage*>();
  ASSERT_NE(generator, nullptr);
  owner_.click(owner_.find<QPushButton>(QStringLiteral("modeOtp")));
  auto* role = owner_.find<QComboBox>(QStringLiteral("roleChoice"));
  ASSERT_NE(role, nullptr);
  role->setCurrentIndex(role->findData(QRGeneratorPage::kCustomRole));
  Q_EMIT role->activated(role->currentIndex());
  owner_.settle();
  // The module's row is wide: the keyboard ticks it where a click in its middle may not.
  auto* sales = owner_.find<QCheckBox>(QStringLiteral("module_sales.access"));
  ASSERT_NE(sales, nullptr);
  sales->setFocus();
  QTest::keyClick(sales, Qt::Key_Space);
  ASSERT_TRUE(sales->isChecked());
  owner_.click(owner_.find<QPushButton>(QStringLiteral("generateButton")));
  ASSERT_TRUE(owner_.waitFor([&] {
    return owner_.find<QLabel>(QStringLiteral("otpCode")) ||
           owner_.snackText().startsWith(QLatin1String("Error"));
  }));
  auto* codeLabel = owner_.find<QLabel>(QStringLiteral("otpCode"));
  ASSERT_NE(codeLabel, nullptr) << owner_.snackText().toStdString() << "\n"
                                << owner_.describeTop().toStdString();
  const QString code = codeLabel->text();

  // 2. The staff device logs in with it and holds the Sales module, nothing more.
  const QJsonObject login = staffStep({{"step", "login"}, {"code", code}});
  ASSERT_TRUE(login.value("ok").toBool());
  QStringList expected;
  for (const PermissionModuleDefinition& module : PermissionModules::definitions()) {
    if (module.accessPermission != QLatin1String("sales.access")) continue;
    expected = module.grantedPermissions;
    expected << module.accessPermission;
  }
  QStringList held;
  for (const QJsonValue& name : login.value("permissions").toArray()) held << name.toString();
  expected.sort();
  held.sort();
  EXPECT_EQ(held, expected);

  // 3. It sells; the sale reaches the cloud.
  const QSet<QString> salesBefore = ownerSaleIds();
  const QJsonObject sale = staffStep({{"step", "sale"},
                                      {"customer", kCustomer},
                                      {"item", kItem},
                                      {"quantity", "4"},
                                      {"rate", "80"}});
  ASSERT_TRUE(sale.value("ok").toBool());
  const QString saleId = sale.value("saleId").toString();
  EXPECT_EQ(sale.value("openCommands").toArray(), QJsonArray());
  EXPECT_EQ(sale.value("refusedCommands").toArray(), QJsonArray());
  EXPECT_EQ(sale.value("sentCommands").toInt(), 1);
  // The cloud took the sale's stock when it accepted it; once that row is back on the staff
  // device, the sale is final there and its card offers no Edit.
  const QJsonObject edit = staff_->step({{"step", "edit"}, {"quantity", "3"}});
  EXPECT_FALSE(edit.value("ok").toBool());
  EXPECT_EQ(edit.value("error").toString(), QStringLiteral("the sale offers no Edit"));

  // 4. The owner's device pulls the sale with its stock taken in the cloud: 10 less 4, its cost
  // known, and nothing waits for approval.
  syncFromHome();
  EXPECT_FALSE(owner_.find<QLabel>(QStringLiteral("approvalsBadge")));
  std::optional<Sale> pulled;
  for (const Sale& s : state.sales()) {
    if (s.saleId == saleId) pulled = s;
  }
  ASSERT_TRUE(pulled.has_value());
  EXPECT_TRUE(pulled->cloudStockApplied);
  ASSERT_EQ(pulled->lines.size(), 1);
  EXPECT_EQ(pulled->lines[0].quantity, 4);
  EXPECT_FALSE(pulled->lines[0].stockBatchAllocations.isEmpty());
  double rice = 0;
  for (const Item& item : state.items()) {
    if (item.name == kItem && !item.deleted) rice += item.quantity;
  }
  EXPECT_EQ(rice, 6);

  // 4b. The owner sells 3 of the 6 and syncs; the staff device, not yet told, still sees 6 and
  // sells them all: the cloud refuses the sale. It holds no stock there, counts in no total or
  // recent activity, says so on its card and prints no receipt, so the next sale of 1 (the
  // cloud's 3 less nothing) goes through.
  Sale ownerSale{.receiptNo = 100, .date = state.now(), .customerName = kCustomer};
  for (const Customer& c : state.customers()) {
    if (c.name == kCustomer) ownerSale.customerId = c.customerId;
  }
  ownerSale.lines = {SaleLine{
      .itemName = kItem, .quantity = 3, .rate = 80, .isSaved = true, .dateTime = state.now()}};
  state.addSale(ownerSale);
  syncFromHome();
  const QJsonObject overdrawn =
      staffStep({{"step", "saleOnForm"}, {"item", kItem}, {"quantity", "6"}, {"rate", "80"}});
  EXPECT_EQ(overdrawn.value("refusedCommands").toArray(),
            QJsonArray{QStringLiteral("sale.save: insufficient_stock")});
  const QString refusedId = overdrawn.value("saleId").toString();
  const QJsonObject seen = staffStep({{"step", "figures"}, {"item", kItem}});
  EXPECT_EQ(seen.value("reserved").toDouble(), 0) << "the refused sale holds stock back";
  EXPECT_EQ(seen.value("totalSales").toDouble(), 4 * 80 + 3 * 80)
      << "the staff total counts a sale the shop never recorded";
  EXPECT_FALSE(seen.value("activity").toArray().contains(refusedId));
  EXPECT_TRUE(seen.value("activity").toArray().contains(saleId));
  bool refusedCardSeen = false;
  const QJsonObject cards = seen.value("cards").toObject();
  for (auto card = cards.begin(); card != cards.end(); ++card) {
    const QJsonObject shown = card.value().toObject();
    if (shown.value("saved").toString() != QLatin1String("Not accepted by the shop")) continue;
    refusedCardSeen = true;
    EXPECT_FALSE(shown.value("receipt").toBool()) << card.key().toStdString();
  }
  EXPECT_TRUE(refusedCardSeen) << QJsonDocument(cards).toJson().toStdString();
  const QJsonObject next =
      staffStep({{"step", "saleOnForm"}, {"item", kItem}, {"quantity", "1"}, {"rate", "80"}});
  EXPECT_EQ(next.value("refusedCommands").toArray().size(), 1);
  EXPECT_EQ(next.value("sentCommands").toInt(), 2);
  syncFromHome();

  // 5. The owner revokes the code on Active Credentials.
  openAccessCard(QStringLiteral("Active Credentials"));
  auto* credentials = owner_.top()->findChild<CredentialsPage*>();
  ASSERT_NE(credentials, nullptr);
  ASSERT_TRUE(owner_.waitFor([&] { return !credentials->isLoading(); }));
  ASSERT_EQ(credentials->model()->rowCount(), 1);
  QListView* list = credentials->listView();
  auto* delegate = static_cast<CredentialListDelegate*>(list->itemDelegate());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    delegate->revokeRect(credentials->model()->index(0)).center());
  owner_.settle();
  ASSERT_NE(owner_.button(QStringLiteral("Revoke")), nullptr);
  owner_.click(owner_.button(QStringLiteral("Revoke")));
  ASSERT_TRUE(owner_.waitFor([&] {
    return owner_.snackText() == QLatin1String("Revoked OTP access");
  })) << owner_.snackText().toStdString();

  // The staff device's next write is refused at its sync and stays there, waiting.
  const QSet<QString> salesBeforeRevokedWrite = ownerSaleIds();
  const QJsonObject late =
      staffStep({{"step", "saleAfterRevoke"}, {"item", kItem}, {"quantity", "2"}, {"rate", "80"}});
  ASSERT_TRUE(late.value("ok").toBool());
  const QString lateSaleId = late.value("saleId").toString();
  EXPECT_EQ(late.value("message").toString(),
            QStringLiteral("Your access was ended by the owner. Ask for a new code to sign in "
                           "again. 2 changes made on this device were not sent."))
      << "the sale the cloud refused and the one never sent";
  EXPECT_TRUE(late.value("stillStored").toBool());
  EXPECT_EQ(late.value("openCommands").toArray(), QJsonArray{QStringLiteral("sale.save")});

  // Nothing of it reaches the owner, on the device or in the cloud.
  syncFromHome();
  EXPECT_EQ(ownerSaleIds(), salesBeforeRevokedWrite);
  EXPECT_FALSE(ownerSaleIds().contains(lateSaleId));
  QStringList inCloud;
  for (const Sale& s :
       runTask(CloudService::instance().pullSales(ownerUid, SyncService::_epoch())).records) {
    inCloud << s.saleId;
  }
  EXPECT_TRUE(inCloud.contains(saleId));
  EXPECT_FALSE(inCloud.contains(lateSaleId));
  const QSet<QString> added{saleId, ownerSale.saleId, next.value("saleId").toString()};
  EXPECT_EQ(salesBeforeRevokedWrite, salesBefore + added);
  EXPECT_FALSE(inCloud.contains(refusedId));
}

// One staff device, one data folder: a Manager code, a sign-out, then a code for a custom role
// of Sales and Ledger. The second sign-in shows and holds no purchase, supplier or payment the
// first one pulled.
TEST_F(AccessEndToEnd, ANarrowerCodeOnTheSameDeviceShowsNothingTheBroaderOneLeft) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  staffStep({{"step", "start"}});
  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;

  // The owner buys Rice 30×62 from Karachi Traders #1 and pays 1,860.00.
  AppState& state = AppState::instance();
  state.addCustomer(kCustomer, QStringLiteral("0300"), std::nullopt);
  Purchase purchase{.receiptNo = 1,
                    .date = state.now(),
                    .partyName = QStringLiteral("Karachi Traders #1"),
                    .partyId = newId()};
  purchase.lines.append(PurchaseLine({.product = kItem,
                                      .quantity = 30,
                                      .price = 62,
                                      .paidAmount = 1860,
                                      .isSaved = true,
                                      .dateTime = state.now()}));
  state.addPurchase(purchase);
  syncFromHome();

  const QString managerCode = publishCode(ownerUid, QStringLiteral("Manager"), {});
  const QJsonObject manager = staffStep({{"step", "login"}, {"code", managerCode}});
  ASSERT_TRUE(manager.value("ok").toBool());
  const QJsonObject broad = staffStep({{"step", "held"}});
  ASSERT_EQ(broad.value("activityPurchases").toArray(),
            QJsonArray{QStringLiteral("Karachi Traders #1")});
  ASSERT_EQ(broad.value("storedPurchases").toInt(), 1);
  ASSERT_EQ(broad.value("storedParties").toInt(), 1);
  staffStep({{"step", "logout"}});

  const QString narrowCode =
      publishCode(ownerUid, QStringLiteral("Sales and Ledger"),
                  {QStringLiteral("sales.access"), QStringLiteral("ledger.access")});
  const QJsonObject narrow = staffStep({{"step", "login"}, {"code", narrowCode}});
  ASSERT_TRUE(narrow.value("ok").toBool());
  EXPECT_FALSE(narrow.value("permissions").toArray().contains(QStringLiteral("purchases.view")));
  const QJsonObject held = staffStep({{"step", "held"}});
  EXPECT_EQ(held.value("activityPurchases").toArray(), QJsonArray())
      << "Recent Activity shows the broader sign-in's purchases";
  EXPECT_EQ(held.value("storedPurchases").toInt(), 0);
  EXPECT_EQ(held.value("storedParties").toInt(), 0);
  EXPECT_EQ(held.value("storedPayments").toInt(), 0);
  EXPECT_EQ(held.value("storedCustomers").toInt(), broad.value("storedCustomers").toInt());
}

// What the cloud holds of the owner's business by name: customers, parties, and items, batches
// and stock movements by product.
QJsonObject cloudNames(const QString& ownerUid) {
  CloudService& cloud = CloudService::instance();
  const DateTime all = SyncService::_epoch();
  QJsonArray customers, parties, items, batches, movements;
  for (const Customer& row : runTask(cloud.pullCustomers(ownerUid, all)).records) {
    customers.append(row.name);
  }
  for (const Party& row : runTask(cloud.pullParties(ownerUid, all)).records) {
    parties.append(row.name);
  }
  for (const Item& row : runTask(cloud.pullItems(ownerUid, all)).records) items.append(row.name);
  for (const StockBatch& row : runTask(cloud.pullStockBatches(ownerUid, all)).records) {
    batches.append(row.productName);
  }
  for (const StockMovement& row : runTask(cloud.pullStockMovements(ownerUid, all)).records) {
    movements.append(row.productName);
  }
  return {{"customers", customers},
          {"parties", parties},
          {"items", items},
          {"batches", batches},
          {"movements", movements}};
}

bool anyHolds(const QJsonObject& lists, const QString& name) {
  for (const QJsonValue& list : lists) {
    for (const QJsonValue& entry : list.toArray()) {
      if (entry.toString().startsWith(name)) return true;
    }
  }
  return false;
}

// One staff data folder: a Manager sign-in adds a customer, a party and a purchase of 20 Bolt
// while the cloud is out of reach and signs out. The next sign-in (Sales and Customers) sends none
// of it and lists it; its Discard takes it all back on the device; a later Manager sign-in sends
// none of it either.
TEST_F(AccessEndToEndOffline,
       WhatAnEndedSignInLeftUnsentIsSentByNoOtherSignInAndDiscardTakesItBack) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  staffStep({{"step", "start"}});
  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;
  AppState::instance().addCustomer(kCustomer, QStringLiteral("0300"), std::nullopt);
  syncFromHome();

  ASSERT_TRUE(
      staffStep({{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}})
          .value("ok")
          .toBool());
  struct GatewayBack {
    ~GatewayBack() { CloudBackend::get().startGateway(); }
  };
  {
    GatewayBack back;
    CloudBackend::get().stopGateway();
    const QJsonObject work = staffStep({{"step", "unsentWork"}});
    ASSERT_EQ(work.value("openCommands").toArray().size(), 4)
        << work.value("openCommands").toArray().size();
    staffStep({{"step", "logout"}});
  }

  const QString narrowCode =
      publishCode(ownerUid, QStringLiteral("Sales and Customers"),
                  {QStringLiteral("sales.access"), QStringLiteral("sales.create"),
                   QStringLiteral("customers.view"), QStringLiteral("customers.create"),
                   QStringLiteral("ledger.access")});
  ASSERT_TRUE(staffStep({{"step", "login"}, {"code", narrowCode}}).value("ok").toBool());
  const QJsonObject left = staffStep({{"step", "unsent"}});
  EXPECT_EQ(left.value("listed").toArray(),
            (QJsonArray{"customer.create", "party.create", "purchase.save",
                        "purchase.inventory.apply_line"}));
  EXPECT_TRUE(left.value("customers").toArray().contains(QStringLiteral("Unsent Cust")));
  EXPECT_TRUE(left.value("items").toArray().contains(QStringLiteral("Bolt 20")));
  EXPECT_FALSE(anyHolds(cloudNames(ownerUid), QStringLiteral("Unsent")))
      << "another sign-in sent what the ended one left";

  const QJsonObject discarded = staffStep({{"step", "discardUnsent"}});
  EXPECT_EQ(discarded.value("listed").toArray(), QJsonArray());
  EXPECT_FALSE(anyHolds(discarded, QStringLiteral("Unsent")));
  EXPECT_FALSE(anyHolds(discarded, QStringLiteral("Bolt")));
  EXPECT_EQ(discarded.value("purchases").toInt(), 0);
  EXPECT_TRUE(discarded.value("customers").toArray().contains(kCustomer));
  staffStep({{"step", "logout"}});

  ASSERT_TRUE(
      staffStep({{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}})
          .value("ok")
          .toBool());
  const QJsonObject later = staffStep({{"step", "unsent"}});
  EXPECT_FALSE(anyHolds(later, QStringLiteral("Bolt")));
  const QJsonObject cloud = cloudNames(ownerUid);
  EXPECT_FALSE(anyHolds(cloud, QStringLiteral("Unsent")));
  EXPECT_FALSE(anyHolds(cloud, QStringLiteral("Bolt")));
  EXPECT_TRUE(cloud.value("customers").toArray().contains(kCustomer));
}

// Whether the staff user's sign-in still lives in the cloud and its device still holds the
// user's slot, as the owner's User Management and Devices read them.
std::pair<bool, bool> signInAndSlotLive(const QString& ownerUid, const QString& staffUser) {
  const QJsonValue reply = runTask(CloudService::instance().callProcedure(
      QStringLiteral("list_sign_ins"), QJsonObject{{"p_owner_uid", ownerUid}}));
  bool live = false;
  for (const QJsonValue& row : reply.toObject().value("rows").toArray()) {
    if (row.toObject().value("user_id").toString() == staffUser) {
      live = live || row.toObject().value("live").toBool();
    }
  }
  bool slot = false;
  const QJsonArray devices = runTask(BackendClient::instance()
                                         .from(QStringLiteral("user_devices"))
                                         .select()
                                         .eq(QStringLiteral("user_id"), staffUser)
                                         .execute());
  for (const QJsonValue& row : devices) {
    slot = slot || row.toObject().value("is_primary").toBool();
  }
  return {live, slot};
}

// A staff log-out made while the cloud is out of reach still ends its sign-in and frees its slot
// there, once the cloud answers again, with nobody signing in on the device.
TEST_F(AccessEndToEndOffline, AnOfflineLogOutEndsItsSignInOnceTheCloudAnswers) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  staffStep({{"step", "start"}});
  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;
  const QJsonObject login = staffStep(
      {{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}});
  ASSERT_TRUE(login.value("ok").toBool());
  const QString staffUser = login.value("staffUser").toString();
  ASSERT_TRUE(owner_.waitFor([&] { return signInAndSlotLive(ownerUid, staffUser).second; }))
      << "the staff device never held its slot";
  ASSERT_TRUE(signInAndSlotLive(ownerUid, staffUser).first);

  CloudBackend::get().stopGateway();
  const QJsonObject loggedOut = staffStep({{"step", "logout"}});
  CloudBackend::get().startGateway();
  ASSERT_TRUE(loggedOut.value("ok").toBool());
  EXPECT_TRUE(owner_.waitFor(
      [&] {
        return signInAndSlotLive(ownerUid, staffUser) == std::pair<bool, bool>{false, false};
      },
      std::chrono::seconds(90)))
      << "the sign-in still lives in the cloud: " << signInAndSlotLive(ownerUid, staffUser).first;
}

// The staff adds Flour 20 at 100, edits its price to 120 (for review) and sells 3; the owner
// reverts the edit. The price is 100 again everywhere and the item holds what its batches hold,
// 17, on both devices and in the cloud: the revert made no batch or stock movement.
TEST_F(AccessEndToEnd, RevertingAStaffItemEditAfterASaleGivesBackNoStock) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  staffStep({{"step", "start"}});
  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;
  ASSERT_TRUE(
      staffStep({{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}})
          .value("ok")
          .toBool());
  const QString flour = QStringLiteral("Flour");
  const QJsonObject work = staffStep({{"step", "itemEditThenSale"},
                                      {"item", flour},
                                      {"quantity", 20},
                                      {"price", 100},
                                      {"newPrice", 120},
                                      {"sold", 3}});
  EXPECT_EQ(work.value("openCommands").toArray(), QJsonArray());
  EXPECT_EQ(work.value("refusedCommands").toArray(), QJsonArray());

  syncFromHome();
  AppState& state = AppState::instance();
  const auto heldFlour = [&]() -> std::optional<Item> {
    for (const Item& item : state.items()) {
      if (item.name == flour && !item.deleted) return item;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(heldFlour());
  ASSERT_EQ(heldFlour()->reviewStatus, 2);
  ASSERT_EQ(heldFlour()->quantity, 17);
  state.revertItemEdit(heldFlour()->itemId);
  syncFromHome();

  double ownerBatches = 0;
  for (const StockBatch& batch : state.stockBatches()) {
    if (batch.productName == flour && !batch.deleted) ownerBatches += batch.remainingQuantity;
  }
  EXPECT_EQ(heldFlour()->price, 100);
  EXPECT_EQ(heldFlour()->quantity, 17);
  EXPECT_EQ(ownerBatches, 17);

  CloudService& cloud = CloudService::instance();
  const DateTime all = SyncService::_epoch();
  double cloudQuantity = -1;
  for (const Item& item : runTask(cloud.pullItems(ownerUid, all)).records) {
    if (item.name == flour) cloudQuantity = item.quantity;
  }
  double cloudBatches = 0;
  for (const StockBatch& batch : runTask(cloud.pullStockBatches(ownerUid, all)).records) {
    if (batch.productName == flour && !batch.deleted) cloudBatches += batch.remainingQuantity;
  }
  int cloudManualIns = 0;
  for (const StockMovement& movement : runTask(cloud.pullStockMovements(ownerUid, all)).records) {
    if (movement.productName == flour && movement.type == StockMovementType::stockIn &&
        movement.sourceType == StockMovementSourceType::manualItem) {
      ++cloudManualIns;
    }
  }
  EXPECT_EQ(cloudQuantity, 17);
  EXPECT_EQ(cloudBatches, 17);
  EXPECT_EQ(cloudManualIns, 1) << "the revert made a stock-in of its own";

  const QJsonObject staff = staffStep({{"step", "stockOf"}, {"item", flour}});
  EXPECT_EQ(staff.value("quantity").toDouble(), 17);
  EXPECT_EQ(staff.value("batches").toDouble(), 17);
  EXPECT_EQ(staff.value("manualStockIns").toInt(), 1);
}

// A command the cloud refuses reaches the person at the device as the program's own sentence.
TEST_F(AccessEndToEnd, ARefusedCommandIsToldOnScreen) {
  ASSERT_EQ(owner_.start(), QString());
  const QString text =
      commandRefusalText(QStringLiteral("sale.save"), QStringLiteral("insufficient_stock"));
  ProgramServices::instance().engine().outboxStatus().noteRefusal(text);
  owner_.settle();
  EXPECT_EQ(owner_.snackText(), text);
}

// The staff device's program dies right after a sale's Save: the cloud did the sale, and its
// answer never came back. Started again on its folder, with a new sign-in, the device asks the
// cloud, does not offer the sale as never sent, and keeps it, its stock taken once.
TEST_F(AccessEndToEnd, AStaffSaleWhoseAnswerDiedWithTheProgramIsNotOfferedAsUnsent) {
  const CloudBackend& backend = CloudBackend::get();
  const QString email = backend.addOwner(QString::fromLatin1(kPassword));
  ASSERT_EQ(owner_.start(), QString());
  ASSERT_NO_FATAL_FAILURE(signInOwner(email));
  const QString ownerUid = AuthService::instance().currentUser()->uid;
  ASSERT_NO_FATAL_FAILURE(stockTheBusiness());
  const AppState& state = AppState::instance();

  QTemporaryDir folder;
  CuttingRelay relay{QUrl(backend.plainUrl)};
  staff_ = std::make_unique<StaffDeviceProcess>(relay.url().toString(), backend.clientKey,
                                                folder.path());
  staffStep({{"step", "start"}});
  ASSERT_TRUE(
      staffStep({{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}})
          .value("ok")
          .toBool());
  relay.loseAnswersTo("/api/rpc/apply_mutation");
  staff_->send({{"step", "sale"},
                {"customer", kCustomer},
                {"item", kItem},
                {"quantity", "4"},
                {"rate", "80"}});
  ASSERT_TRUE(owner_.waitFor([&] { return relay.answersLost() > 0; }, std::chrono::seconds(60)))
      << staff_->errorOutput().toStdString();
  staff_->kill();

  syncFromHome();
  int ownerSales = 0;
  for (const Sale& sale : state.sales()) ownerSales += sale.deleted ? 0 : 1;
  EXPECT_EQ(ownerSales, 1) << "the cloud did not do the sale";

  staff_ = std::make_unique<StaffDeviceProcess>(backend.url, backend.clientKey, folder.path());
  staffStep({{"step", "start"}});
  ASSERT_TRUE(
      staffStep({{"step", "login"}, {"code", publishCode(ownerUid, QStringLiteral("Manager"), {})}})
          .value("ok")
          .toBool());
  const QJsonObject left = staffStep({{"step", "unsent"}});
  EXPECT_EQ(left.value("listed").toArray(), QJsonArray())
      << "offered as never sent: "
      << QJsonDocument(left.value("listed").toArray()).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_EQ(left.value("sales").toArray().size(), 1);
  EXPECT_TRUE(left.value("items").toArray().contains(QStringLiteral("Rice 6")))
      << QJsonDocument(left.value("items").toArray()).toJson().toStdString();
  EXPECT_EQ(staff_->quit(), 0);
}

}  // namespace
