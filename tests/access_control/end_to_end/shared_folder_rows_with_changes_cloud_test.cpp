// A staff sign-in's change and the rows it wrote reach the cloud together: when the replay stops
// before a change and the sign-in ends, the cloud holds none of that change's rows, and the owner
// signing in on the folder may discard it for good.
#include <gtest/gtest.h>

#include "access_control/end_to_end/shared_folder.h"
#include "services/sync/support/cutting_relay.h"

namespace {

using namespace shared_folder;

// The shared folder's program reaching the cloud through a relay that can cut its calls.
class SharedFolderThroughRelay : public SharedFolder {
 protected:
  QString deviceUrl() const override { return relay_.url().toString(); }

  CuttingRelay relay_{QUrl(CloudBackend::get().plainUrl)};
};

bool holdsCustomer(const QString& name) {
  for (const Customer& customer : AppState::instance().customers()) {
    if (customer.name == name && !customer.deleted) return true;
  }
  return false;
}

// A Manager sign-in adds a customer and buys Rice from a new supplier; its sync sends no change
// (every call of the replay is cut) and the sign-in ends. The owner, signing in on the folder,
// finds the changes listed and the cloud without them; discarded, they stay gone.
TEST_F(SharedFolderThroughRelay, RowsOfAChangeTheReplayDidNotReachStayOnTheDevice) {
  ASSERT_NO_FATAL_FAILURE(signInOwner());
  buy(kRice, 10, 40);
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signInWithCode(managerCode()));
  const QString staffUser = AuthService::instance().currentUser()->uid;

  relay_.cutCallsTo("/api/rpc/apply_mutation");
  const QString customer = QStringLiteral("Cut Cust");
  addCustomer(customer);
  const QString newSupplier = QStringLiteral("Cut Mills");
  buy(kRice, 5, 42, newSupplier);
  const QString supplier = partyIdOf(newSupplier);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_FALSE(cloudHolds(QStringLiteral("customers"), QStringLiteral("name"), customer));
  EXPECT_FALSE(cloudHolds(QStringLiteral("purchases"), QStringLiteral("party_id"), supplier));
  EXPECT_FALSE(cloudHolds(QStringLiteral("parties"), QStringLiteral("party_id"), supplier));
  EXPECT_TRUE(bothHold(cloudStock(kRice), 10)) << ::testing::PrintToString(cloudStock(kRice));
  ASSERT_NO_FATAL_FAILURE(logOut());
  relay_.heal();

  ASSERT_NO_FATAL_FAILURE(signInOwner());
  QStringList listed;
  for (const BusinessMutationOutbox& row : UnsentChanges::of(ownerUid_, staffUser)) {
    listed.append(row.commandType);
  }
  EXPECT_TRUE(listed.contains(QStringLiteral("purchase.save"))) << listed.join(' ').toStdString();
  for (const UnsentChanges::DiscardOutcome outcome : discardLeftByOthers()) {
    EXPECT_EQ(outcome, UnsentChanges::DiscardOutcome::discarded);
  }
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_FALSE(cloudHolds(QStringLiteral("customers"), QStringLiteral("name"), customer));
  EXPECT_FALSE(cloudHolds(QStringLiteral("purchases"), QStringLiteral("party_id"), supplier));
  EXPECT_FALSE(holdsCustomer(customer));
  for (const Purchase& purchase : AppState::instance().purchases()) {
    EXPECT_FALSE(purchase.partyId == supplier && !purchase.deleted) << "the discarded purchase";
  }
  EXPECT_TRUE(bothHold(deviceStock(kRice), 10)) << ::testing::PrintToString(deviceStock(kRice));
  EXPECT_TRUE(bothHold(cloudStock(kRice), 10)) << ::testing::PrintToString(cloudStock(kRice));
}

}  // namespace
