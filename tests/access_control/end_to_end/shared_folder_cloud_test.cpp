// One data folder, sign-ins one after another: the program in this process signs in as the owner
// and with staff codes in turn, against the private backend, while the cloud is read through an
// owner client of the test's own. What a sign-in leaves unsent stays owed until the cloud has it,
// and a discard puts back only what nobody changed since.
#include <gtest/gtest.h>

#include "access_control/end_to_end/shared_folder.h"

namespace {

using namespace shared_folder;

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
  EXPECT_TRUE(bothHold(device, 22)) << ::testing::PrintToString(device);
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
  EXPECT_TRUE(bothHold(afterDiscard, 16)) << ::testing::PrintToString(afterDiscard);
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 16)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 16)) << ::testing::PrintToString(device);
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
  EXPECT_TRUE(bothHold(device, 25)) << ::testing::PrintToString(device);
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
  ASSERT_NO_FATAL_FAILURE(editCloudItemPrice(kRice, 120));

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
  QString customer;
  ASSERT_NO_FATAL_FAILURE(sellHeldByAnEndedSignIn(customer));

  ASSERT_NO_FATAL_FAILURE(sync());
  // Meanwhile the cloud's item holds what its batches hold, whatever waits on the device.
  const Stock meanwhile = cloudStock(kRice);
  EXPECT_TRUE(same(meanwhile.item, meanwhile.batches)) << ::testing::PrintToString(meanwhile);
  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  const Stock cloud = cloudStock(kRice);
  EXPECT_TRUE(bothHold(cloud, 6)) << ::testing::PrintToString(cloud);
  const Stock device = deviceStock(kRice);
  EXPECT_TRUE(bothHold(device, 6)) << ::testing::PrintToString(device);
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
