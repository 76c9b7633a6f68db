// A discard killed at any commit (a child process that dies there, as a power cut or a kill
// would end the program) leaves the device whole: either the change is still kept and nothing of
// it was put back, or it is gone, its customer put back, and the rows it wrote owed to the cloud
// with a pull again asked for.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/local_database_service.h"
#include "services/store/store_fixture.h"
#include "services/sync/owed_rows.h"
#include "services/sync/sync_service.h"
#include "state/unsent_changes.h"

namespace {

const QString kOwner = QStringLiteral("owner_1");
const QString kEndedUser = QStringLiteral("ended-staff");

class DiscardKillPoints : public StoreTest {
 protected:
  // A customer an ended sign-in added, its change unsent: the outbox row's uuid.
  QString leaveUnsentCustomer(const QString& name) {
    store().setScope(kOwner);
    BusinessMutationOutbox row{.ownerUid = kOwner,
                               .actorUid = kEndedUser,
                               .commandType = QStringLiteral("customer.create"),
                               .status = BusinessMutationStatus::pending,
                               .createdAt = DateTime::now()};
    row.touchedEntitiesJson = QStringLiteral("[]");
    row.localChanges = store().recordLocalChanges([&] {
      Customer customer{.customerId = name, .name = name};
      store().upsertCustomer(customer);
    });
    db().businessMutationOutboxs().putByKey(row);
    return row.commandUuid;
  }
  bool customerStored(const QString& customerId) {
    return db().customers().getByKey(customerId).has_value();
  }
};

TEST_F(DiscardKillPoints, ADiscardIsKeptWholeOrDoneWholeAtEveryCommit) {
  bool finishedOnce = false;
  for (int killAt = 1; killAt <= 4 && !finishedOnce; ++killAt) {
    SCOPED_TRACE(killAt);
    store().removeAppSetting(OwedRows::settingKey(kOwner));
    store().removeAppSetting(SyncService::pullAgainKey(kOwner));
    const QString customer = QStringLiteral("cust-") + QString::number(killAt);
    const QString uuid = leaveUnsentCustomer(customer);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int commitsLeft = killAt;
      sqlite3_commit_hook(
          db().database().handle(),
          [](void* left) {
            if (--*static_cast<int*>(left) == 0) ::_exit(9);
            return 0;
          },
          &commitsLeft);
      const auto outcome = UnsentChanges::discardLeftBy(kOwner, kEndedUser, uuid);
      ::_exit(outcome == UnsentChanges::DiscardOutcome::discarded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 1) << "the discard was not done";
    finishedOnce = WEXITSTATUS(status) == 0;

    const bool kept = db().businessMutationOutboxs().getByKey(uuid).has_value();
    const RowIdsByTable owed = OwedRows::load(store(), kOwner);
    const bool pullAsked = store().loadAppSetting(SyncService::pullAgainKey(kOwner)).has_value();
    if (kept) {
      EXPECT_TRUE(customerStored(customer)) << "put back, yet the change is still kept";
      EXPECT_TRUE(owed.isEmpty());
      EXPECT_FALSE(pullAsked);
    } else {
      EXPECT_FALSE(customerStored(customer));
      EXPECT_TRUE(owed.contains(Customer::schema().name())) << "put back, but nothing owed";
      EXPECT_TRUE(pullAsked) << "put back, but no pull asked for";
    }
  }
  EXPECT_TRUE(finishedOnce);
}

}  // namespace
