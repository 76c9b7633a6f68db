// Customer payments, the guard against customers waiting for deletion, and balances: one
// customer's against the full map, and the running totals after a table of writes.
#include <gtest/gtest.h>

#include <cmath>

#include "state/review_errors.h"
#include "state/support/sale_book.h"
#include "state/support/state_fixture.h"

using namespace sale_book;

// Checks how credit lines and payments make up a customer's balance, and that three ways of
// getting it agree: the balance of one customer, the full map and the running totals in the
// working set. Credit lines add their amount with tax and payments subtract, so a negative balance
// means more was paid than is owed. Setup seeds the store before refreshing the state, so the
// tests start from the seeded book. They then write through the state's commands, or straight into
// the store followed by another refresh.
class CustomerPaymentsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"sales.create", "sales.update", "sales.delete", "customer_payments.create"});
    seed(store(), kOwner);
    state().refreshLocalState();
  }
  // Returns a reference to the held sale and throws when there is none. Tests that change a sale
  // copy it first and pass the copy to addSale.
  const Sale& saved(const QString& id) {
    const Sale* found = held(state(), id);
    if (!found) throw std::runtime_error("sale not held");
    return *found;
  }
  // Leaves paymentId unset; tests that need an id set it themselves or read it back from the
  // state. An absent customerId is allowed and counts towards "RETAIL".
  static CustomerPayment payment(const std::optional<QString>& customerId, double amount) {
    CustomerPayment p{.customerName = QStringLiteral("Ali"), .amount = amount};
    p.customerId = customerId;
    return p;
  }
  // Returns null when the id is not held. Deleted payments are found too, so callers can check
  // their flag.
  const CustomerPayment* heldPayment(const QString& id) {
    for (const CustomerPayment& p : state().customerPayments()) {
      if (p.paymentId == id) return &p;
    }
    return nullptr;
  }
  // Every key the full computation knows, and the running totals as they stand (read without
  // a rebuild), must agree.
  void expectTotalsMatchFullComputation(const char* step) {
    SCOPED_TRACE(step);
    const QMap<QString, double> full = state()._computeAllCustomerBalances();
    const CustomerRunningTotals& totals = state().workingSet().customerTotals;
    // Keys from both sides are compared, so a total left behind for a customer the full map no
    // longer lists is caught: it is compared with 0.
    QSet<QString> keys(full.keyBegin(), full.keyEnd());
    for (auto it = totals.sums().cbegin(); it != totals.sums().cend(); ++it) keys.insert(it.key());
    for (const QString& key : keys) {
      // Totals that are moved by adding and subtracting doubles can round differently from a fresh
      // sum, hence the tolerance.
      EXPECT_NEAR(totals.balance(key), full.value(key, 0), 1e-9) << key.toStdString();
    }
  }
};

TEST_F(CustomerPaymentsTest, CreditLinesWithTaxLessPayments) {
  SaleLine credit = line(QStringLiteral("Bolt"), 2, 100, true);
  credit.taxPercentage = 10;
  state().addSale(
      sale(QStringLiteral("s1"), kCustomer, {credit, line(QStringLiteral("Nut"), 1, 3)}));
  // 2 x 100 plus 10% tax is 220. The Nut line is not on credit, so its 3 stays out.
  EXPECT_DOUBLE_EQ(saved(QStringLiteral("s1")).pendingBalance, 220);
  EXPECT_DOUBLE_EQ(state().customerBalance(kCustomer), 220);

  // Adding a sale under an id already held replaces it: the balance becomes 220 - 50 = 170, not a
  // second 220 on top.
  Sale withPayment = saved(QStringLiteral("s1"));
  withPayment.payments = {payment(QStringLiteral("someone-else"), 50)};
  state().addSale(withPayment);
  EXPECT_DOUBLE_EQ(saved(QStringLiteral("s1")).pendingBalance, 170);
  // The embedded payment is filed under the sale's customer.
  EXPECT_EQ(saved(QStringLiteral("s1")).payments[0].customerId, kCustomer);

  state().addCustomerPayment(payment(kCustomer, 200));
  // 170 still owed less the 200 paid gives -30. Spaces around the id are ignored, while a blank id
  // yields 0 here.
  EXPECT_DOUBLE_EQ(state().customerBalance(kCustomer), -30);
  EXPECT_DOUBLE_EQ(state()._computeCustomerBalance(QStringLiteral(" cust-1 ")), -30);
  EXPECT_EQ(state()._computeCustomerBalance(QStringLiteral(" ")), 0);
  // The payment is the one command in this list; the two addSale calls before it left no entry.
  ASSERT_EQ(engine.submitted.size(), 1);
  const FakeEngine::Submitted& command = engine.submitted[0];
  EXPECT_EQ(command.kind, QStringLiteral("customer_payment.create"));
  EXPECT_EQ(command.payload.value(QStringLiteral("amount")).toDouble(), 200);
  EXPECT_EQ(command.payload.value(QStringLiteral("customerId")).toString(), kCustomer);
  EXPECT_EQ(command.touched.last(), QStringLiteral("customer:") + kCustomer);
  store().setScope(kOwner);
  EXPECT_EQ(store().loadCustomerPayments().size(), 1);
}

