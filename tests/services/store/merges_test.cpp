/*
 * Checks which copy of a row survives when a list of incoming rows is saved over what the local
 * store already holds. The usual test puts a row in the database, passes an incoming list to one
 * of the store's save calls, and reads a marker text back to see whose copy was kept. Tables of
 * cases drive the common rules, so one table can be run against several kinds of row, and the
 * later tests build their rows by hand for rules that depend on lists, devices, users or reviews.
 * A non-empty save needs a scope, which SetUp provides.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include "store_fixture.h"

namespace {

// With none the collection stays empty and the case's stored hour is ignored. A tombstone is an
// ordinary row whose deleted flag is true, not an absent one.
enum class Stored { none, live, tombstone };

// One cell of the merge table: stored state and time, incoming state and time, and whether
// the incoming row ends up stored.
struct MergeCase {
  const char* name;
  Stored stored;
  int storedHour;
  bool incomingDeleted;
  int incomingHour;
  // When false, the marker read back must be "stored", so a case with Stored::none can only be
  // true: there would be no row to keep.
  bool written;
};

// Every time falls on one local day, so a larger hour is a later time and two equal hours are
// exactly equal times. The tie cases depend on that exact equality.
DateTime at(int hour) { return DateTime::local(2026, 5, 4, hour, 0); }

// The scope set here has the same owner that the tests give to rows they put straight into a
// collection. A test that needs another state, such as no scope at all, changes it after SetUp.
class MergesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }

  // Runs every case against a fresh collection: `make` builds a row of the kind with a marker
  // text, `marker` reads it back, `merge` is the store operation under test.
  template <class K, class Make, class Marker, class Merge>
  void runTable(const QList<MergeCase>& cases, db::Collection<K>& collection, Make make,
                Marker marker, Merge merge) {
    // The cases of a table share one key, so without the clear the row left by one case would act
    // as the stored row of the next.
    for (const MergeCase& c : cases) {
      collection.clear();
      if (c.stored != Stored::none) {
        K stored = make(QStringLiteral("stored"), c.stored == Stored::tombstone, at(c.storedHour));
        // putByKey writes to the collection without going through the store's save call under
        // test, so the owner has to be set by hand to match the scope.
        stored.ownerUid = QStringLiteral("owner-a");
        collection.putByKey(stored);
      }
      // The list is a named, non-const variable because the save calls take it by reference and
      // change its rows; the owner check below reads the result of that.
      QList<K> incoming{make(QStringLiteral("incoming"), c.incomingDeleted, at(c.incomingHour))};
      merge(incoming);
      const QList<K> rows = collection.findAll();
      // One row is expected whether the incoming copy won or lost, since both have the same key.
      // The assertion also guards rows[0]. On failure it returns from runTable only, so the
      // remaining cases of this table are skipped while the calling test goes on.
      ASSERT_EQ(rows.size(), 1) << c.name;
      EXPECT_EQ(marker(rows[0]), c.written ? QStringLiteral("incoming") : QStringLiteral("stored"))
          << c.name;
      // make leaves the owner unset, so the value found here was stamped by the save. It is
      // checked in losing cases too: the caller's row gets the owner even when nothing of it is
      // stored.
      EXPECT_EQ(incoming[0].ownerUid, QStringLiteral("owner-a")) << c.name;
    }
  }

  // The key is fixed, so two rows built here always collide, and the marker goes into a plain text
  // field that the merge does not decide by. Being static, it can be passed to runTable as an
  // ordinary function.
  static Purchase purchase(const QString& marker, bool deleted, const DateTime& updatedAt) {
    return Purchase{.purchaseId = QStringLiteral("p1"),
                    .partyName = marker,
                    .updatedAt = updatedAt,
                    .deleted = deleted};
  }
  static Item item(const QString& marker, bool deleted, const DateTime& updatedAt) {
    return Item{
        .itemId = QStringLiteral("i1"), .name = marker, .updatedAt = updatedAt, .deleted = deleted};
  }
};

// A live copy replaces a live row only when strictly newer: 11 beats 10, but 10 against 10 keeps
// the stored row. A deletion replaces a live row whatever its time, so 8 beats 10. Against a
// tombstone a live copy loses even at 11, and another deletion must be strictly newer.
const QList<MergeCase> kTombstoneSafe = {
    {"nothing stored, live", Stored::none, 0, false, 9, true},
    {"nothing stored, deleted", Stored::none, 0, true, 9, true},
    {"live, older live", Stored::live, 10, false, 9, false},
    {"live, same-time live", Stored::live, 10, false, 10, false},
    {"live, newer live", Stored::live, 10, false, 11, true},
    {"live, older deletion applies", Stored::live, 10, true, 8, true},
    {"tombstone, newer live", Stored::tombstone, 10, false, 11, false},
    {"tombstone, newer deletion", Stored::tombstone, 10, true, 11, true},
    {"tombstone, same-time deletion", Stored::tombstone, 10, true, 10, false},
    {"tombstone, older deletion", Stored::tombstone, 10, true, 9, false},
};

// The same table runs over purchases and stock batches, so a change to the rule of either kind
// alone fails here with the name of the case.
TEST_F(MergesTest, TombstoneSafeRule) {
  runTable(
      kTombstoneSafe, db().purchases(), &MergesTest::purchase,
      [](const Purchase& p) { return p.partyName; },
      [&](QList<Purchase>& rows) { store().savePurchases(rows); });
  runTable(
      kTombstoneSafe, db().stockBatchs(),
      [](const QString& marker, bool deleted, const DateTime& t) {
        return StockBatch{.batchId = QStringLiteral("b1"),
                          .productName = marker,
                          .updatedAt = t,
                          .deleted = deleted};
      },
      [](const StockBatch& b) { return b.productName; },
      [&](QList<StockBatch>& rows) { store().saveStockBatches(rows); });
}

TEST_F(MergesTest, DeletionFriendlyRuleOfItems) {
  // A copy is changed, because the shared table also drives the purchases and stock batches. The
  // loop turns the same-time and the older deletion, 10 and 9 against a tombstone of 10, from kept
  // to written; the newer one was already written.
  QList<MergeCase> cases = kTombstoneSafe;
  // Any incoming deletion replaces a local tombstone, whatever its time.
  for (MergeCase& c : cases) {
    if (c.stored == Stored::tombstone && c.incomingDeleted) c.written = true;
  }
  runTable(
      cases, db().items(), &MergesTest::item, [](const Item& i) { return i.name; },
      [&](QList<Item>& rows) { store().saveItems(rows); });
}

// The second argument of saveItems turns the time comparison off: a live copy from 9 replaces a
// live row from 10, and so does one from the same hour. The tombstone check stays on, so a live
// copy from 11 still cannot bring a deleted item back, while a deletion from 9 can replace the
// tombstone.
TEST_F(MergesTest, ForcedItemsIgnoreTimesButNotLocalTombstones) {
  const QList<MergeCase> cases = {
      {"live, older live", Stored::live, 10, false, 9, true},
      {"live, same-time live", Stored::live, 10, false, 10, true},
      {"tombstone, newer live", Stored::tombstone, 10, false, 11, false},
      {"tombstone, older deletion", Stored::tombstone, 10, true, 9, true},
      {"live, older deletion", Stored::live, 10, true, 9, true},
  };
  runTable(
      cases, db().items(), &MergesTest::item, [](const Item& i) { return i.name; },
      [&](QList<Item>& rows) { store().saveItems(rows, true); });
}

TEST_F(MergesTest, NewerOnlyRuleOfStockMovements) {
  // No case has a deletion, as the rows built below ignore that flag. What is left is the time
  // alone: 11 replaces 10, while 9 and an equal 10 do not.
  const QList<MergeCase> cases = {
      {"nothing stored", Stored::none, 0, false, 9, true},
      {"older", Stored::live, 10, false, 9, false},
      {"same time", Stored::live, 10, false, 10, false},
      {"newer", Stored::live, 10, false, 11, true},
  };
  runTable(
      cases, db().stockMovements(),
      [](const QString& marker, bool, const DateTime& t) {
        return StockMovement{.movementId = QStringLiteral("m1"), .note = marker, .updatedAt = t};
      },
      [](const StockMovement& m) { return m.note; },
      [&](QList<StockMovement>& rows) { store().saveStockMovements(rows); });
}

// The cloud names the maker of a movement a staff device wrote, at the device's own time: the
// device takes that maker and keeps the rest of its copy; a copy that names no maker, or the same
// one, changes nothing.
TEST_F(MergesTest, AStockMovementTakesItsMakerFromTheCloudsCopyOfTheSameTime) {
  // Both copies are always from 10:00, so time cannot pick a winner and a difference between the
  // cases comes from the maker alone.
  const struct {
    const char* name;
    std::optional<QString> storedMaker;
    std::optional<QString> incomingMaker;
    std::optional<QString> kept;
  } cases[] = {
      {"no maker here, the cloud names one", std::nullopt, QStringLiteral("staff-1"),
       QStringLiteral("staff-1")},
      {"the cloud names none", std::nullopt, std::nullopt, std::nullopt},
      {"the same maker", QStringLiteral("staff-1"), QStringLiteral("staff-1"),
       QStringLiteral("staff-1")},
  };
  for (const auto& c : cases) {
    // The trace adds the case name to each failure in this pass, so the checks below need not
    // repeat it.
    SCOPED_TRACE(c.name);
    db().stockMovements().clear();
    StockMovement stored{.movementId = QStringLiteral("m1"),
                         .note = QStringLiteral("stored"),
                         .updatedAt = at(10),
                         .createdByUserId = c.storedMaker};
    stored.ownerUid = QStringLiteral("owner-a");
    db().stockMovements().putByKey(stored);
    QList<StockMovement> incoming{StockMovement{.movementId = QStringLiteral("m1"),
                                                .note = QStringLiteral("incoming"),
                                                .updatedAt = at(10),
                                                .createdByUserId = c.incomingMaker}};
    store().saveStockMovements(incoming);
    const std::optional<StockMovement> now = db().stockMovements().getByKey("m1");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->createdByUserId, c.kept);
    // The note stays "stored" even in the case where the maker is taken. This tells a merge of one
    // field apart from a replacement of the whole row, which would also bring in the incoming
    // note.
    EXPECT_EQ(now->note, QStringLiteral("stored"));
  }
}

// A batch that holds one key twice: the two copies are settled by the kind's rule as if the
// first were stored, and the survivor is merged with the stored row.
struct BatchCase {
  const char* name;
  Stored stored;
  // Ignored when stored is none, as in MergeCase.
  int storedHour;
  bool firstDeleted;
  int firstHour;
  bool secondDeleted;
  int secondHour;
  const char* kept;  // "stored", "first" or "second"
};

// For "deletion then a newer live copy", the deletion of 10 first holds against the live copy of
// 11, as a tombstone does, and then replaces the stored live row of 9, so "first" is kept. Judging
// by time alone would give "second". The order of the entries matters, because the items test
// below replaces one of them by its index.
const QList<BatchCase> kTombstoneSafeBatches = {
    {"newer deletion, older live copy", Stored::none, 0, true, 11, false, 10, "first"},
    {"older live copy, newer deletion", Stored::none, 0, false, 10, true, 11, "second"},
    {"newer live, older live", Stored::none, 0, false, 11, false, 10, "first"},
    {"older live, newer live", Stored::none, 0, false, 10, false, 11, "second"},
    {"both newer than stored, newest first", Stored::live, 9, false, 11, false, 10, "first"},
    {"deletion then a newer live copy", Stored::live, 9, true, 10, false, 11, "first"},
    {"a later deletion replaces a deletion", Stored::none, 0, true, 10, true, 11, "second"},
    {"an earlier deletion does not", Stored::none, 0, true, 11, true, 10, "first"},
    {"a newer deletion replaces a stored tombstone", Stored::tombstone, 9, false, 11, true, 12,
     "second"},
    {"stored tombstone holds against live copies", Stored::tombstone, 9, false, 11, false, 12,
     "stored"},
};

TEST_F(MergesTest, OneKeyTwiceInABatchIsSettledByTheRuleBeforeMerging) {
  // The row type comes from what make returns, so one lambda serves each kind. It takes the
  // collection by reference, since the rows must land in the database that the save call reads.
  const auto runBatches = [&](const QList<BatchCase>& cases, auto& collection, auto make,
                              auto marker, auto merge) {
    for (const BatchCase& c : cases) {
      collection.clear();
      if (c.stored != Stored::none) {
        auto stored =
            make(QStringLiteral("stored"), c.stored == Stored::tombstone, at(c.storedHour));
        stored.ownerUid = QStringLiteral("owner-a");
        collection.putByKey(stored);
      }
      // The order in the list is the order of arrival, and the names "first" and "second" refer to
      // it, not to the times. The element type is deduced from the two rows.
      QList incoming{make(QStringLiteral("first"), c.firstDeleted, at(c.firstHour)),
                     make(QStringLiteral("second"), c.secondDeleted, at(c.secondHour))};
      merge(incoming);
      const auto rows = collection.findAll();
      ASSERT_EQ(rows.size(), 1) << c.name;
      // The expected text is compared with the marker as it is, so the table's kept values must
      // match the markers given to make above.
      EXPECT_EQ(marker(rows[0]), QString::fromUtf8(c.kept)) << c.name;
    }
  };
  runBatches(
      kTombstoneSafeBatches, db().purchases(), &MergesTest::purchase,
      [](const Purchase& p) { return p.partyName; },
      [&](QList<Purchase>& rows) { store().savePurchases(rows); });
  runBatches(
      kTombstoneSafeBatches, db().sales(),
      [](const QString& marker, bool deleted, const DateTime& t) {
        return Sale{.saleId = QStringLiteral("s1"),
                    .customerName = marker,
                    .updatedAt = t,
                    .deleted = deleted};
      },
      [](const Sale& s) { return s.customerName; },
      [&](QList<Sale>& rows) { store().saveSales(rows); });

  QList<BatchCase> deletionFriendly = kTombstoneSafeBatches;
  // Index 7 is "an earlier deletion does not", the one entry where items differ: a deletion of 10
  // arriving after one of 11 replaces it. An entry inserted before it in the shared table would
  // make this line overwrite the wrong case.
  deletionFriendly[7] = {
      "an earlier deletion replaces a deletion", Stored::none, 0, true, 11, true, 10, "second"};
  runBatches(
      deletionFriendly, db().items(), &MergesTest::item, [](const Item& i) { return i.name; },
      [&](QList<Item>& rows) { store().saveItems(rows); });

  // Equal times keep the first copy, because the second is held to the same strictly-newer test
  // that it would face against a stored row.
  const QList<BatchCase> newerOnly = {
      {"newer, older", Stored::none, 0, false, 11, false, 10, "first"},
      {"older, newer", Stored::none, 0, false, 10, false, 11, "second"},
      {"same time keeps the first", Stored::none, 0, false, 10, false, 10, "first"},
      {"both newer than stored, newest first", Stored::live, 9, false, 11, false, 10, "first"},
  };
  runBatches(
      newerOnly, db().stockMovements(),
      [](const QString& marker, bool, const DateTime& t) {
        return StockMovement{.movementId = QStringLiteral("m1"), .note = marker, .updatedAt = t};
      },
      [](const StockMovement& m) { return m.note; },
      [&](QList<StockMovement>& rows) { store().saveStockMovements(rows); });
}

TEST_F(MergesTest, SalesKeepStoredLinesOrPaymentsWhenTheIncomingListIsEmpty) {
  const auto line = [](const char* name) { return SaleLine{.itemName = QString::fromUtf8(name)}; };
  Sale stored{.saleId = QStringLiteral("s1"),
              .lines = {line("a"), line("b"), line("c")},
              .payments = {CustomerPayment{.amount = 1}},
              .updatedAt = at(10)};
  // The row goes in through the store, and its id is read from this variable later to check that
  // the merge kept the same row.
  store().upsertSale(stored);

  // The incoming sale is newer but names no lines, while its payments are filled. The two lists
  // are judged separately: the three stored lines stay, and the two incoming payments replace the
  // single stored one.
  QList<Sale> incoming{
      Sale{.saleId = QStringLiteral("s1"),
           .payments = {CustomerPayment{.amount = 5}, CustomerPayment{.amount = 6}},
           .updatedAt = at(11)}};
  store().saveSales(incoming);
  auto back = db().sales().getByKey(QStringLiteral("s1"));
  ASSERT_EQ(back->lines.size(), 3);
  EXPECT_EQ(back->lines[2].itemName, QStringLiteral("c"));
  ASSERT_EQ(back->payments.size(), 2);
  EXPECT_EQ(back->payments[1].amount, 6);
  EXPECT_EQ(back->id, stored.id);
  // The id is also written back into the caller's list, so code that goes on with the incoming
  // sale refers to the stored row and not to a new one.
  EXPECT_EQ(incoming[0].id, stored.id);

  // A non-empty incoming list wins whole; an older live sale is not taken at all.
  QList<Sale> older{Sale{.saleId = QStringLiteral("s1"), .lines = {line("x")}, .updatedAt = at(9)}};
  store().saveSales(older);
  EXPECT_EQ(db().sales().getByKey(QStringLiteral("s1"))->lines.size(), 3);
  // The stored copy dates from 11:00 since the first save, so 12 is needed to win. Its single line
  // replaces all three instead of being added to them.
  QList<Sale> newer{
      Sale{.saleId = QStringLiteral("s1"), .lines = {line("x")}, .updatedAt = at(12)}};
  store().saveSales(newer);
  back = db().sales().getByKey(QStringLiteral("s1"));
  ASSERT_EQ(back->lines.size(), 1);
  EXPECT_EQ(back->payments.size(), 2);  // carried over again
}

// Forcing works differently here than for items: a live sale from 8:00 replaces a tombstone from
// 10:00. The sale names no lines, so the line is taken from the tombstone, which therefore must
// not lose its details when it is replaced.
TEST_F(MergesTest, ForcedSalesReplaceATombstoneAndCarryItsDetails) {
  Sale stored{.saleId = QStringLiteral("s1"),
              .lines = {SaleLine{.itemName = QStringLiteral("kept")}},
              .updatedAt = at(10),
              .deleted = true};
  store().upsertSale(stored);
  QList<Sale> incoming{Sale{.saleId = QStringLiteral("s1"), .updatedAt = at(8)}};
  // The unforced save comes first to show that the tombstone holds by itself. The same list is
  // then passed again, so the only difference between the two calls is the force argument.
  store().saveSales(incoming);
  EXPECT_TRUE(db().sales().getByKey(QStringLiteral("s1"))->deleted);
  store().saveSales(incoming, true);
  const auto back = db().sales().getByKey(QStringLiteral("s1"));
  EXPECT_FALSE(back->deleted);
  ASSERT_EQ(back->lines.size(), 1);
  EXPECT_EQ(back->lines[0].itemName, QStringLiteral("kept"));
}

TEST_F(MergesTest, EmbeddedPaymentsKeepTheirAuditFieldsThroughMergeAndLoad) {
  CustomerPayment payment{.amount = 3,
                          .createdByUserId = QStringLiteral("u-made"),
                          .createdByDeviceId = QStringLiteral("d-made"),
                          .createdByDeviceName = QStringLiteral("Counter"),
                          .updatedByUserId = QStringLiteral("u-upd"),
                          .updatedByDeviceId = QStringLiteral("d-upd")};
  QList<Sale> incoming{Sale{.saleId = QStringLiteral("s1"), .payments = {payment}}};
  store().saveSales(incoming);
  // Reading through the store's own load, rather than by key from the collection, covers the whole
  // way there and back. A field dropped while the embedded payment is written or read would come
  // back unset.
  const QList<Sale> loaded = store().loadSales();
  ASSERT_EQ(loaded.size(), 1);
  ASSERT_EQ(loaded[0].payments.size(), 1);
  const CustomerPayment& back = loaded[0].payments[0];
  EXPECT_EQ(back.createdByUserId, QStringLiteral("u-made"));
  EXPECT_EQ(back.createdByDeviceId, QStringLiteral("d-made"));
  EXPECT_EQ(back.createdByDeviceName, QStringLiteral("Counter"));
  EXPECT_EQ(back.updatedByUserId, QStringLiteral("u-upd"));
  EXPECT_EQ(back.updatedByDeviceId, QStringLiteral("d-upd"));
}

TEST_F(MergesTest, NoScopeFailsBeforeWritingButAnEmptyListIsFine) {
  // Undoes the scope of SetUp. The empty lists must return before the scope is asked for, while a
  // single row is enough to make the call fail.
  store().setScope(std::nullopt);
  QList<Purchase> empty;
  EXPECT_NO_THROW(store().savePurchases(empty));
  QList<ItemEditHistory> noEdits;
  EXPECT_NO_THROW(store().saveItemEditHistories(noEdits));
  QList<Purchase> one{purchase(QStringLiteral("incoming"), false, at(9))};
  expectNoUserBound([&] { store().savePurchases(one); });
  QList<ItemEditHistory> edits{ItemEditHistory{.itemId = QStringLiteral("i")}};
  expectNoUserBound([&] { store().saveItemEditHistories(edits); });
  // The counts show that the failing calls left nothing behind, which an exception thrown after
  // the first write would not guarantee.
  EXPECT_EQ(db().purchases().count(), 0);
  EXPECT_EQ(db().itemEditHistorys().count(), 0);
}

TEST_F(MergesTest, EditHistoriesAreAlwaysWrittenWithTheScopeOwner) {
  // The owner "x" is there to be overwritten with the scope's owner. Both saves use the key e1, so
  // the second replaces the first instead of adding a row.
  ItemEditHistory first{
      .editId = QStringLiteral("e1"), .ownerUid = QStringLiteral("x"), .newPrice = 1};
  QList<ItemEditHistory> rows{first};
  store().saveItemEditHistories(rows);
  rows[0].newPrice = 2;
  rows[0].editedAt = rows[0].editedAt.addDays(-3);  // older still replaces: no rule here
  store().saveItemEditHistories(rows);
  const auto back = db().itemEditHistorys().getByKey(QStringLiteral("e1"));
  EXPECT_EQ(back->newPrice, 2);
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-a"));
}

// Two devices writing one row in the same microsecond: the greater device id wins, as on the
// server, so both sides keep the same row.
TEST_F(MergesTest, WritesOfTheSameTimeAreSettledByTheWritingDevicesId) {
  // With equal times the ids are compared as text, so "device_b" beats "device_a", and a row
  // without a device loses to one that names it. Equal ids keep the stored row, so receiving a
  // device's own write again changes nothing.
  const struct {
    const char* name;
    std::optional<QString> storedDevice;
    std::optional<QString> incomingDevice;
    bool written;
  } cases[] = {
      {"greater device id wins", QStringLiteral("device_a"), QStringLiteral("device_b"), true},
      {"smaller device id loses", QStringLiteral("device_b"), QStringLiteral("device_a"), false},
      {"same device", QStringLiteral("device_a"), QStringLiteral("device_a"), false},
      {"stored row names no device", std::nullopt, QStringLiteral("device_a"), true},
  };
  for (const auto& c : cases) {
    db().partys().clear();
    Party stored{.partyId = QStringLiteral("p1"),
                 .ownerUid = QStringLiteral("owner-a"),
                 .name = QStringLiteral("stored"),
                 .updatedAt = at(10),
                 .updatedByDeviceId = c.storedDevice};
    db().partys().putByKey(stored);
    QList<Party> incoming{Party{.partyId = QStringLiteral("p1"),
                                .name = QStringLiteral("incoming"),
                                .updatedAt = at(10),
                                .updatedByDeviceId = c.incomingDevice}};
    store().saveParties(incoming);
    EXPECT_EQ(db().partys().getByKey(QStringLiteral("p1"))->name,
              c.written ? QStringLiteral("incoming") : QStringLiteral("stored"))
        << c.name;
  }
}

// An owner device's unsent edit, made after the copy a staff pending delete was filed against
// and before the filing, is kept against the pulled request, to be sent and applied under it;
// content the staff user wrote after filing it is newer than that edit, which the cloud does not
// apply over it, so the device takes it instead of keeping its edit for ever.
TEST_F(MergesTest, AnUnsentEditIsKeptAgainstAReviewFiledWithoutItButNotAgainstNewerStaffContent) {
  const QString owner = QStringLiteral("owner-a");
  const QString staff = QStringLiteral("qr_staff");
  // Going by the case names, status 1 is a pending delete and 2 a pending edit. Each incoming copy
  // is later than the stored edit of 9:00, so a plain newer-wins rule would take all four; only
  // the third may be written.
  const struct {
    const char* name;
    qint64 reviewStatus;
    int updatedHour;
    QString updatedBy;
    bool written;
  } cases[] = {
      // The copy filed against is from 8:00, the owner's edit from 9:00, the filing at 10:00.
      {"a bare pending delete", 1, 10, staff, false},
      {"another owner device's edit applied under it", 1, 11, owner, false},
      {"a staff rename after filing it", 1, 11, staff, true},
      {"a staff pending edit, which the owner's edit joins", 2, 11, staff, false},
  };
  // The snapshot carries the time of the copy the request was filed against. Its 8:00 is before
  // the stored edit's 9:00, which shows that the request was made without that edit.
  const QString base =
      QJsonDocument(QJsonObject{{"name", "base"}, {"updated_at", at(8).toIso8601()}})
          .toJson(QJsonDocument::Compact);
  for (const auto& c : cases) {
    db().partys().clear();
    Party stored{.partyId = QStringLiteral("p1"),
                 .ownerUid = owner,
                 .name = QStringLiteral("stored"),
                 .updatedAt = at(9),
                 .updatedByUserId = owner};
    db().partys().putByKey(stored);
    // The filing time stays at 10:00 while the update time varies. A staff update at 10:00 is the
    // filing itself and keeps the edit; one at 11:00 under a pending delete is later content and
    // replaces it. The same 11:00 from the owner, or under a pending edit, does not.
    QList<Party> incoming{Party{.partyId = QStringLiteral("p1"),
                                .ownerUid = owner,
                                .name = QStringLiteral("incoming"),
                                .updatedAt = at(c.updatedHour),
                                .updatedByUserId = c.updatedBy,
                                .reviewStatus = c.reviewStatus,
                                .pendingByUserId = staff,
                                .pendingAt = at(10),
                                .preEditSnapshotJson = base}};
    store().saveParties(incoming);
    EXPECT_EQ(db().partys().getByKey(QStringLiteral("p1"))->name,
              c.written ? QStringLiteral("incoming") : QStringLiteral("stored"))
        << c.name;
  }
}

}  // namespace
