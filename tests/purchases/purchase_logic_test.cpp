// The purchase form's pure logic: row texts, the save checks and quantity guard, the save
// planner, category choice, party search, the payment cap and mapping, receipt contents and
// file names.
#include <gtest/gtest.h>

#include <cmath>

#include "sales/sales_test_support.h"
#include "support/scoped_time_zone.h"
#include "viewmodels/party_search.h"
#include "viewmodels/purchase_payment.h"
#include "viewmodels/purchase_receipt_content.h"
#include "viewmodels/purchase_row.h"
#include "viewmodels/purchase_save_planner.h"
#include "viewmodels/receipt_file_names.h"
#include "viewmodels/sale_item_choices.h"

namespace {

namespace P = PurchaseSavePlanner;

// Builds an unsaved row from field texts exactly as typed, so a test can feed text that does not
// parse. The false passed to emptyPurchaseRow leaves add-to-inventory off, so such a row needs no
// sale price until a test switches the flag on. The fixed date keeps results independent of the
// clock.
PurchaseRowUI row(const QString& product, const QString& qty, const QString& rate,
                  const QString& pay = {}, const QString& sale = {}) {
  PurchaseRowUI r = emptyPurchaseRow(DateTime::local(2026, 3, 1, 10), false);
  r.productText = product;
  r.qtyText = qty;
  r.rateText = rate;
  r.payText = pay;
  r.salePriceText = sale;
  return r;
}

// A line as it would be held in a purchase, saved and not deleted unless asked otherwise. Its date
// and its "Bag" category match what row() produces, so comparisons turn only on the fields a test
// changes.
PurchaseLine storedLine(const QString& id, const QString& product, double qty, double price,
                        bool saved = true, bool deleted = false) {
  return PurchaseLine({.lineId = id,
                       .product = product,
                       .category = QStringLiteral("Bag"),
                       .quantity = qty,
                       .price = price,
                       .isSaved = saved,
                       .deleted = deleted,
                       .dateTime = DateTime::local(2026, 3, 1, 10)});
}

TEST(PurchaseRowTexts, LineToRowAndFigures) {
  PurchaseLine line = storedLine("L1", "Rice", 5, 40);
  line.salePrice = 150;
  // The second argument asks for unsaved lines to open. It has no effect on a saved line, while
  // the unsaved line further down opens with true and stays collapsed with false.
  PurchaseRowUI r = purchaseRowFromLine(line, true);
  EXPECT_EQ(r.qtyText, QStringLiteral("5.0"));
  EXPECT_EQ(r.rateText, QStringLiteral("40.0"));
  EXPECT_EQ(r.payText, QString());  // a pay of 0 reads ""
  EXPECT_EQ(r.salePriceText, QStringLiteral("150.0"));
  EXPECT_FALSE(r.isExpanded);  // saved rows stay collapsed
  // Pay is written with two decimals, unlike quantity and rate, and a sale price of 0 becomes an
  // empty field rather than "0.0".
  line.paidAmount = 12.5;
  line.salePrice = 0;
  line.isSaved = false;
  r = purchaseRowFromLine(line, true);
  EXPECT_EQ(r.payText, QStringLiteral("12.50"));
  EXPECT_EQ(r.salePriceText, QString());
  EXPECT_TRUE(r.isExpanded);
  EXPECT_FALSE(purchaseRowFromLine(line, false).isExpanded);

  // total = qty × rate, 0 when not finite; pay clamped into 0..total.
  EXPECT_DOUBLE_EQ(row("A", "2.5", "40").total(), 100);
  // Both factors are finite and only their product overflows, so the finite check has to be made
  // on the result, not just on the parsed fields.
  EXPECT_DOUBLE_EQ(row("A", "1e300", "1e300").total(), 0);
  // The total is 2.5 × 40 = 100, so a typed 150 is cut to 100, and the -5 below is raised to 0.
  EXPECT_DOUBLE_EQ(row("A", "2.5", "40", "150").payAmount(), 100);
  EXPECT_DOUBLE_EQ(row("A", "2.5", "40", "-5").payAmount(), 0);
  EXPECT_EQ(collapsedQtyText(row("A", "3", "40")), QStringLiteral("Qty: 3.0"));
  EXPECT_EQ(collapsedRateText(row("A", "3", "40")), QStringLiteral("Rate: 40.00"));
  // The collapsed text shows the clamped pay, not the typed one: 3 × 40 = 120, so 500 reads as
  // 120.00.
  EXPECT_EQ(collapsedPayText(row("A", "3", "40", "500")), QStringLiteral("Pay: 120.00"));
  EXPECT_EQ(rowProductTitle(row("  ", "3", "40")), QStringLiteral("New Item"));
  // With no quantity there is no total to pay, and the field is left empty instead of being filled
  // with "0.00".
  EXPECT_EQ(payTextForTotal(row("A", "", "40")), QString());
  EXPECT_EQ(payTextForTotal(row("A", "2", "40")), QStringLiteral("80.00"));

  // A blank draft follows the switch; any text makes it keep its flag.
  PurchaseRowUI blank = emptyPurchaseRow(DateTime::local(2026, 3, 1), true);
  EXPECT_TRUE(blank.isBlankDraft());
  EXPECT_EQ(blank.category, QStringLiteral("Bag"));
  EXPECT_TRUE(blank.addToInventory);
  // Text in the pay field alone is enough to end the blank state; product, quantity and rate are
  // still empty here.
  blank.payText = QStringLiteral(" 1");
  EXPECT_FALSE(blank.isBlankDraft());
}

TEST(PurchaseRowSaveChecks, RefusalsInTheirOrder) {
  struct Case {
    QString party;
    PurchaseRowUI row;
    bool addToInventory;
    std::optional<QString> message;
  };
  const QString invalid = QStringLiteral("Please enter valid product, qty, and rate");
  // The first case breaks two rules at once, no party and an invalid row, and the party message
  // must win. "1e400" is beyond the range of a double and "nan" is not a usable number, so both
  // count as invalid input. The pay cases sit on either side of the total 2 × 10 = 20: 20.01 is
  // refused, exactly 20 passes.
  const QList<Case> cases = {
      {"", row("", "", ""), false, QStringLiteral("Select a party first")},
      {"P", row("Rice", "abc", "10"), false, invalid},
      {"P", row("Rice", "", "10"), false, invalid},
      {"P", row("Rice", "0", "10"), false, invalid},
      {"P", row("Rice", "1e400", "10"), false, invalid},
      {"P", row("Rice", "nan", "10"), false, invalid},
      {"P", row("Rice", "2", "abc"), false, invalid},
      {"P", row(" ", "2", "10"), false, invalid},
      {"P", row("Rice", "2", "10"), true,
       QStringLiteral("Please enter sale price when adding to inventory")},
      {"P", row("Rice", "2", "10", "20.01"), false,
       QStringLiteral("Pay amount cannot exceed total (20.00)")},
      {"P", row("Rice", "2", "10", "20"), false, std::nullopt},
      {"P", row("Rice", "2", "10", "", "15"), true, std::nullopt},
  };
  for (Case c : cases) {
    // row() leaves the flag off, so it is set here on the loop's own copy of the case; the table
    // itself is const.
    c.row.addToInventory = c.addToInventory;
    EXPECT_EQ(rowSaveRefusal(c.party, c.row), c.message)
        << c.row.productText.toStdString() << " " << c.row.qtyText.toStdString();
  }
  // Once synced, a row always asks for its sale price.
  PurchaseRowUI synced = row("Rice", "2", "10");
  // The add-to-inventory flag is still off on this row, so the synced flag alone must trigger the
  // demand for a sale price.
  synced.syncedToInventory = true;
  EXPECT_EQ(rowSaveRefusal("P", synced),
            QStringLiteral("Please enter sale price when adding to inventory"));
}

TEST(PurchaseRowQuantityGuard, RefusesTotalsBelowThePay) {
  PurchaseRowUI r = row("Rice", "3", "10", "25");
  // The starting total is 3 × 10 = 30, which covers the pay of 25. The last valid quantity is set
  // by hand because the guard uses it to undo a refused edit.
  r.lastValidQty = 3;
  QuantityGuardDecision d = quantityGuard(r, QStringLiteral("2"));
  EXPECT_TRUE(d.refused);
  EXPECT_EQ(d.restoreText, QStringLiteral("3"));  // not "3.0"
  EXPECT_EQ(d.message, QStringLiteral("Qty would reduce total to 20.00, which is less than paid "
                                      "(25.00). Clear pay amount first."));
  // 4 × 10 = 40 covers the pay of 25, so the edit is accepted and the decision carries 4 as the
  // quantity to fall back on next time.
  d = quantityGuard(r, QStringLiteral("4"));
  EXPECT_FALSE(d.refused);
  EXPECT_EQ(d.newLastValidQty, 4.0);
  d = quantityGuard(r, QString());  // clearing is allowed, last valid stays
  EXPECT_FALSE(d.refused);
  EXPECT_FALSE(d.newLastValidQty);
  // A fractional quantity must come back whole: 1 × 10 = 10 is below 25, so the field returns to
  // 2.5 without rounding.
  r.lastValidQty = 2.5;
  r.qtyText = QStringLiteral("2.5");
  EXPECT_EQ(quantityGuard(r, QStringLiteral("1")).restoreText, QStringLiteral("2.5"));
  // Without a pay there is nothing the total could fall below, so the same reduction to 1 is now
  // accepted.
  r.payText.clear();
  EXPECT_FALSE(quantityGuard(r, QStringLiteral("1")).refused);
}

TEST(PurchaseSavePlanner, PlannedLinesCountingRuleAndFallback) {
  // Each stored line covers one outcome: A is edited, B is left half typed, C has lost its row and
  // D is already deleted.
  const QList<PurchaseLine> stored = {storedLine("A", "Rice", 2, 10), storedLine("B", "Dal", 1, 5),
                                      storedLine("C", "Salt", 1, 1),
                                      storedLine("D", "Old", 1, 1, true, true)};
  PurchaseRowUI a = purchaseRowFromLine(stored[0], false);
  a.qtyText = QStringLiteral("3");  // counts: its new values
  PurchaseRowUI b = purchaseRowFromLine(stored[1], false);
  // A row that no longer parses falls back to its stored line, so clearing a field in mid-edit
  // does not drop the line from the plan.
  b.qtyText.clear();                           // does not count: stored line
  PurchaseRowUI fresh = row("", "", "");       // new and never valid: nothing
  PurchaseRowUI typed = row("Oil", "1", "7");  // new and valid: a new line
  // "C" has no row any more: dropped. "D" is deleted: kept aside.
  const QList<PurchaseLine> planned = P::plannedLines({fresh, typed, a, b}, stored);
  // The plan follows the order of the rows, not of the stored lines: the empty row yields nothing,
  // then come Oil, A and B.
  ASSERT_EQ(planned.size(), 3);
  EXPECT_EQ(planned[0].product, QStringLiteral("Oil"));
  EXPECT_EQ(planned[1].lineId, QStringLiteral("A"));
  EXPECT_DOUBLE_EQ(planned[1].quantity, 3);
  EXPECT_TRUE(P::sameLine(stored[1], planned[2]));
  ASSERT_EQ(P::deletedLines(stored).size(), 1);
  EXPECT_EQ(P::deletedLines(stored)[0].lineId, QStringLiteral("D"));
}

// A save is skipped when the planned lines and the paid sum both match the reference purchase
// within a small tolerance. The steps below change one of them at a time.
TEST(PurchaseSavePlanner, SkipRuleAndInstants) {
  Purchase reference;
  reference.lines = {storedLine("A", "Rice", 2, 10)};
  reference.lines[0].paidAmount = 5;
  // The purchase's own paid amount must agree with the sum over its lines, otherwise the unchanged
  // case below would already count as a difference.
  reference.paidAmount = 5;
  PurchaseRowUI a = purchaseRowFromLine(reference.lines[0], false);
  QList<PurchaseLine> planned = P::plannedLines({a}, reference.lines);
  // Turning a line into row texts and back must not register as a change, or opening a purchase
  // without editing it would cause a save.
  EXPECT_TRUE(P::skipSave(reference, planned, P::paidSum(planned)));
  // The paid tolerance lies between these two probes: a gap of 5e-7 is ignored, one of 2e-6 calls
  // for a save.
  EXPECT_TRUE(P::skipSave(reference, planned, 5 + 5e-7));
  EXPECT_FALSE(P::skipSave(reference, planned, 5 + 2e-6));
  // Quantities are compared with a tolerance too: a difference of 1e-7 is skipped, while the 1e-5
  // below has to be saved.
  a.qtyText = QStringLiteral("2.0000001");
  EXPECT_TRUE(P::skipSave(reference, P::plannedLines({a}, reference.lines), 5));
  a.qtyText = QStringLiteral("2.00001");
  EXPECT_FALSE(P::skipSave(reference, P::plannedLines({a}, reference.lines), 5));

  // The same instant written in UTC and in local time is the same.
  ScopedTimeZone zone("Asia/Karachi");
  // Karachi is five hours ahead of UTC, so 10:00 here is 05:00 UTC. Without the fixed zone, a
  // machine running on UTC would give both values the same clock time and the check would prove
  // nothing.
  const DateTime local = DateTime::local(2026, 3, 1, 10);
  EXPECT_TRUE(P::sameInstant(local, local.toUtc()));
  EXPECT_FALSE(P::sameInstant(local, local.addSeconds(1)));
  PurchaseLine utcLine = reference.lines[0];
  utcLine.dateTime = utcLine.dateTime.toUtc();
  EXPECT_TRUE(P::sameLine(reference.lines[0], utcLine));
  // The stored add-to-inventory flag counts when either it or the synced flag is set.
  PurchaseLine synced = reference.lines[0];
  synced.syncedToInventory = true;
  PurchaseLine built = synced;
  built.addToInventory = true;
  EXPECT_TRUE(P::sameLine(synced, built));
}

TEST(PurchaseSavePlanner, ReloadKeepsUnsavedRowsByLineId) {
  // Row A comes from an unsaved line and then gets a pending edit, so its text differs from the
  // line that the reload brings.
  PurchaseRowUI typed = purchaseRowFromLine(storedLine("A", "Rice", 2, 10, false), true);
  typed.qtyText = QStringLiteral("9");  // the user's pending edit
  PurchaseRowUI draft = row("Tea", "1", "");
  // This row is saved and shows quantity 1, while the reloaded line has 4. Saved rows hold no
  // pending input, so the reload may overwrite them.
  PurchaseRowUI savedOld = purchaseRowFromLine(storedLine("B", "Dal", 1, 5), false);
  Purchase changed;
  changed.lines = {storedLine("B", "Dal", 4, 5), storedLine("A", "Rice", 2, 10, false),
                   storedLine("N", "New", 1, 1, false), storedLine("X", "Gone", 1, 1, true, true)};
  const QList<PurchaseRowUI> merged = P::mergeReloadedRows({draft, typed, savedOld}, changed);
  // Three live lines plus the draft make four rows; the deleted X gets none. Rows take the order
  // of the reloaded lines, B, A, N, whatever order they had before.
  ASSERT_EQ(merged.size(), 4);
  EXPECT_EQ(merged[0].qtyText, QStringLiteral("4.0"));  // saved rows follow the new lines
  EXPECT_EQ(merged[1].qtyText, QStringLiteral("9"));    // unsaved row kept as typed
  EXPECT_EQ(merged[2].lineId, QStringLiteral("N"));
  EXPECT_TRUE(merged[2].isExpanded);  // an unsaved line opens
  // The draft matches no reloaded line, so it is kept and placed after the rows that do have one.
  EXPECT_EQ(merged[3].productText, QStringLiteral("Tea"));
}

TEST(PurchaseCategories, OptionsAndRowChoice) {
  const QList<Item> items = {sales_fixtures::item("Rice", 1, 10, QStringLiteral("kg"))};
  const QStringList options = categoryOptions(items, {});
  // Sorting is case-sensitive, which puts lower-case text behind the capitals. "kg" and "KG" are
  // distinct options, and neither replaces the other.
  EXPECT_EQ(options.last(), QStringLiteral("kg"));  // after every capital
  EXPECT_TRUE(options.contains(QStringLiteral("KG")));
  // The stored text is trimmed before it is matched, so " Box " selects the existing option and
  // adds no second one.
  PurchaseCategoryChoice choice = purchaseCategoryChoice(options, QStringLiteral(" Box "));
  EXPECT_EQ(choice.selected, QStringLiteral("Box"));
  EXPECT_EQ(choice.options, options);
  // A category missing from the list is added to this row's options, so the row can keep showing
  // the value it holds.
  choice = purchaseCategoryChoice(options, QStringLiteral("Drum"));
  EXPECT_EQ(choice.selected, QStringLiteral("Drum"));
  EXPECT_TRUE(choice.options.contains(QStringLiteral("Drum")));
  EXPECT_EQ(purchaseCategoryChoice(options, QString()).selected, options.first());
}

TEST(PartySearch, MatchesAndPurchaseToOpen) {
  Party party;
  party.partyId = QStringLiteral("P1");
  party.name = QStringLiteral("Ali Traders");
  party.phone = QStringLiteral("0300-1234");
  // The query is trimmed and compared without regard to case; the next checks show that it may
  // match inside the phone number and that an empty query matches.
  EXPECT_TRUE(partyMatchesQuery(party, QStringLiteral("  ALI ")));
  EXPECT_TRUE(partyMatchesQuery(party, QStringLiteral("1234")));
  EXPECT_TRUE(partyMatchesQuery(party, QString()));
  EXPECT_FALSE(partyMatchesQuery(party, QStringLiteral("zed")));

  const auto purchase = [](const char* id, const char* party, qint64 no, bool deleted = false) {
    Purchase p;
    p.purchaseId = QString::fromLatin1(id);
    p.partyId = QString::fromLatin1(party);
    p.receiptNo = no;
    p.deleted = deleted;
    return p;
  };
  // The highest number, 9, belongs to a deleted purchase and 7 to another party, so neither counts
  // for P1. Purchases b and e tie on 3, and the earlier one in the list wins.
  const QList<Purchase> held = {purchase("a", "P1", 1), purchase("b", "P1", 3),
                                purchase("c", "P1", 9, true), purchase("d", "P2", 7),
                                purchase("e", "P1", 3)};
  EXPECT_EQ(latestPartyPurchase(held, "P1")->purchaseId, QStringLiteral("b"));
  // The next number is the highest live one plus one, 3 + 1 = 4; the deleted 9 does not push it to
  // 10.
  EXPECT_EQ(nextPartyPurchaseNumber(held, "P1"), 4);
  EXPECT_FALSE(latestPartyPurchase(held, "P3"));
  EXPECT_EQ(nextPartyPurchaseNumber(held, "P3"), 1);
}

TEST(PurchasePayments, CapInCentsLabelAndMapping) {
  struct Case {
    // replaced is the stored amount of the payment being edited, and 0 for a new payment. It is
    // added to the balance before the cap is applied.
    double amount, balance, replaced;
    std::optional<QString> message;
  };
  const QString invalid = QStringLiteral("Enter a valid payment amount");
  // Amounts are compared in whole cents: 100.01 is one cent over a balance of 100 and is refused,
  // while a balance of 0.004 rounds to zero cents and leaves nothing to pay. In the last case the
  // cap is 0 + 60, so 60.5 is too much.
  const Case cases[] = {
      {0, 100, 0, invalid},
      {-5, 100, 0, invalid},
      {INFINITY, 100, 0, invalid},
      {NAN, 100, 0, invalid},
      {100, 100, 0, std::nullopt},
      {100, 100.000000001, 0, std::nullopt},
      {100.01, 100, 0, QStringLiteral("Amount exceeds pending balance (100.00)")},
      {5, 0, 0, QStringLiteral("There is no pending payment.")},
      {5, -20, 0, QStringLiteral("There is no pending payment.")},
      {5, 0.004, 0, QStringLiteral("There is no pending payment.")},
      // An edit gives back the stored amount: balance 0 after paying 60 allows 60 again.
      {60, 0, 60, std::nullopt},
      {60.5, 0, 60, QStringLiteral("Amount exceeds pending balance (60.00)")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(purchasePaymentRefusal(c.amount, c.balance, c.replaced), c.message) << c.amount;
  }
  // Adding a payment follows the same cent rule as the refusal above: one cent is enough to pay,
  // 0.004 is not.
  EXPECT_TRUE(canAddPurchasePayment(0.01));
  EXPECT_FALSE(canAddPurchasePayment(0.004));
  EXPECT_EQ(partyListBalanceText(12.345), QStringLiteral("Pending Balance: 12.35"));
  // The two texts differ for a negative balance: the party list reports nothing pending, while the
  // header shows the signed figure. The header still treats a tiny remainder such as 1e-9 as zero.
  EXPECT_EQ(partyListBalanceText(-40), QStringLiteral("No pending balance"));
  EXPECT_EQ(partyHeaderBalanceText(-40), QStringLiteral("-40.00"));
  EXPECT_EQ(partyHeaderBalanceText(1e-9), QStringLiteral("No pending balance"));

  PurchasePaymentRowUI r;
  r.method = QStringLiteral("cheque");
  r.bankName = QStringLiteral("Meezan Bank");
  r.chequeText = QStringLiteral(" 123 ");
  r.amountText = QStringLiteral("50");
  r.receiptNo = 7;
  EXPECT_EQ(r.label(), QStringLiteral("Cheque · Meezan Bank #123"));
  const Payment p = paymentFromPurchaseRow(r, "P1", "Ali", "0300");
  EXPECT_EQ(p.type, PaymentType::cheque);
  EXPECT_EQ(p.chequeNumber, QStringLiteral("123"));
  EXPECT_EQ(p.bankName, QStringLiteral("Meezan Bank"));
  EXPECT_EQ(p.receiptNo, 7);
  EXPECT_DOUBLE_EQ(p.amount, 50);
  // Going back to a row keeps the payment's id, so a later edit can be tied to the same payment.
  // The amount returns with two decimals, "50" becoming "50.00", and the row is marked saved.
  const PurchasePaymentRowUI back = purchasePaymentRowFromPayment(p, 4);
  EXPECT_EQ(back.label(), QStringLiteral("Cheque · Meezan Bank #123"));
  EXPECT_EQ(back.amountText, QStringLiteral("50.00"));
  EXPECT_EQ(back.paymentId, p.paymentId);
  EXPECT_TRUE(back.saved);
  // A cheque number made only of spaces is stored as absent, not as an empty string.
  r.chequeText = QStringLiteral("  ");
  EXPECT_FALSE(paymentFromPurchaseRow(r, "P1", "Ali", "").chequeNumber);
  // The row still holds a bank name from its time as a cheque; the mapping must leave it out for
  // cash.
  r.method = QStringLiteral("cash");
  const Payment cash = paymentFromPurchaseRow(r, "P1", "Ali", "");
  EXPECT_EQ(cash.type, PaymentType::cash);
  EXPECT_FALSE(cash.bankName);
  // The cheque text is still only spaces, so with the bank gone too the label shrinks to the bare
  // method, without a separator or "#".
  r.bankName.reset();
  r.method = QStringLiteral("cheque");
  EXPECT_EQ(r.label(), QStringLiteral("Cheque"));
}

TEST(PurchaseReceiptContent, FiguresClampedPayAndNames) {
  PurchaseReceiptInput input;
  input.purchase.receiptNo = 7;
  input.purchase.partyName = QStringLiteral("Ali");
  // The typed pay of 150 exceeds the total of 2.5 × 40 = 100, and the receipt must report 100.00
  // as paid. The empty product is printed as "New Item".
  PurchaseRowUI r = row("", "2.5", "40", "150");
  PurchaseLine line = purchaseLineFromRow(r);
  input.lines = {line};
  input.partyBalance = 0;
  input.date = DateTime::local(2024, 3, 7, 14, 5);
  PurchaseReceiptContent c = buildPurchaseReceiptContent(input);
  ASSERT_EQ(c.cells.size(), 1);
  EXPECT_EQ(c.cells[0], (QStringList{"New Item", "Bag", "2.50", "40.00", "100.00"}));
  EXPECT_EQ(c.totalPaidText, QStringLiteral("Total Paid: 100.00"));
  EXPECT_EQ(c.heading, QStringLiteral("Purchase\nReceipt"));
  EXPECT_EQ(c.receiptNoText, QStringLiteral("Receipt #: 7"));
  EXPECT_EQ(c.dateText, QStringLiteral("Date: 2024-03-07"));
  EXPECT_EQ(c.balanceText, QStringLiteral("No pending balance"));
  EXPECT_FALSE(c.phoneText);
  EXPECT_EQ(c.closingWords, QStringLiteral("Thank you!"));
  // The same input now becomes an out pass, which changes the heading and closing words and adds
  // the driver and vehicle. No vehicle is given, so it prints "N/A", while a missing phone above
  // left its text out altogether.
  input.isOutPass = true;
  input.partyBalance = -12;
  input.phone = QStringLiteral(" 0300 ");
  input.driverName = QStringLiteral("Aslam");
  c = buildPurchaseReceiptContent(input);
  EXPECT_EQ(c.heading, QStringLiteral("Out Pass"));
  EXPECT_EQ(c.driverText, QStringLiteral("Driver: Aslam"));
  EXPECT_EQ(c.vehicleText, QStringLiteral("Vehicle: N/A"));
  EXPECT_EQ(c.balanceText, QStringLiteral("-12.00"));
  EXPECT_EQ(c.phoneText, QStringLiteral("Phone: 0300"));
  EXPECT_EQ(c.closingWords, QStringLiteral("Goods Dispatched"));

  EXPECT_EQ(purchaseReceiptBaseName(false, 7), QStringLiteral("purchase_receipt_7"));
  EXPECT_EQ(purchaseReceiptBaseName(true, 7), QStringLiteral("purchase_outpass_7"));
  EXPECT_EQ(expenseReceiptBaseName(QStringLiteral("3f2a9c1e-0000-4000")),
            QStringLiteral("expense_receipt_3f2a9c1e"));
  // The id is cut to eight characters first and then stripped of dots and slashes, so no path
  // separator reaches the file name. Stripping first would have let the "z" through and given
  // "xyz".
  EXPECT_EQ(expenseReceiptBaseName(QStringLiteral("../x/y..z")),
            QStringLiteral("expense_receipt_xy"));  // "../x/y.." kept safe
}

}  // namespace