TEST_F(CustomerPaymentsTest, WhatCountsTowardsABalance) {
  // Each sale is worth 100 on credit without tax, so the expected balances can be read as hundreds
  // less payments. The customer id is set afterwards because it may be absent.
  const auto creditSale = [](const QString& id, const std::optional<QString>& customerId,
                             qint64 reviewStatus) {
    Sale s = sale(id, QString(), {line(QStringLiteral("Nut"), 1, 100, true)});
    s.customerId = customerId;
    s.reviewStatus = reviewStatus;
    return s;
  };
  Sale withPayments = creditSale(QStringLiteral("p"), kOtherCustomer, 0);
  CustomerPayment removed = payment(kOtherCustomer, 30);
  removed.deleted = true;
  CustomerPayment awaitingDelete = payment(kOtherCustomer, 20);
  awaitingDelete.reviewStatus = 1;
  // Of these embedded payments the deleted 30 is ignored and the 20 waiting for deletion still
  // counts: 100 - 20 = 80.
  withPayments.payments = {removed, awaitingDelete};
  QList<Sale> sales{creditSale(QStringLiteral("a"), kCustomer, 1),
                    creditSale(QStringLiteral("b"), kCustomer, 2),
                    withPayments,
                    creditSale(QStringLiteral("c"), std::nullopt, 0),
                    creditSale(QStringLiteral("d"), QStringLiteral(" "), 0),
                    creditSale(QStringLiteral("e"), QStringLiteral("cust-3"), 0)};
  QList<CustomerPayment> payments{payment(std::nullopt, 15), payment(kCustomer, 5)};
  // A payment outside a sale behaves differently while it waits for deletion: this 5 is left out,
  // so kCustomer's balance is the 100 from sale b alone. The 15 without a customer brings "RETAIL"
  // from 200 to 185.
  payments[1].reviewStatus = 1;
  Customer leaving{.customerId = QStringLiteral("cust-3"), .name = QStringLiteral("Leaving")};
  // The customer's own pending deletion takes the balance to 0, although sale e is not under
  // review.
  leaving.reviewStatus = 1;
  store().setScope(kOwner);
  store().upsertSales(sales);
  store().saveCustomerPayments(payments);
  store().upsertCustomer(leaving);
  state().refreshLocalState();

  struct Case {
    QString key;
    double balance;
  };
  // a waits for deletion, b for an edit; p's deleted payment is out, its pending one counts;
  // blank customer ids count as "RETAIL"; cust-3 waits for deletion.
  for (const Case& c :
       {Case{kCustomer, 100}, Case{kOtherCustomer, 80}, Case{QStringLiteral("RETAIL"), 185},
        Case{QStringLiteral("cust-3"), 0}, Case{QStringLiteral("nobody"), 0}}) {
    EXPECT_DOUBLE_EQ(state().customerBalance(c.key), c.balance) << c.key.toStdString();
    EXPECT_DOUBLE_EQ(state()._computeAllCustomerBalances().value(c.key, 0), c.balance)
        << c.key.toStdString();
  }
}

