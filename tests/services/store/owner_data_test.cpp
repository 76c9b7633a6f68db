/*
 * Checks what the store does with one owner's data as a whole: finding it, moving it to another
 * owner, removing chosen tables up to a time, and wiping everything. The tests of these operations
 * write rows through the store, run the operation, and read back either through the store or
 * straight from the collections. Writes and sync reads follow the current scope, so a test that
 * uses two owners switches scope before it writes for each. Collections read directly show rows
 * whatever the scope. The fixture also installs a secure store whose removals can be made to fail,
 * which lets a wipe be stopped partway.
 */
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "store_fixture.h"
#include "support/failing_removal_secure_store.h"

namespace {

class OwnerDataTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto secure = std::make_unique<FailingRemovalSecureStore>();
    // The raw pointer must be taken before the move below, which leaves the unique_ptr empty.
    secrets = secure.get();
    SecureStore::setInstance(std::move(secure));
  }
  void TearDown() override {
    // Uninstalls the test's secure store before the base fixture is torn down; secrets must not be
    // used after this.
    SecureStore::setInstance(nullptr);
    StoreTest::TearDown();
  }
  // Not owned: it points at the installed instance and is good only between SetUp and TearDown.
  FailingRemovalSecureStore* secrets = nullptr;
};

TEST_F(OwnerDataTest, TheDatabaseHoldsTheTwentyFiveCollections) {
  EXPECT_EQ(LocalDatabase::collectionNames(),
            (QStringList{"AppSetting",        "Item",
                         "ItemEditHistory",   "Party",
                         "Customer",          "Purchase",
                         "Payment",           "Sale",
                         "FactoryExpense",    "CustomerPaymentEntry",
                         "PartyBalanceEntry", "Employee",
                         "AttendanceRecord",  "EmployeeSalaryMonth",
                         "StockBatch",        "StockMovement",
                         "CustomerItemPrice", "BusinessMutationOutbox",
                         "Permission",        "Role",
                         "RolePermission",    "UserPermissionOverride",
                         "AppUser",           "CachedPermissions",
                         "QRLoginToken"}));
  QStringList tables;
  // The type filter leaves out indexes and the name filter leaves out SQLite's own tables.
  // Ordering by rowid follows the order of creation, so the comparison covers the order of the
  // tables as well as their names.
  db::Statement& s = db().database().statement(
      QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'sqlite%' ORDER BY rowid"));
  while (s.step()) tables << s.columnText(0);
  // The statement is borrowed by reference from the database, so it is rewound here once its rows
  // are read.
  s.reset();
  EXPECT_EQ(tables, LocalDatabase::collectionNames());
}

TEST_F(OwnerDataTest, InspectingFlagsEachKindTheOwnerHas) {
  // An id of blanks alone is treated as no owner and finds nothing.
  EXPECT_EQ(store().inspectOwnedData(QStringLiteral("  ")), OwnedDataPresence::none());
  scope(QStringLiteral("owner-a"));
  // The sale is marked deleted and still has to count as data the owner has.
  Sale sale{.saleId = QStringLiteral("s1"), .deleted = true};
  store().upsertSale(sale);
  // A party balance is stored too, yet the expected result has just the sales flag: balances raise
  // no flag, not even the one for parties.
  store().savePartyBalances({{QStringLiteral("p1"), 5.0}});
  OwnedDataPresence onlySales;
  onlySales.hasSales = true;
  // The id is trimmed before the lookup, so the blanks around owner-a don't hide its rows.
  EXPECT_EQ(store().inspectOwnedData(QStringLiteral(" owner-a ")), onlySales);
  EXPECT_EQ(store().inspectOwnedData(QStringLiteral("owner-b")), OwnedDataPresence::none());

  Employee employee{.employeeId = QStringLiteral("e1")};
  store().upsertEmployee(employee);
  CustomerItemPrice price{.priceId = QStringLiteral("x"), .customerKey = QStringLiteral("RETAIL")};
  QList<CustomerItemPrice> prices{price};
  store().upsertCustomerItemPrices(prices);
  const OwnedDataPresence presence = store().inspectOwnedData(QStringLiteral("owner-a"));
  EXPECT_TRUE(presence.hasEmployees);
  EXPECT_TRUE(presence.hasCustomerItemPrices);
  EXPECT_FALSE(presence.hasParties);
}

TEST_F(OwnerDataTest, ReStampingMovesExactlyOneOwnersRowsAndKnownSettings) {
  scope(QStringLiteral("A"));
  // Time, deleted mark and creator are all given distinct values, so the checks after the move can
  // tell whether anything but the owner was touched.
  Sale sale{.saleId = QStringLiteral("s1"),
            .updatedAt = DateTime::local(2026, 1, 1),
            .deleted = true,
            .createdByUserId = QStringLiteral("maker")};
  store().upsertSale(sale);
  Party party{.partyId = QStringLiteral("p1")};
  store().upsertParty(party);
  store().savePartyBalances({{QStringLiteral("p1"), 3.0}});
  ItemEditHistory edit{.editId = QStringLiteral("e1")};
  store().saveItemEditHistory(edit);
  // A price's key is derived from its owner, so moving this row means giving it a new key as well
  // as a new owner.
  QList<CustomerItemPrice> prices{CustomerItemPrice{
      .priceId = LocalStorageService::customerItemPriceId("A", "RETAIL", "item-1"),
      .customerKey = QStringLiteral("RETAIL"),
      .itemId = QStringLiteral("item-1"),
      .price = 7}};
  store().upsertCustomerItemPrices(prices);
  // The queued command and the role below are the counterexamples: both belong to A and both must
  // stay with A.
  BusinessMutationOutbox command{.commandType = QStringLiteral("sale.save")};
  store().upsertBusinessMutation(command);
  Role role{.roleId = QStringLiteral("r1")};
  store().upsertRole(role);
  // This owner's id begins with "A_", so matching A by prefix instead of by the whole id would
  // wrongly take its rows or settings.
  scope(QStringLiteral("A_x"));
  Sale other{.saleId = QStringLiteral("other")};
  store().upsertSale(other);

  store().saveUserSetting("A", "app_name", "Shop A");
  store().saveUserSetting("A", "tax_enabled", "true");
  store().saveUserSetting("A_x", "app_name", "Shop A_x");    // another owner's settings
  store().saveUserSetting("A", "x_app_name", "not a name");  // reads as owner A_x, name app_name
  // B already has a value for this name, which the copy from A must overwrite.
  store().saveUserSetting("B", "app_name", "Old B");
  store().saveUserSetting("a", "urdu_font", "noto");  // letter case differs

  // With no scope set, the move has to work from its two arguments alone.
  store().setScope(std::nullopt);
  store().reStampOwnerUid(QStringLiteral("A"), QStringLiteral("B"));

  const auto movedSale = db().sales().getByKey(QStringLiteral("s1"));
  EXPECT_EQ(movedSale->ownerUid, QStringLiteral("B"));
  // The row id is unchanged, so the sale keeps its identity in the table while its owner changes.
  EXPECT_EQ(movedSale->id, sale.id);
  EXPECT_EQ(movedSale->updatedAt, sale.updatedAt);  // nothing else changes
  EXPECT_TRUE(movedSale->deleted);
  EXPECT_EQ(movedSale->createdByUserId, QStringLiteral("maker"));
  EXPECT_EQ(db().partys().getByKey(QStringLiteral("p1"))->ownerUid, QStringLiteral("B"));
  EXPECT_EQ(db().itemEditHistorys().getByKey(QStringLiteral("e1"))->ownerUid, QStringLiteral("B"));
  // Taking the first entry is enough because a single balance was saved.
  EXPECT_EQ(db().partyBalanceEntrys().findAll().first().ownerUid, QStringLiteral("B"));
  EXPECT_EQ(db().sales().getByKey(QStringLiteral("other"))->ownerUid, QStringLiteral("A_x"));
  EXPECT_EQ(db().businessMutationOutboxs().getByKey(command.commandUuid)->ownerUid,
            QStringLiteral("A"));
  EXPECT_EQ(db().roles().getByKey(QStringLiteral("r1"))->ownerUid, QStringLiteral("A"));

  // The price must now be found under the key computed for B. The count of 1 below shows that the
  // row under A's key is gone and no copy was left.
  const QString bPriceId = LocalStorageService::customerItemPriceId("B", "RETAIL", "item-1");
  const auto movedPrice = db().customerItemPrices().getByKey(bPriceId);
  ASSERT_TRUE(movedPrice);
  EXPECT_EQ(movedPrice->ownerUid, QStringLiteral("B"));
  EXPECT_EQ(db().customerItemPrices().count(), 1);

  EXPECT_EQ(store().loadUserSetting("B", "app_name"), QStringLiteral("Shop A"));
  EXPECT_EQ(store().loadUserSetting("B", "tax_enabled"), QStringLiteral("true"));
  // The ambiguous setting reaches the new owner under neither reading, not as x_app_name of B and
  // not as app_name of B_x.
  EXPECT_EQ(store().loadUserSetting("B", "x_app_name"), std::nullopt);
  EXPECT_EQ(store().loadUserSetting("B_x", "app_name"), std::nullopt);
  // The font was saved for "a", and owner ids are compared with regard to case, so B gets none.
  EXPECT_EQ(store().loadUserSetting("B", "urdu_font"), std::nullopt);
  EXPECT_EQ(store().loadUserSetting("A", "app_name"), QStringLiteral("Shop A"));  // kept

  // A second run moves nothing more but copies the settings again.
  store().saveUserSetting("B", "app_name", "Changed");
  // Copying settings is not guarded by an earlier run, so a repeat puts A's value back over what B
  // has changed since.
  store().reStampOwnerUid(QStringLiteral("A"), QStringLiteral("B"));
  EXPECT_EQ(store().loadUserSetting("B", "app_name"), QStringLiteral("Shop A"));
  // The two are s1, now B's, and the sale of A_x.
  EXPECT_EQ(db().sales().count(), 2);
}

// Tables a session may no longer read are taken off one owner's rows; rows changed after the
// given time, other tables and other owners stay.
TEST_F(OwnerDataTest, RemovingTablesTakesOneOwnersRowsChangedUpToTheTime) {
  // Fixed once, so the offsets of 60 seconds put each dated row clearly on one side of it.
  const DateTime sent = DateTime::now();
  for (const QString& owner : {QStringLiteral("owner-a"), QStringLiteral("owner-b")}) {
    scope(owner);
    for (const auto& [suffix, at] :
         {std::pair{"-old", sent.addSeconds(-60)}, std::pair{"-new", sent.addSeconds(60)}}) {
      Party party{.partyId = owner + QLatin1String(suffix), .name = QStringLiteral("Supplier")};
      party.updatedAt = at;
      store().upsertParty(party);
      // An edit history is dated by editedAt, not updatedAt, and the removal has to compare that
      // field.
      ItemEditHistory edit{.editId = owner + QLatin1String(suffix), .editedAt = at};
      store().saveItemEditHistory(edit);
    }
    Customer customer{.customerId = owner + QStringLiteral("-c")};
    customer.updatedAt = sent.addSeconds(-60);
    store().upsertCustomer(customer);
    // Saved after the dividing time was taken, yet expected to go with its table: a balance is not
    // protected by when it was written.
    store().savePartyBalances({{owner + QStringLiteral("-old"), 5.0}});
  }

  // The tables have names like "parties" here, not collection names like "Party". The roles table
  // has no rows in this test and the last name is unknown; neither may fail the call or add to the
  // counts.
  const LocalStorageService::TableRowsRemoval removal = store().removeOwnerRowsOfTables(
      QStringLiteral(" owner-a "),
      {"parties", "item_edit_history", "party_balance_entries", "roles", "no_such_table"}, sent);
  // Removed are owner-a's old party, old edit and balance. The 2 kept are its new party and new
  // edit; rows of owner-b are not counted.
  EXPECT_EQ(removal.removed, 3);
  EXPECT_EQ(removal.kept, 2);

  // Lists what an owner still has. It changes the scope as a side effect, because the sync loads
  // read the current owner's rows; the default DateTime leaves old rows in the result. Edits get a
  // prefix since they share ids with the parties.
  const auto keys = [&](const QString& owner) {
    scope(owner);
    QStringList held;
    for (const Party& party : store().loadAllPartiesForSync(DateTime())) held << party.partyId;
    for (const ItemEditHistory& edit : store().loadAllItemEditHistoryForSync(DateTime())) {
      held << QStringLiteral("edit ") + edit.editId;
    }
    for (const Customer& customer : store().loadAllCustomersForSync(DateTime())) {
      held << customer.customerId;
    }
    held << QStringLiteral("balances %1").arg(store().loadAllPartyBalanceEntriesForSync().size());
    held.sort();
    return held;
  };
  // The customer is 60 seconds old and stays because its table was not named.
  EXPECT_EQ(keys(QStringLiteral("owner-a")),
            (QStringList{"balances 0", "edit owner-a-new", "owner-a-c", "owner-a-new"}));
  EXPECT_EQ(keys(QStringLiteral("owner-b")),
            (QStringList{"balances 1", "edit owner-b-new", "edit owner-b-old", "owner-b-c",
                         "owner-b-new", "owner-b-old"}));
}

// The time divides what reached the cloud from what may not have: a row changed exactly then was
// sent with it, and a row with no time (its column came after it was written) counts as sent.
TEST_F(OwnerDataTest, RemovingTablesKeepsOnlyRowsChangedStrictlyAfterTheTime) {
  const DateTime sent = DateTime::now();
  // One microsecond is the smallest step DateTime is given here. If the time were stored more
  // coarsely, this row could no longer be told from the one changed exactly at the dividing time.
  const DateTime justAfter = DateTime::fromMicrosSinceEpoch(sent.microsecondsSinceEpoch() + 1);
  struct Case {
    const char* partyId;
    std::optional<DateTime> updatedAt;  // none: no time stored
    bool kept;
  };
  const Case cases[] = {{"before", sent.addSeconds(-1), false},
                        {"at", sent, false},
                        {"just-after", justAfter, true},
                        {"no-time", std::nullopt, false}};
  scope(QStringLiteral("owner-a"));
  for (const Case& c : cases) {
    Party party{.partyId = QString::fromLatin1(c.partyId)};
    // The upsert needs some time to write, so the row without one first gets the dividing time and
    // is cleared afterwards.
    party.updatedAt = c.updatedAt.value_or(sent);
    store().upsertParty(party);
    if (!c.updatedAt) {
      // The NULL is written with plain SQL, past the store, to get a row as it looks when the
      // column was added later. Parameters are bound from 1.
      db::Statement& clear = db().database().statement(
          QStringLiteral("UPDATE Party SET updatedAt = NULL WHERE partyId = ?"));
      clear.bindText(1, party.partyId);
      clear.run();
    }
  }

  const LocalStorageService::TableRowsRemoval removal =
      store().removeOwnerRowsOfTables(QStringLiteral("owner-a"), {"parties"}, sent);
  // Gone are "before", "at" and "no-time"; "just-after" alone is kept.
  EXPECT_EQ(removal.removed, 3);
  EXPECT_EQ(removal.kept, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(db().partys().getByKey(QString::fromLatin1(c.partyId)).has_value(), c.kept)
        << c.partyId;
  }
}

// Many rows of several tables in one call: each changed row stays, every other one goes.
TEST_F(OwnerDataTest, RemovingManyRowsKeepsExactlyTheChangedOnes) {
  const DateTime sent = DateTime::now();
  scope(QStringLiteral("owner-a"));
  QList<Sale> sales;
  QList<Purchase> purchases;
  QStringList keptKeys;
  for (int i = 0; i < 3000; ++i) {
    // Every tenth row is changed, at 3, 13, 23 and so on, so rows to keep lie scattered among rows
    // to remove in both tables.
    const bool changed = i % 10 == 3;
    const DateTime at = changed ? sent.addSeconds(5) : sent.addSeconds(-5);
    Sale sale{.saleId = QStringLiteral("s%1").arg(i)};
    sale.updatedAt = at;
    sales.append(sale);
    Purchase purchase{.purchaseId = QStringLiteral("p%1").arg(i)};
    purchase.updatedAt = at;
    purchases.append(purchase);
    if (changed) keptKeys << sale.saleId << purchase.purchaseId;
  }
  store().upsertSales(sales);
  store().upsertPurchases(purchases);

  const LocalStorageService::TableRowsRemoval removal =
      store().removeOwnerRowsOfTables(QStringLiteral("owner-a"), {"sales", "purchases"}, sent);
  // Of 3000 rows per table 300 are changed, so two tables keep 600 and lose 6000 - 600 = 5400.
  EXPECT_EQ(removal.removed, 5400);
  EXPECT_EQ(removal.kept, 600);
  QStringList held;
  for (const Sale& sale : store().loadAllSalesForSync(DateTime())) held << sale.saleId;
  for (const Purchase& purchase : store().loadAllPurchasesForSync(DateTime())) {
    held << purchase.purchaseId;
  }
  // keptKeys alternates sales and purchases while held has all sales first, so both are sorted
  // before they are compared.
  held.sort();
  keptKeys.sort();
  EXPECT_EQ(held, keptKeys);
}

// Rows named to stay (an unsent change of an ended sign-in wrote them, or the cloud is still owed
// them) stay whatever their time; the rest of that table goes as before.
TEST_F(OwnerDataTest, NamedRowsStayWhateverTheirTime) {
  const DateTime sent = DateTime::now();
  scope(QStringLiteral("owner-a"));
  QList<Sale> sales;
  for (int i = 0; i < 5; ++i) {
    Sale sale{.saleId = QStringLiteral("s%1").arg(i)};
    // All five sales are older than the dividing time, so by time alone none would stay.
    sale.updatedAt = sent.addSeconds(-60);
    sales.append(sale);
  }
  store().upsertSales(sales);
  Party party{.partyId = QStringLiteral("p-old")};
  party.updatedAt = sent.addSeconds(-60);
  store().upsertParty(party);
  // Rows are held by their database id, not by their key, and that id can be looked up only once
  // the row is stored.
  const qint64 heldSale = db().sales().getByKey(QStringLiteral("s3"))->id;

  // The held ids are grouped under the schema name of the collection, while the tables to clear
  // are given by the other set of names. The call has to match the two.
  const LocalStorageService::TableRowsRemoval removal = store().removeOwnerRowsOfTables(
      QStringLiteral("owner-a"), {"sales", "parties"}, sent,
      RowIdsByTable{{Sale::schema().name(), {heldSale}}});
  // Four sales and the party go; s3 is the one kept. Holding a sale does nothing for the old
  // party.
  EXPECT_EQ(removal.removed, 5);
  EXPECT_EQ(removal.kept, 1);
  QStringList left;
  for (const Sale& sale : store().loadAllSalesForSync(DateTime())) left << sale.saleId;
  EXPECT_EQ(left, QStringList{QStringLiteral("s3")});
  EXPECT_FALSE(db().partys().getByKey(QStringLiteral("p-old")).has_value());
}

TEST_F(OwnerDataTest, AMovedPriceReplacesThePriceTheNewOwnerHasUnderItsId) {
  const QString bId = LocalStorageService::customerItemPriceId("B", "c1", "i1");
  scope(QStringLiteral("B"));
  // B already has a price for the same customer and item, stored under the very id that A's row
  // will get when it moves.
  QList<CustomerItemPrice> bPrices{
      CustomerItemPrice{.priceId = bId, .customerKey = "c1", .itemId = "i1", .price = 1}};
  store().upsertCustomerItemPrices(bPrices);
  scope(QStringLiteral("A"));
  QList<CustomerItemPrice> aPrices{
      CustomerItemPrice{.priceId = LocalStorageService::customerItemPriceId("A", "c1", "i1"),
                        .customerKey = "c1",
                        .itemId = "i1",
                        .price = 2}};
  store().upsertCustomerItemPrices(aPrices);
  // A's row is given the id computed for B, which is taken. The moved price wins, so a single row
  // with price 2 remains instead of a clash or two prices.
  store().reStampOwnerUid(QStringLiteral("A"), QStringLiteral("B"));
  const QList<CustomerItemPrice> all = db().customerItemPrices().findAll();
  // An assertion that stops the test, because the checks after it index the first element.
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].priceId, bId);
  EXPECT_EQ(all[0].price, 2);
  EXPECT_EQ(all[0].ownerUid, QStringLiteral("B"));
}

