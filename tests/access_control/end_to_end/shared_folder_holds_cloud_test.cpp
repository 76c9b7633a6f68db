// What an ended sign-in left unsent on the folder, and what later sign-ins may do meanwhile: a
// record it added cannot be named by a later save until it is sent or discarded, an item
// waiting with its unsent sale is changed by no pull, and a row it added to a purchase the cloud
// holds is the only part of that purchase left out and listed.
#include <gtest/gtest.h>

#include "access_control/end_to_end/shared_folder.h"
#include "core/errors.h"
#include "viewmodels/unsent_change_rows.h"

namespace {

using namespace shared_folder;

QString customerIdOf(const QString& name) {
  for (const Customer& customer : AppState::instance().customers()) {
    if (customer.name == name && !customer.deleted) return customer.customerId;
  }
  return {};
}

// The refusal a save meets, or empty when it was saved.
QString refusalOf(const std::function<void()>& save) {
  try {
    save();
  } catch (const AppError& error) {
    return error.toString();
  }
  return {};
}

// A Manager sign-in adds a customer and a party while the cloud is out of reach and signs out;
// a later Manager sign-in can sell to neither, buy from neither nor take a payment of either, and
// is told why and where to go. Once they are discarded the cloud holds no record naming them.
TEST_F(SharedFolder, ALaterSignInCannotNameARecordAnEndedSignInLeftUnsent) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  buy(kRice, 10, 40);
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  {
    CloudAway away;
    addCustomer(QStringLiteral("Unsent Cust"));
    partyIdOf(QStringLiteral("Unsent Party"));
    ASSERT_NO_FATAL_FAILURE(logOut());
  }
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  AppState& state = AppState::instance();
  const QString customer = customerIdOf(QStringLiteral("Unsent Cust"));
  const QString party = partyIdOf(QStringLiteral("Unsent Party"));
  ASSERT_FALSE(customer.isEmpty());

  const QString sale = refusalOf([&] { sell(customer, kRice, 1, 60); });
  EXPECT_TRUE(sale.contains(QStringLiteral("Unsent Cust")) &&
              sale.contains(QStringLiteral("Changes not sent")))
      << sale.toStdString();
  Purchase purchase{.receiptNo = 900,
                    .date = state.now(),
                    .partyName = QStringLiteral("Unsent Party"),
                    .partyId = party};
  purchase.lines.append(PurchaseLine(
      {.product = kRice, .quantity = 2, .price = 40, .isSaved = true, .dateTime = state.now()}));
  EXPECT_FALSE(refusalOf([&] { state.addPurchase(purchase); }).isEmpty());
  EXPECT_FALSE(refusalOf([&] {
                 state.addPayment(Payment{.date = state.now(),
                                          .partyName = QStringLiteral("Unsent Party"),
                                          .partyId = party,
                                          .amount = 50});
               }).isEmpty());
  // A record the cloud has is named as before.
  EXPECT_EQ(refusalOf([&] { sell(QStringLiteral("RETAIL"), kRice, 1, 60); }), QString());

  ASSERT_NO_FATAL_FAILURE(sync());
  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_FALSE(cloudHolds(QStringLiteral("sales"), QStringLiteral("customer_id"), customer));
  EXPECT_FALSE(cloudHolds(QStringLiteral("purchases"), QStringLiteral("party_id"), party));
  EXPECT_FALSE(cloudHolds(QStringLiteral("payments"), QStringLiteral("party_id"), party));
  EXPECT_EQ(openRows(), 0);
}

// The owner's sale held by an ended sign-in's change, then a price edit of its item from another
// device: the item waits with the sale, so the pull leaves it equal to its batches; once the
// change is discarded the device takes the cloud's item, the sale's stock taken once.
TEST_F(SharedFolder, AnItemWaitingWithAHeldSaleIsChangedByNoPull) {
  QString customer;
  ASSERT_NO_FATAL_FAILURE(sellHeldByAnEndedSignIn(customer));
  ASSERT_NO_FATAL_FAILURE(editCloudItemPrice(kRice, 47));
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock waiting = deviceStock(kRice);
  EXPECT_TRUE(bothHold(waiting, 6)) << ::testing::PrintToString(waiting);

  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 6)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 6)) << ::testing::PrintToString(device);
  EXPECT_TRUE(same(device.price, 47)) << ::testing::PrintToString(device);
}