TEST_F(CustomerPaymentsTest, PaymentsRefusedBeforeAnythingChanges) {
  Customer leaving{.customerId = QStringLiteral("cust-3"), .name = QStringLiteral("Leaving")};
  leaving.reviewStatus = 1;
  store().setScope(kOwner);
  store().upsertCustomer(leaving);
  state().refreshLocalState();

  // The id is padded with spaces to show that the guard still recognises the customer.
  expectError<StateError>(
      [&] { state().addCustomerPayment(payment(QStringLiteral(" cust-3 "), 10)); },
      QStringLiteral("This customer is pending deletion \u2014 ask an admin to restore it first."));
  expectError<ArgumentError>([&] { state().addCustomerPayment(payment(kCustomer, std::nan(""))); },
                             QStringLiteral("Amount must be a finite number"));
  // Two refusals but one entry: the NaN amount was turned down before a command was submitted.
  EXPECT_EQ(engine.submitted.size(), 1);  // the guard refused inside the command
  permissions.granted.remove(QStringLiteral("customer_payments.create"));
  expectError<StateError>([&] { state().addCustomerPayment(payment(kCustomer, 10)); },
                          QStringLiteral("Permission denied: customer_payments.create"));
  EXPECT_TRUE(state().customerPayments().isEmpty());
  EXPECT_TRUE(store().loadCustomerPayments().isEmpty());

  // "RETAIL", no customer and a customer nobody holds pass the guard; a refund may be negative.
  grant({"customer_payments.create"});
  state().addCustomerPayment(payment(QStringLiteral("RETAIL"), 10));
  state().addCustomerPayment(payment(std::nullopt, 10));
  state().addCustomerPayment(payment(QStringLiteral("stranger"), -5));
  EXPECT_EQ(state().customerPayments().size(), 3);
  // The payment to "RETAIL" and the one without a customer land on the same key, 10 each. The
  // refund of -5 raises the stranger's balance to 5.
  EXPECT_DOUBLE_EQ(state().customerBalance(QStringLiteral("RETAIL")), -20);
  EXPECT_DOUBLE_EQ(state().customerBalance(QStringLiteral("stranger")), 5);
}

TEST_F(CustomerPaymentsTest, RunningTotalsFollowEveryWrite) {
  // Fractional rates and taxes make the sums inexact, which whole numbers would hide. The first
  // loan is 2 x 10.1 plus 17%, or 23.634.
  const auto loan = [](const QString& item, double quantity, double rate, double tax) {
    SaleLine l = line(item, quantity, rate, true);
    l.taxPercentage = tax;
    return l;
  };
  // Built once from the book, then only moved.
  expectTotalsMatchFullComputation("start");
  // The order matters: later steps edit, move, review and delete sales added by earlier ones. The
  // lambdas run in the loop below, so saved() sees the state as the previous step left it.
  const std::function<void()> writes[] = {
      [&] { state().addSale(sale(QStringLiteral("s1"), kCustomer, {loan("Bolt", 2, 10.1, 17)})); },
      [&] {
        state().addSale(sale(QStringLiteral("s2"), QStringLiteral("RETAIL"),
                             {loan("Nut", 1, 3.3, 0), line(QStringLiteral("Bolt"), 1, 9)}));
      },
      [&] { state().addCustomerPayment(payment(kCustomer, 12.7)); },
      [&] { state().addCustomerPayment(payment(std::nullopt, 0.1)); },
      [&] {
        // Changes lines and payments in one write: 23.634 + 0.735 - 2.2 leaves 22.169 pending on
        // the sale.
        Sale edit = saved(QStringLiteral("s1"));
        edit.lines.append(loan("Nut", 1, 0.7, 5));
        edit.payments = {payment(kCustomer, 2.2)};
        state().addSale(edit);
      },
      [&] {
        // Moving a sale must take its pending amount off the old customer and put it on the new
        // one. kCustomer falls back to -12.7, the separate payment made earlier.
        Sale moved = saved(QStringLiteral("s1"));
        moved.customerId = kOtherCustomer;
        state().addSale(moved);
      },
      [&] { state().submitSaleReview(QStringLiteral("s2"), SaleReviewAction::pendingDelete); },
      [&] { state().restoreSale(QStringLiteral("s2")); },
      [&] { state().submitSaleReview(QStringLiteral("s2"), SaleReviewAction::pendingEdit); },
      [&] { state().confirmSaleDelete(QStringLiteral("s2")); },
      [&] { state().deleteSale(QStringLiteral("s1")); },
      [&] {
        state().addSale(sale(QStringLiteral("s3"), kOtherCustomer, {loan("Bolt", 3, 0.1, 0)}));
      },
  };
  int step = 0;
  for (const auto& write : writes) {
    write();
    expectTotalsMatchFullComputation(QByteArray::number(++step).constData());
  }
  // A write the totals do not follow marks them out of date; the next read rebuilds them.
  state().deleteCustomerPayment(state().customerPayments()[0].paymentId);
  // This read has to come before the helper, which looks at the totals without rebuilding them.
  EXPECT_NEAR(state().customerBalance(kCustomer),
              state()._computeAllCustomerBalances().value(kCustomer), 1e-9);
  expectTotalsMatchFullComputation("after a payment delete");
}