TEST_F(OwnerDataTest, PriceIdsAreNameBasedAndStable) {
  const QString id = LocalStorageService::customerItemPriceId("o", "RETAIL", "i");
  EXPECT_EQ(id, LocalStorageService::customerItemPriceId("o", "RETAIL", "i"));
  // The owner is part of what the id is computed from, which is why a change of owner has to
  // recompute it.
  EXPECT_NE(id, LocalStorageService::customerItemPriceId("o2", "RETAIL", "i"));
  // The length is that of a hyphenated UUID, 32 hex digits and 4 hyphens. Index 14 below is the
  // first digit of the third group (8 + 1 + 4 + 1), where the version stands.
  EXPECT_EQ(id.size(), 36);
  EXPECT_EQ(id[14], QLatin1Char('5'));  // version 5
}

TEST_F(OwnerDataTest, WipeEmptiesEveryCollectionAndTheSecureEntries) {
  scope(QStringLiteral("owner-a"));
  Sale sale{.saleId = QStringLiteral("s1")};
  store().upsertSale(sale);
  BusinessMutationOutbox command{.commandType = QStringLiteral("sale.save")};
  store().upsertBusinessMutation(command);
  QRLoginToken token{.tokenId = QStringLiteral("t1"), .token = QStringLiteral("secret")};
  store().upsertQRLoginToken(token);
  store().saveAppSetting(QStringLiteral("business_mutation_device_id"), QStringLiteral("device_1"));
  runTask(store().saveSecureSetting(QStringLiteral("qr_session_v1"), QStringLiteral("{}")));
  runTask(
      store().saveSecureSetting(QStringLiteral("otp_plaintext_owner-a_t1"), QStringLiteral("{}")));
  runTask(store().saveSecureSetting(QStringLiteral("otp_plaintext_latest_owner-a"),
                                    QStringLiteral("t1")));
  runTask(store().saveSecureSetting(QStringLiteral("printer_password"), QStringLiteral("pw")));
  // Saved and removed again before the wipe, so the wipe also meets a name whose entry no longer
  // exists.
  runTask(store().saveSecureSetting(QStringLiteral("otp_plaintext_gone"), QStringLiteral("x")));
  runTask(store().removeSecureSetting(QStringLiteral("otp_plaintext_gone")));
  // Put into the secure store directly, not through the service. The wipe must remove the entries
  // the service saved and leave this one alone.
  secrets->setValue(QStringLiteral("unrelated"), QStringLiteral("kept"));
  EXPECT_EQ(runTask(store().loadSecureSetting(QStringLiteral("qr_session_v1"))),
            QStringLiteral("{}"));

  // The wipe is a task, since it deals with secure entries too, and runTask completes it before
  // the checks start.
  runTask(store().clearAll());

  // Goes by the list of collections rather than a fixed set of names, so a collection added later
  // is checked as well.
  for (const QString& table : LocalDatabase::collectionNames()) {
    db::Statement& s =
        db().database().statement(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
    s.step();
    EXPECT_EQ(s.columnInt(0), 0) << table.toStdString();
    s.reset();
  }
  EXPECT_EQ(secrets->keys(), QList<QString>{QStringLiteral("unrelated")});
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("business_mutation_device_id")), std::nullopt);
  EXPECT_TRUE(store().loadOpenBusinessMutations().isEmpty());
  EXPECT_EQ(store().currentOwnerUid(), QStringLiteral("owner-a"));  // scope left as it was
  // The store keeps working on the same open database.
  store().upsertSale(sale);
  EXPECT_EQ(store().loadSales().size(), 1);
}

TEST_F(OwnerDataTest, AWipeTheKeychainRefusesChangesNothingAndCanBeRetried) {
  scope(QStringLiteral("owner-a"));
  Sale sale{.saleId = QStringLiteral("s1")};
  store().upsertSale(sale);
  runTask(store().saveSecureSetting(QStringLiteral("qr_session_v1"), QStringLiteral("{}")));
  runTask(store().saveSecureSetting(QStringLiteral("printer_password"), QStringLiteral("pw")));

  // From here on the secure store refuses to remove entries, which makes the wipe throw.
  secrets->failRemovals = true;
  EXPECT_THROW(runTask(store().clearAll()), SecureStoreError);
  // The sale is still there, so a refused removal must be known before the database is emptied for
  // good. Otherwise the rows would be gone while the secure entries remained.
  EXPECT_EQ(db().sales().count(), 1);
  EXPECT_EQ(secrets->keys().size(), 2);

  // The failed attempt may leave nothing behind that blocks the next one: the same call now clears
  // both the rows and the entries.
  secrets->failRemovals = false;
  runTask(store().clearAll());
  EXPECT_EQ(db().sales().count(), 0);
  EXPECT_TRUE(secrets->keys().isEmpty());
}

}  // namespace
