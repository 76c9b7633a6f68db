// One data folder, two staff sign-ins after each other: what the second one holds is what a fresh
// device with its rights holds. A narrower sign-in finds none of the rows the broader one pulled
// (purchases, suppliers and their money), only the earlier session's change that never reached
// the cloud; an equal or broader one keeps everything. A later run that may see those rows again
// fetches them again, even when it is not a full pull.
#include <gtest/gtest.h>

#include <QMap>

#include "access_control/application/default_roles.h"
#include "core/id.h"
#include "support/harness_world.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

QStringList managerRights() {
  return DefaultRoles::getPermissionsForRole(QStringLiteral("manager"));
}

QStringList salesAndLedgerRights() {
  return {
      "sales.access",     "sales.view",        "sales.create",           "sales.update",
      "sales.delete",     "customers.view",    "customers.create",       "customers.update",
      "customers.delete", "ledger.access",     "customer_payments.view", "customer_payments.create",
      "inventory.view",   "stock_batches.view"};
}

bool syncOnce(SimDevice& device) {
  const int before = device.successfulRuns;
  device.startSync();
  EXPECT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
  return device.successfulRuns > before;
}

// The first run of a staff sign-in: a full pull, as the staff login runs it.
bool signInSync(SimDevice& device) {
  return runTask(device.sync().sync(device.profile().ownerUid, true), std::chrono::seconds(120));
}

// The owner's books as the owner's device stores them: a supplier, a purchase of Rice from it
// with its money, a payment to it, the stock the purchase made, a customer, an expense and an
// employee.
void ownerKeepsBooks(SimDevice& owner) {
  LocalStorageService& store = owner.store();
  store.setScope(owner.profile().ownerUid);
  const DateTime at = DateTime::now().addSeconds(-3600);
  Party supplier{.name = QStringLiteral("Karachi Traders #1"), .createdAt = at, .updatedAt = at};
  store.upsertParty(supplier);
  Purchase purchase{.receiptNo = 1,
                    .date = at,
                    .partyName = supplier.name,
                    .partyId = supplier.partyId,
                    .paidAmount = 1860};
  purchase.lines.append(PurchaseLine({.lineId = QStringLiteral("l1"),
                                      .product = QStringLiteral("Rice"),
                                      .quantity = 30,
                                      .price = 62,
                                      .paidAmount = 1860,
                                      .addToInventory = true,
                                      .isSaved = true,
                                      .syncedToInventory = true,
                                      .dateTime = at}));
  purchase.createdAt = purchase.updatedAt = at;
  store.upsertPurchase(purchase);
  Payment payment{.receiptNo = 1,
                  .date = at,
                  .partyName = supplier.name,
                  .partyId = supplier.partyId,
                  .amount = 500};
  payment.createdAt = payment.updatedAt = at;
  store.upsertPayment(payment);
  QList<StockBatch> batches{StockBatch{.productName = QStringLiteral("Rice"),
                                       .totalQuantity = 30,
                                       .remainingQuantity = 30,
                                       .sourceId = purchase.purchaseId + QStringLiteral("::l1"),
                                       .costPrice = 62,
                                       .createdAt = at}};
  store.upsertStockBatches(batches);
  Item rice{.name = QStringLiteral("Rice"),
            .quantity = 30,
            .price = 80,
            .sourcePurchaseId = purchase.purchaseId};
  store.upsertItem(rice);
  Customer customer{.name = QStringLiteral("Ali Stores"), .createdAt = at, .updatedAt = at};
  store.upsertCustomer(customer);
  FactoryExpense expense{.date = at};
  expense.lines.append(ExpenseLine{.name = QStringLiteral("Diesel"), .expenseValue = 700});
  expense.createdAt = expense.updatedAt = at;
  store.upsertFactoryExpense(expense);
  Employee employee{.name = QStringLiteral("Bilal"), .monthlySalary = 30000};
  employee.createdAt = employee.updatedAt = at;
  store.upsertEmployee(employee);
}

template <class R, class K>
QStringList keysOf(const QList<R>& rows, K key) {
  QStringList keys;
  for (const R& row : rows) keys.append(row.*key);
  keys.sort();
  return keys;
}

// Every row the device holds for the owner, deleted ones included: the keys, table by table.
QMap<QString, QStringList> heldRows(SimDevice& device) {
  LocalStorageService& store = device.store();
  store.setScope(device.profile().ownerUid);
  const DateTime all;
  return {
      {"parties", keysOf(store.loadAllPartiesForSync(all), &Party::partyId)},
      {"customers", keysOf(store.loadAllCustomersForSync(all), &Customer::customerId)},
      {"items", keysOf(store.loadAllItemsForSync(all), &Item::itemId)},
      {"purchases", keysOf(store.loadAllPurchasesForSync(all), &Purchase::purchaseId)},
      {"sales", keysOf(store.loadAllSalesForSync(all), &Sale::saleId)},
      {"payments", keysOf(store.loadAllPaymentsForSync(all), &Payment::paymentId)},
      {"factory_expenses",
       keysOf(store.loadAllFactoryExpensesForSync(all), &FactoryExpense::factoryExpenseId)},
      {"customer_payment_entries",
       keysOf(store.loadAllCustomerPaymentEntriesForSync(all), &CustomerPaymentEntry::paymentId)},
      {"employees", keysOf(store.loadAllEmployeesForSync(all), &Employee::employeeId)},
      {"attendance_records",
       keysOf(store.loadAllAttendanceForSync(all), &AttendanceRecord::attendanceId)},
      {"employee_salary_months",
       keysOf(store.loadAllSalaryMonthsForSync(all), &EmployeeSalaryMonth::salaryMonthId)},
      {"stock_batches", keysOf(store.loadAllStockBatchesForSync(all), &StockBatch::batchId)},
      {"stock_movements",
       keysOf(store.loadAllStockMovementsForSync(all), &StockMovement::movementId)},
      {"customer_item_prices",
       keysOf(store.loadAllCustomerItemPricesForSync(all), &CustomerItemPrice::priceId)},
      {"item_edit_history",
       keysOf(store.loadAllItemEditHistoryForSync(all), &ItemEditHistory::editId)},
      {"party_balance_entries",
       keysOf(store.loadAllPartyBalanceEntriesForSync(), &PartyBalanceEntry::partyId)},
  };
}

