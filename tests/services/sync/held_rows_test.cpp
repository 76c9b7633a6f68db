// Which rows another sign-in's open changes hold back from this session, when both have changed
// the same record: each case writes the record as a change of each user would, in order.
#include "services/sync/held_rows.h"
#include "services/store/store_fixture.h"

namespace {

const QString kOwner = QStringLiteral("owner_1");
const QString kSession = QStringLiteral("user-now");
const QString kEnded = QStringLiteral("user-ended");

// One change of a user to the record, at a time of day.
struct Change {
  QString user;
  int minute;
  bool adds = false;
};

class HeldRowsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store().setScope(kOwner);
  }
  // Records the change as the engine would: its writes and an open outbox row of its user.
  void record(const Change& change, const std::function<void()>& write) {
    // The minute is the only part of the time that differs between changes, so a case's minutes 1
    // and 2 put its rows at 09:01 and 09:02, and the larger one is the later change.
    const DateTime at = DateTime::utc(2026, 12, 1, 9, change.minute);
    BusinessMutationOutbox row{.ownerUid = kOwner,
                               .actorUid = change.user,
                               .commandType = QStringLiteral("customer.update"),
                               .status = BusinessMutationStatus::pending,
                               .createdAt = at,
                               .updatedAt = at};
    // No touched entity is named, so what ties this row to the record is the local changes
    // recorded below.
    row.touchedEntitiesJson = QStringLiteral("[]");
    // The write runs inside the recording, and the outbox row is stored only afterwards, so that
    // it carries what the write changed.
    row.localChanges = store().recordLocalChanges(write);
    db().businessMutationOutboxs().putByKey(row);
  }
};

TEST_F(HeldRowsTest, ALaterChangeOfARecordSavedWholeIsTheSessionsAndStockRowsWait) {
  const struct {
    const char* name;
    bool stockRow;
    QList<Change> changes;
    bool held;
  } cases[] = {
      {"the session's edit after the ended one's", false, {{kEnded, 1}, {kSession, 2}}, false},
      {"the ended one's edit after the session's", false, {{kSession, 1}, {kEnded, 2}}, true},
      {"the ended one's edit alone", false, {{kEnded, 1}}, true},
      {"a record the ended one added, edited since",
       false,
       {{kEnded, 1, true}, {kSession, 2}},
       true},
      {"an item, the session's edit later", true, {{kEnded, 1}, {kSession, 2}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store and earlier outbox rows stay open, so each case needs a record of
    // its own: rec-1, rec-2 and so on.
    const QString key = QStringLiteral("rec-") + QString::number(++n);
    qint64 id = 0;
    QString table;
    for (const Change& change : c.changes) {
      if (c.stockRow) {
        table = Item::schema().name();
        // The item is first saved outside record(), so its creation belongs to no user's change
        // and only the price edits do.
        if (change.adds || id == 0) {
          Item item{.itemId = key, .name = key, .quantity = 1};
          store().upsertItem(item);
          id = item.id;
        }
        record(change, [&] {
          // Reading the stored row back keeps its id and other fields, so the edit differs from it
          // by the price alone.
          Item item = *db().items().getByKey(key);
          item.price = change.minute;
          store().upsertItem(item);
        });
        continue;
      }
      table = Customer::schema().name();
      if (change.adds) {
        // Here the insert itself is part of the user's recorded change. In the fourth case the
        // ended user adds the customer at minute 1 and the session sets the phone to "2" later,
        // yet the record stays held.
        record(change, [&] {
          Customer customer{.customerId = key, .name = key};
          store().upsertCustomer(customer);
          id = customer.id;
        });
        continue;
      }
      // An id still at 0 means no change of this case has made the record, so it is saved first
      // without an outbox row, as one that was there before both users.
      if (id == 0) {
        Customer customer{.customerId = key, .name = key};
        store().upsertCustomer(customer);
        id = customer.id;
      }
      record(change, [&] {
        Customer customer = *db().customers().getByKey(key);
        customer.phone = QString::number(change.minute);
        store().upsertCustomer(customer);
      });
    }
    const HeldRows held = loadHeldRows(store(), kSession);
    // The local id and the text key must give the same answer. A table with nothing held yields an
    // empty entry, which passes where the case expects no hold.
    EXPECT_EQ(held.ids.value(table).contains(id), c.held);
    EXPECT_EQ(held.keys.value(table).contains(key), c.held);
  }
}

}  // namespace