// The owner's purchase of four rows, sent; a fifth row added while the cloud is out of reach, and
// the owner signs out. A Manager sign-in's home leaves out that row's money and stock only, and
// the list of changes not sent names only that row.
TEST_F(SharedFolder, OnlyTheUnsentRowOfAPurchaseIsLeftOutAndListed) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  AppState& state = AppState::instance();
  Purchase purchase{
      .receiptNo = 1, .date = state.now(), .partyName = kSupplier, .partyId = partyIdOf(kSupplier)};
  // Each row is added to the purchase as the device holds it, as the purchase form does.
  const auto addRow = [&](const QString& product, double quantity, double price) {
    for (const Purchase& held : state.purchases()) {
      if (held.purchaseId == purchase.purchaseId) purchase = held;
    }
    purchase.lines.append(PurchaseLine({.product = product,
                                        .quantity = quantity,
                                        .price = price,
                                        .isSaved = true,
                                        .dateTime = state.now()}));
    state.addPurchase(purchase);
    const PurchaseLine& line = purchase.lines.last();
    state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId,
                                      line.product, line.price, purchase.purchaseId, line.quantity,
                                      60.0);
    program_.settle();
  };
  addRow(kRice, 10, 40);
  addRow(QStringLiteral("Sugar"), 10, 50);
  addRow(kRice, 30, 45);
  addRow(kRice, 20, 42);
  ASSERT_NO_FATAL_FAILURE(sync());
  const OverviewSnapshot sent = state.buildOverviewSnapshot(QStringLiteral("all_time"));
  ASSERT_GT(sent.totalPurchase, 0);
  {
    CloudAway away;
    addRow(kRice, 12, 55);
    ASSERT_NO_FATAL_FAILURE(logOut());
  }

  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  const OverviewSnapshot home = state.buildOverviewSnapshot(QStringLiteral("all_time"));
  EXPECT_DOUBLE_EQ(home.totalPurchase, sent.totalPurchase);
  EXPECT_DOUBLE_EQ(home.totalInventoryValue, sent.totalInventoryValue);
  QStringList titles;
  const QList<BusinessMutationOutbox> left = UnsentChanges::leftByOthers();
  for (const UnsentChangeRow& row :
       UnsentChangeRows::build(left, UnsentChanges::recordsOf(ownerUid_, left))) {
    if (row.title.startsWith(QLatin1String("Purchase"))) titles << row.title;
  }
  EXPECT_EQ(titles, QStringList{QStringLiteral("Purchase #1 · Karim Mills · Rice × 12")});
}

