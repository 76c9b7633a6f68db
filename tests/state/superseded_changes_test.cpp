// A change of a record saved whole (a customer's or a party's edit) that another sign-in left
// unsent, or that the cloud refused, is no longer offered under "Changes not sent" once a later
// save of that record reached the cloud: the cloud holds the later one, so nothing of the earlier
// is owed. A later save of another record, or one not sent yet, leaves it listed, and so does an
// earlier change that added a record the cloud never had.
#include <gtest/gtest.h>

#include "state/support/state_fixture.h"
#include "state/unsent_change_pages.h"
#include "state/unsent_changes.h"

namespace {

const QString kEndedUser = QStringLiteral("qr_ended");

class SupersededChangesTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    store().setScope(kOwner);
  }

  // A row of `actor`'s edit of `subject` ("customer:c-1"), as the engine stores it.
  QString keepEdit(const QString& actor, const QString& commandType, const QString& subject,
                   const QString& writes = QString()) {
    BusinessMutationOutbox row{.ownerUid = kOwner,
                               .actorUid = actor,
                               .commandType = commandType,
                               .touchedEntitiesJson = QStringLiteral("[\"%1\"]").arg(subject),
                               .localChanges = writes};
    store().upsertBusinessMutation(row);
    return row.commandUuid;
  }
  void refuse(const QString& uuid) {
    store().markBusinessMutationAttempted(uuid);
    store().markBusinessMutationConflicted(uuid, QStringLiteral("forbidden"));
  }

  // What the home strip counts and the list's pages and whole list name, by command uuid.
  struct Listed {
    qsizetype counted = -1;
    QStringList paged;
    QStringList whole;
  };
  Listed listed() {
    Listed shown{.counted = UnsentChanges::countLeftByOthers()};
    UnsentChangePages pages = UnsentChangePages::leftByOthers();
    for (const BusinessMutationOutbox& row : pages.next(50)) shown.paged << row.commandUuid;
    for (const BusinessMutationOutbox& row : UnsentChanges::leftByOthers()) {
      shown.whole << row.commandUuid;
    }
    return shown;
  }
};

TEST_F(SupersededChangesTest, AnEarlierEditIsListedUntilALaterSaveOfItsRecordReachedTheCloud) {
  const QString customerEdit = QStringLiteral("customer.update");
  const QString partyEdit = QStringLiteral("party.update");
  struct Case {
    const char* what;
    QString commandType;
    // The earlier row is the ended user's open one; otherwise one the cloud refused.
    bool earlierOpen;
    // What the earlier change wrote on this device: a new agent for its customer.
    bool earlierAddedARecord;
    // The later save: its command, whether it is of the same record and reached the cloud.
    QString laterType;
    bool sameRecord;
    bool laterSent;
    bool earlierListed;
  };
  const Case cases[] = {
      {"an open edit, a later one sent", customerEdit, true, false, customerEdit, true, true,
       false},
      {"a refused edit, a later one sent", customerEdit, false, false, customerEdit, true, true,
       false},
      {"an open edit of a party, a later one sent", partyEdit, true, false, partyEdit, true, true,
       false},
      {"a later edit of another customer sent", customerEdit, true, false, customerEdit, false,
       true, true},
      {"a later edit not sent yet", customerEdit, true, false, customerEdit, true, false, true},
      {"a refused edit, a later one not sent yet", customerEdit, false, false, customerEdit, true,
       false, true},
      {"an open edit that added its agent, a later one sent", customerEdit, true, true,
       customerEdit, true, true, true},
      {"a later payment of the customer sent", customerEdit, true, false,
       QStringLiteral("customer_payment.create"), true, true, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store().setScope(kOwner);
    const QString kind = c.commandType == partyEdit ? QStringLiteral("party") : "customer";
    const QString subject = QStringLiteral("%1:r-%2").arg(kind).arg(++number);
    QString writes;
    if (c.earlierAddedARecord) {
      writes = store().recordLocalChanges([&] {
        Customer agent{.customerId = subject + QStringLiteral("-agent"),
                       .name = QStringLiteral("Agent ") + subject,
                       .isRetail = true};
        store().upsertCustomer(agent);
      });
    }
    const QString earlier = keepEdit(kEndedUser, c.commandType, subject, writes);
    if (!c.earlierOpen) refuse(earlier);
    ASSERT_TRUE(listed().whole.contains(earlier));

    const QString later =
        keepEdit(kOwner, c.laterType, c.sameRecord ? subject : subject + QStringLiteral("-other"));
    if (c.laterSent) store().markBusinessMutationsSynced({later});
    state().noteOutboxChanged();

    const Listed shown = listed();
    EXPECT_EQ(shown.whole.contains(earlier), c.earlierListed);
    EXPECT_EQ(shown.paged, shown.whole) << "the pages list what the whole list does";
    EXPECT_EQ(shown.counted, shown.whole.size()) << "the home strip counts what is listed";
    // The next case starts with nothing listed.
    if (shown.whole.contains(earlier)) {
      EXPECT_EQ(UnsentChanges::discard(earlier), UnsentChanges::DiscardOutcome::discarded);
    }
    store().setScope(kOwner);
    store().markBusinessMutationsSynced({later});
    ASSERT_TRUE(listed().whole.isEmpty());
  }
}

}  // namespace