// A supplier the first session wrote on the device after its last sync: a change the cloud
// never got, which no later session may drop unseen.
Party writeUnsentSupplier(SimDevice& device) {
  device.store().setScope(device.profile().ownerUid);
  Party unsent{.name = QStringLiteral("Unsent supplier")};
  unsent.createdAt = unsent.updatedAt = DateTime::now();
  device.store().upsertParty(unsent);
  return unsent;
}

struct SignInCase {
  const char* name;
  QStringList first;
  QStringList second;
  bool narrower;
};

}  // namespace

TEST(StaffSignInRightsHarness, ALaterSignInHoldsWhatAFreshDeviceWithItsRightsHolds) {
  HarnessWorld world;
  SimDevice& owner = world.ownerDevice(0);
  ownerKeepsBooks(owner);
  ASSERT_TRUE(syncOnce(owner));

  const SignInCase cases[] = {
      {"manager, then sales and ledger", managerRights(), salesAndLedgerRights(), true},
      {"manager, then manager again", managerRights(), managerRights(), false},
      {"sales and ledger, then manager", salesAndLedgerRights(), managerRights(), false},
  };
  int number = 0;
  for (const SignInCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    SimDevice staff(world.newStaffDevice(QStringLiteral("first%1").arg(number), c.first));
    ASSERT_TRUE(signInSync(staff));
    ASSERT_TRUE(syncOnce(staff));
    const QMap<QString, QStringList> first = heldRows(staff);
    ASSERT_FALSE(first.value("customers").isEmpty());
    const Party unsent = writeUnsentSupplier(staff);

    staff.switchStaffSession(
        world.newStaffDevice(QStringLiteral("second%1").arg(number), c.second));
    ASSERT_TRUE(signInSync(staff));
    SimDevice fresh(world.newStaffDevice(QStringLiteral("fresh%1").arg(number), c.second));
    ASSERT_TRUE(signInSync(fresh));

    QMap<QString, QStringList> second = heldRows(staff);
    EXPECT_TRUE(second["parties"].removeOne(unsent.partyId))
        << "the first session's unsent supplier was dropped";
    EXPECT_EQ(second, heldRows(fresh));
    if (c.narrower) {
      EXPECT_TRUE(second.value("purchases").isEmpty()) << "purchases of the broader sign-in";
      EXPECT_TRUE(second.value("parties").isEmpty()) << "suppliers of the broader sign-in";
      EXPECT_TRUE(second.value("payments").isEmpty()) << "payments of the broader sign-in";
      EXPECT_TRUE(second.value("factory_expenses").isEmpty());
      EXPECT_TRUE(second.value("employees").isEmpty());
      EXPECT_EQ(second.value("customers"), first.value("customers"));
      EXPECT_EQ(second.value("stock_batches"), first.value("stock_batches"));
      // The session's later runs push and pull; the unsent supplier stays all the same.
      ASSERT_TRUE(syncOnce(staff));
      ASSERT_TRUE(syncOnce(staff));
      EXPECT_TRUE(heldRows(staff).value("parties").contains(unsent.partyId))
          << "a later run of the narrower session dropped the unsent supplier";

      // The broader rights again, in a run that is no full pull (a restored session's, or an
      // owner's): what the narrower one gave up comes back.
      staff.switchStaffSession(
          world.newStaffDevice(QStringLiteral("third%1").arg(number), c.first));
      ASSERT_TRUE(syncOnce(staff));
      QMap<QString, QStringList> third = heldRows(staff);
      third["parties"].removeOne(unsent.partyId);
      EXPECT_EQ(third, first) << "the rows the narrower sign-in removed did not come back";

      // The owner signs in on the folder the narrower sign-in left: every row of the business
      // comes back, though the run pulls from the cursor. The slot is the owner's other
      // device's, so this one pushes nothing.
      staff.switchStaffSession(
          world.newStaffDevice(QStringLiteral("fourth%1").arg(number), c.second));
      ASSERT_TRUE(signInSync(staff));
      ASSERT_TRUE(heldRows(staff).value("purchases").isEmpty());
      staff.switchToOwnerSession(world.ownerO.email, QString::fromLatin1(OwnerSession::kPassword));
      staff.slot.current = DeviceSlotState::taken(QString());
      ASSERT_TRUE(syncOnce(staff));
      ASSERT_TRUE(syncOnce(owner));
      EXPECT_EQ(heldRows(staff), heldRows(owner))
          << "the owner's sign-in lacks rows a staff sign-in removed";
    } else {
      for (auto table = first.cbegin(); table != first.cend(); ++table) {
        for (const QString& key : table.value()) {
          EXPECT_TRUE(second.value(table.key()).contains(key))
              << table.key().toStdString() << " row " << key.toStdString() << " was removed";
        }
      }
    }
  }
}