// A staff person's session kept by the keychain of their own account on this computer: they
// step away (signed out here, the session kept at the server) and come back to it later, as a
// start-up on their account restores it.
class StaffPersonOnTheFolder {
 public:
  void stepAway() {
    record_ = runTask(LocalStorageService::instance().loadSecureSetting(AuthService::kQrSessionKey))
                  .value_or(QString());
    ASSERT_FALSE(record_.isEmpty());
    runTask(AuthService::instance().signOutKeepingServerSession());
    ASSERT_TRUE(ProgramOnScreen::waitFor([] { return !AuthService::instance().currentUser(); }));
  }
  void comeBack(ProgramOnScreen& program) {
    runTask(LocalStorageService::instance().saveSecureSetting(AuthService::kQrSessionKey, record_));
    ASSERT_TRUE(runTask(AuthService::instance().restoreQrSession()));
    // What the start-up does next with a restored session.
    runTask(PermissionService::instance().initializeSession(
        AuthService::instance().currentUser().value().uid));
    ASSERT_TRUE(program.waitFor(
        [&] {
          return program.find<QWidget>("homePage") &&
                 PermissionService::instance().hasPermission("sales.access");
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(ProgramOnScreen::waitForSyncsToEnd());
  }

 private:
  QString record_;
};

// A staff person adds a customer and sends it; the owner edits it out of the cloud's reach and
// signs out; the staff person comes back and edits it too. As the owner and the staff person
// take turns, each syncing, both changes leave the outbox and the later edit stands in the cloud
// and on the device: neither waits on the other for ever.
TEST_F(SharedFolder, CrossedEditsOfOneCustomerAreSentAsTheSignInsTakeTurns) {
  StaffPersonOnTheFolder staff;
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  const QString customer = addCustomer(QStringLiteral("Crossed Cust"));
  ASSERT_FALSE(customer.isEmpty());
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_TRUE(cloudHolds(QStringLiteral("customers"), QStringLiteral("name"),
                         QStringLiteral("Crossed Cust")));
  ASSERT_NO_FATAL_FAILURE(staff.stepAway());

  const auto ownerTurn = [&](const std::function<void()>& work) {
    ASSERT_NO_FATAL_FAILURE(signInOwner());
    work();
    ASSERT_NO_FATAL_FAILURE(logOut());
  };
  const auto staffTurn = [&](const std::function<void()>& work) {
    ASSERT_NO_FATAL_FAILURE(staff.comeBack(program_));
    work();
    ASSERT_NO_FATAL_FAILURE(staff.stepAway());
  };
  ASSERT_NO_FATAL_FAILURE(ownerTurn([&] {
    CloudAway away;
    AppState::instance().updateCustomer(customer, QStringLiteral("Crossed Owner"),
                                        QStringLiteral("0301"));
    program_.settle();
  }));
  ASSERT_EQ(openRows(), 1);
  ASSERT_NO_FATAL_FAILURE(staffTurn([&] {
    AppState::instance().updateCustomer(customer, QStringLiteral("Crossed Staff"),
                                        QStringLiteral("0302"));
    program_.settle();
    sync();
  }));
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_NO_FATAL_FAILURE(ownerTurn([&] { sync(); }));
    ASSERT_NO_FATAL_FAILURE(staffTurn([&] { sync(); }));
  }

  EXPECT_EQ(openRows(), 0);
  QStringList cloudNames;
  for (const QJsonValue& row : cloudRows(QStringLiteral("customers"))) {
    if (row.toObject().value("customer_id").toString() == customer) {
      cloudNames << row.toObject().value("name").toString();
    }
  }
  EXPECT_EQ(cloudNames, QStringList{QStringLiteral("Crossed Staff")});
  QString deviceName;
  LocalStorageService::instance().setScope(ownerUid_);
  for (const Customer& row : LocalStorageService::instance().loadCustomers()) {
    if (row.customerId == customer) deviceName = row.name;
  }
  EXPECT_EQ(deviceName, QStringLiteral("Crossed Staff"));
}

// The owner edits a customer out of the cloud's reach and signs out; the staff person sees that
// edit under "Changes not sent", edits the customer again and sends it. The cloud then holds the
// staff person's phone, so the owner's earlier edit is owed no more: it is no longer listed nor
// counted, and the owner's next sync leaves the later phone standing.
TEST_F(SharedFolder, AnEarlierEditIsNoLongerListedOnceALaterOneReachedTheCloud) {
  StaffPersonOnTheFolder staff;
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  const QString customer = addCustomer(QStringLiteral("Phone Cust"));
  ASSERT_FALSE(customer.isEmpty());
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(staff.stepAway());

  ASSERT_NO_FATAL_FAILURE(signInOwner());
  {
    CloudAway away;
    AppState::instance().updateCustomer(customer, QStringLiteral("Phone Cust"),
                                        QStringLiteral("0301"));
    program_.settle();
  }
  ASSERT_NO_FATAL_FAILURE(logOut());

  const auto listedEdits = [] {
    QStringList edits;
    for (const BusinessMutationOutbox& row : UnsentChanges::leftByOthers()) {
      if (row.commandType == QLatin1String("customer.update")) edits << row.payloadJson;
    }
    return edits;
  };
  ASSERT_NO_FATAL_FAILURE(staff.comeBack(program_));
  ASSERT_EQ(listedEdits().size(), 1) << "the owner's edit, not sent";
  AppState::instance().updateCustomer(customer, QStringLiteral("Phone Cust"),
                                      QStringLiteral("0302"));
  program_.settle();
  ASSERT_NO_FATAL_FAILURE(sync());
  const auto cloudPhone = [&] {
    for (const QJsonValue& row : cloudRows(QStringLiteral("customers"))) {
      if (row.toObject().value("customer_id").toString() == customer) {
        return row.toObject().value("phone").toString();
      }
    }
    return QString();
  };
  ASSERT_EQ(cloudPhone(), QStringLiteral("0302"));
  EXPECT_EQ(listedEdits(), QStringList()) << "the owner's earlier edit is listed";
  EXPECT_EQ(UnsentChanges::countLeftByOthers(), 0);
  ASSERT_NO_FATAL_FAILURE(staff.stepAway());

  ASSERT_NO_FATAL_FAILURE(signInOwner());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_EQ(openRows(), 0);
  EXPECT_EQ(cloudPhone(), QStringLiteral("0302"));
  QString devicePhone;
  for (const Customer& row : AppState::instance().customers()) {
    if (row.customerId == customer) devicePhone = row.phone;
  }
  EXPECT_EQ(devicePhone, QStringLiteral("0302"));
}

}  // namespace