TEST_F(CustomerPaymentsTest, ReplacingAPaymentIsOneChange) {
  state().addCustomerPayment(payment(kCustomer, 100));
  const QString oldId = state().customerPayments()[0].paymentId;

  const QString newId = state().replaceCustomerPayment(oldId, payment(kCustomer, 80));
  // The replacement is a new payment with its own id, and the old one stays in the list flagged as
  // deleted. The balance is therefore -80 and not -180.
  EXPECT_NE(newId, oldId);
  EXPECT_TRUE(heldPayment(oldId)->deleted);
  ASSERT_NE(heldPayment(newId), nullptr);
  EXPECT_DOUBLE_EQ(state().customerBalance(kCustomer), -80);

  // The add is refused (as the device-slot refusal would): the delete is undone too.
  engine.refusal = QStringLiteral("slot taken");
  EXPECT_ANY_THROW(state().replaceCustomerPayment(newId, payment(kCustomer, 60)));
  EXPECT_FALSE(heldPayment(newId)->deleted);
  // Still the original and its first replacement; the refused add left no third payment.
  EXPECT_EQ(state().customerPayments().size(), 2);
  store().setScope(kOwner);
  for (const CustomerPayment& p : store().loadCustomerPayments()) {
    // In the store, too, only the first payment is deleted, so undoing the delete reached the
    // saved rows.
    EXPECT_EQ(p.deleted, p.paymentId == oldId) << p.paymentId.toStdString();
  }
  EXPECT_DOUBLE_EQ(state().customerBalance(kCustomer), -80);
  // Cleared so that the next refusal can come from the amount check alone.
  engine.refusal.reset();

  // Checks of the second step come first.
  expectError<ArgumentError>(
      [&] { state().replaceCustomerPayment(newId, payment(kCustomer, INFINITY)); },
      QStringLiteral("Amount must be a finite number"));
  // The infinite amount was rejected before the old payment was touched.
  EXPECT_FALSE(heldPayment(newId)->deleted);
}

TEST_F(CustomerPaymentsTest, StaffReplacesOnlyTheirOwnPaymentsThroughReview) {
  CustomerPayment own = payment(kCustomer, 40);
  own.paymentId = QStringLiteral("own");
  // The creator's id decides who may replace a payment; both payments are otherwise alike apart
  // from their ids.
  own.createdByUserId = kStaff;
  CustomerPayment other = payment(kCustomer, 40);
  other.paymentId = QStringLiteral("other");
  other.createdByUserId = QStringLiteral("staff-9");
  store().setScope(kOwner);
  store().saveCustomerPayments({own, other});
  bindStaff();
  state().refreshLocalState();

  EXPECT_THROW(state().replaceCustomerPayment(QStringLiteral("other"), payment(kCustomer, 10)),
               ReviewOwnershipException);
  // The ownership refusal comes before any command is submitted.
  EXPECT_TRUE(engine.submitted.isEmpty());

  state().replaceCustomerPayment(QStringLiteral("own"), payment(kCustomer, 10));
  // Staff cannot delete outright, so the old payment is sent for review first and the new one is
  // created after it.
  EXPECT_EQ(engine.kinds(), (QStringList{QStringLiteral("customer_payment.review"),
                                         QStringLiteral("customer_payment.create")}));
  // The old payment is marked as waiting for deletion but not deleted, and remains held beside the
  // other one and the new one, three in all.
  EXPECT_EQ(heldPayment(QStringLiteral("own"))->reviewStatus, 1);
  EXPECT_FALSE(heldPayment(QStringLiteral("own"))->deleted);
  EXPECT_EQ(state().customerPayments().size(), 3);
}
