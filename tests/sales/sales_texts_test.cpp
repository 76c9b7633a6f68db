// Texts and orders of the sales screens: payment methods, balances and the payment cap,
// customer search, quick-sell order, receipt content and file names, date picker range.
#include <gtest/gtest.h>

#include "sales/sales_test_support.h"
#include "support/scoped_time_zone.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/customer_search.h"
#include "viewmodels/date_picker_range.h"
#include "viewmodels/payment_method.h"
#include "viewmodels/quick_sell.h"
#include "viewmodels/sale_receipt_content.h"

using namespace sales_fixtures;

namespace {

// Calls the payment, balance, search, ordering and receipt functions of the sales screens directly
// with plain values and compares what they return, without building a widget. Several tests are
// tables: a row holds an input beside its expected output, and the loop streams the input into the
// failure message so the failing row can be told from the rest. The tests share no variables and
// need no order among themselves. Where a result depends on today's date or on sale times, these
// are passed in as fixed values, so the outcome does not move with the clock.
TEST(PaymentMethodCodec, ReadsBackStoredTextsAndLabelsThem) {
  struct Case {
    const char* stored;
    const char* method;
    std::optional<QString> bank;
    std::optional<QString> cheque;
    const char* label;
  };
  // One stored text carries method, bank and cheque number. "cash" is recognised in the three
  // spellings shown, "cheque" is split at the bars, and a text that is none of the known words is
  // taken as a bank's name. An empty part reads as absent: "cheque||77" gives no bank and the
  // number 77.
  const Case cases[] = {
      {"cash", "cash", std::nullopt, std::nullopt, "Cash"},
      {"Cash", "cash", std::nullopt, std::nullopt, "Cash"},
      {"CASH", "cash", std::nullopt, std::nullopt, "Cash"},
      {"bank", "bank", std::nullopt, std::nullopt, "Bank"},
      {"Meezan Bank", "bank", QStringLiteral("Meezan Bank"), std::nullopt, "Meezan Bank"},
      {"cheque|Habib Bank|0042", "cheque", QStringLiteral("Habib Bank"), QStringLiteral("0042"),
       "Cheque · Habib Bank #0042"},
      {"cheque||", "cheque", std::nullopt, std::nullopt, "Cheque"},
      {"cheque||77", "cheque", std::nullopt, QStringLiteral("77"), "Cheque · #77"},
      {"cheque|JS Bank", "cheque", QStringLiteral("JS Bank"), std::nullopt, "Cheque · JS Bank"},
      {"wire transfer", "bank", QStringLiteral("wire transfer"), std::nullopt, "wire transfer"},
  };
  for (const Case& c : cases) {
    const QString stored = QString::fromUtf8(c.stored);
    const QString method = parsePaymentMethod(stored);
    EXPECT_EQ(method, QString::fromUtf8(c.method)) << c.stored;
    EXPECT_EQ(parsePaymentBank(stored), c.bank) << c.stored;
    EXPECT_EQ(parsePaymentCheque(stored), c.cheque) << c.stored;
    // The label is built from the parsed parts, not from the stored text. An absent cheque number
    // goes in as an empty string, and then no "#" may appear: "cheque|JS Bank" gives "Cheque · JS
    // Bank".
    EXPECT_EQ(paymentMethodLabel(method, parsePaymentBank(stored),
                                 parsePaymentCheque(stored).value_or(QString())),
              QString::fromUtf8(c.label))
        << c.stored;
  }
}

TEST(PaymentMethodCodec, WritesWhatReadsBack) {
  // Cash drops a bank and a number that are still passed along, so switching the method cannot
  // leave them in the stored text.
  EXPECT_EQ(encodePaymentMethod("cash", QStringLiteral("Dropped"), "9"), QStringLiteral("cash"));
  EXPECT_EQ(encodePaymentMethod("bank", std::nullopt, ""), QStringLiteral("bank"));
  EXPECT_EQ(encodePaymentMethod("bank", QStringLiteral("Sindh Bank"), ""),
            QStringLiteral("Sindh Bank"));
  // The number is trimmed, and a missing bank still keeps its place between the bars. Without the
  // empty part "12" would be read back as the bank.
  EXPECT_EQ(encodePaymentMethod("cheque", std::nullopt, " 12 "), QStringLiteral("cheque||12"));
  const QString cheque = encodePaymentMethod("cheque", QStringLiteral("JS Bank"), " 5 ");
  EXPECT_EQ(cheque, QStringLiteral("cheque|JS Bank|5"));
  EXPECT_EQ(parsePaymentBank(cheque), QStringLiteral("JS Bank"));
  EXPECT_EQ(parsePaymentCheque(cheque), QStringLiteral("5"));
  // The bank picker's test in sales_widgets_test.cpp expects the same 26 entries and finds JS Bank
  // at row 17, so a bank added, removed or moved has to be followed there too.
  EXPECT_EQ(bankNames().size(), 26);
  EXPECT_EQ(bankNames().first(), QStringLiteral("State Bank"));
  EXPECT_EQ(bankNames().last(), QStringLiteral("Punjab Bank"));
}

TEST(CustomerBalances, RoundedToCentsForTextColourAndCap) {
  struct Case {
    double balance;
    const char* line;
    const char* header;
    const char* receipt;
    bool owes;
  };
  // The sign is judged after rounding to cents: 5e-17 and -0.004 both become 0.00 and read as no
  // balance, with no stray "-0.00". A negative balance is printed with its sign but owes nothing,
  // so no payment can be added to it.
  const Case cases[] = {
      {0, "No pending balance", "No pending", "No balance", false},
      {5e-17, "No pending balance", "No pending", "No balance", false},
      {-0.004, "No pending balance", "No pending", "No balance", false},
      {-25.5, "Balance: -25.50", "-25.50", "-25.50", false},
      {100.004, "Balance: 100.00", "100.00", "100.00", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(balanceLineText(c.balance), QString::fromUtf8(c.line)) << c.balance;
    EXPECT_EQ(headerBalanceText(c.balance), QString::fromUtf8(c.header)) << c.balance;
    EXPECT_EQ(receiptBalanceText(c.balance), QString::fromUtf8(c.receipt)) << c.balance;
    EXPECT_EQ(balanceOwes(c.balance), c.owes) << c.balance;
    EXPECT_EQ(canAddPayment(c.balance), c.owes) << c.balance;
  }

  // Binary doubles need not add up to exactly 100 here. A payment of 100 must still be accepted,
  // so the cap cannot be a bare comparison of the two doubles.
  const double taxed = 117.0 * 0.1 + 88.3;  // an unrounded taxed balance of 100.00
  // The cap holds for new payments only: 500 against 50 passes when isNew is false. A balance of 0
  // sets no cap either. Infinity is above the cap of 100 as well, yet it gets the "valid amount"
  // text, so the amount itself is judged before the cap.
  const std::tuple<double, double, bool, const char*> payments[] = {
      {100, 100, true, nullptr},
      {100.01, 100, true, "Amount exceeds pending balance (100.00)"},
      {100, taxed, true, nullptr},
      {500, 50, false, nullptr},
      {500, 0, true, nullptr},
      {0, 100, true, "Enter a valid payment amount"},
      {-5, 100, true, "Enter a valid payment amount"},
      {HUGE_VAL, 100, true, "Enter a valid payment amount"},
      {std::nan(""), 100, true, "Enter a valid payment amount"},
  };
  for (const auto& [amount, balance, isNew, refusal] : payments) {
    const std::optional<QString> result = paymentSaveRefusal(amount, balance, isNew);
    // A null refusal in the table stands for an accepted payment, for which the function returns
    // an empty optional.
    if (refusal) {
      EXPECT_EQ(result, QString::fromUtf8(refusal)) << amount << " against " << balance;
    } else {
      EXPECT_FALSE(result) << amount << " against " << balance;
    }
  }
}

// The query is trimmed and compared without regard to case, and may stand anywhere in the name or
// phone: "1234" is found inside "0300-1234567". An empty query matches, so the unfiltered list
// stays whole.
TEST(CustomerSearch, NameOrPhoneAndTheDefaultRetailRow) {
  Customer ali;
  ali.name = QStringLiteral("Ali Traders");
  ali.phone = QStringLiteral("0300-1234567");
  EXPECT_TRUE(customerMatchesQuery(ali, QStringLiteral("  TRADERS ")));
  EXPECT_TRUE(customerMatchesQuery(ali, QStringLiteral("1234")));
  EXPECT_TRUE(customerMatchesQuery(ali, QString()));
  EXPECT_FALSE(customerMatchesQuery(ali, QStringLiteral("bilal")));

  // The row shows while the trimmed query is a part of the word "retail" in any case. "ail" is
  // such a part; "retailer" is longer than the word and hides the row.
  const std::pair<const char*, bool> rows[] = {{"", true},    {"ail", true},
                                               {"RET", true}, {" retail ", true},
                                               {"x", false},  {"retailer", false}};
  for (const auto& [query, visible] : rows) {
    EXPECT_EQ(defaultRetailRowVisible(QString::fromUtf8(query)), visible) << query;
  }
  EXPECT_EQ(customersBroughtText(1), QStringLiteral("1 customer brought"));
  EXPECT_EQ(customersBroughtText(2), QStringLiteral("2 customers brought"));
  // A balance other than zero takes the line, even a negative one with a phone at hand. The phone
  // shows only at zero, and the "no balance" text only when the phone is empty too.
  EXPECT_EQ(agentCustomerSubtitle(0, QString()), QStringLiteral("No pending balance"));
  EXPECT_EQ(agentCustomerSubtitle(0, QStringLiteral("0301")), QStringLiteral("Phone: 0301"));
  EXPECT_EQ(agentCustomerSubtitle(-3, QStringLiteral("0301")), QStringLiteral("Balance: -3.00"));
}

TEST(QuickSell, LastSoldFirstThenNeverSoldByNameAndTheSaleItMakes) {
  const DateTime day = DateTime::local(2026, 6, 1, 9);
  Sale older = sale("s1", {line(" Oil ", 1)}, 1, day);
  // The times that count are those of the lines, not of the sale, so they are set one by one: Oil
  // at day, then Rice at day + 60 s and Oil again at day + 30 s.
  older.lines[0].dateTime = day;
  Sale newer = sale("s2", {line("rice", 1), line("Oil", 1)}, 2, day);
  newer.customerId = QStringLiteral("OTHER");
  newer.lines[0].dateTime = day.addSeconds(60);
  newer.lines[1].dateTime = day.addSeconds(30);
  Sale removed = sale("s3", {line("Zinc", 1)}, 3, day);
  // This sale is the latest by a day. If deleted sales counted, zinc would move to the front of
  // the order below.
  removed.deleted = true;
  removed.lines[0].dateTime = day.addDays(1);

  // Keys are item names trimmed and in lower case, so " Oil " and "Oil" share the key "oil" and
  // the later of their two times is kept.
  const QHash<QString, DateTime> lastSold = lastSoldByItem({older, newer, removed});
  EXPECT_EQ(lastSold.value("oil"), day.addSeconds(30));
  EXPECT_FALSE(lastSold.contains("zinc"));

  const QList<Item> items{item("zinc", 1),   item("Apple", 1),
                          item("Oil", 1),    item("Rice", 1, 1, QStringLiteral("Grain")),
                          item("Banana", 0), item("Gone", 1, 1, QString(), true)};
  QStringList order;
  for (const Item& i : quickSellProducts(items, lastSold, QString())) order << i.name;
  // Rice (60 s) comes before Oil (30 s); the items never sold follow by name without regard to
  // case, which puts "zinc" after "Banana".
  EXPECT_EQ(order, (QStringList{"Rice", "Oil", "Apple", "Banana", "zinc"}));
  order.clear();
  for (const Item& i : quickSellProducts(items, lastSold, QStringLiteral(" GRAIN "))) {
    order << i.name;
  }
  EXPECT_EQ(order, QStringList{"Rice"}) << "the category matches";
  EXPECT_EQ(quickSellEmptyText(QStringLiteral(" Paint ")),
            QStringLiteral("No products match \"paint\"."));
  EXPECT_EQ(quickSellEmptyText(QString()), QStringLiteral("No products in inventory yet."));

  // One unit at 40 with 10 percent tax gives a tax amount of 4. The registration number is trimmed
  // on the way in.
  const Sale quick = buildQuickSale(item("Rice", 5, 40, QStringLiteral("Grain")),
                                    {QStringLiteral("RETAIL"), QStringLiteral("Retail"), QString(),
                                     day, 77, 10, QStringLiteral(" NTN-1 ")});
  ASSERT_EQ(quick.lines.size(), 1);
  EXPECT_EQ(quick.lines[0].quantity, 1);
  EXPECT_EQ(quick.lines[0].rate, 40);
  EXPECT_FALSE(quick.lines[0].isLoan);
  EXPECT_EQ(quick.lines[0].itemId, QStringLiteral("id-Rice"));
  EXPECT_EQ(quick.receiptNo, 77);
  EXPECT_EQ(quick.taxPercentage, 10);
  EXPECT_DOUBLE_EQ(quick.taxAmount, 4);
  EXPECT_EQ(quick.taxRegistrationNumber, QStringLiteral("NTN-1"));
  // At a tax of 0 percent the registration number is left out of the sale, though one was passed.
  EXPECT_EQ(buildQuickSale(item("Rice", 5, 40), {"RETAIL", "Retail", "", day, 78, 0, "NTN-1"})
                .taxRegistrationNumber,
            QString());
}

TEST(SaleReceiptContent, ColumnsCellsTotalsAndFlags) {
  ScopedTimeZone zone("UTC");
  Sale stored = sale("s", {line("Rice", 2, 100, false, 10), line("  ", 1, 5), line("Oil", 3, 3)},
                     12, DateTime::local(2026, 7, 8));
  stored.customerName = QStringLiteral("City Hardware");
  stored.lines[2].deleted = true;
  // The fields are filled by position, so a field inserted into the middle of SaleReceiptInput
  // shifts the values after it. The date is a day later than the sale's to show which of the two
  // is printed.
  SaleReceiptInput input{stored,
                         0,
                         QStringLiteral("  "),
                         std::nullopt,
                         DateTime::local(2026, 7, 9),
                         QStringLiteral("NTN-5"),
                         std::nullopt,
                         QStringLiteral("Shop"),
                         false,
                         std::nullopt,
                         std::nullopt};
  SaleReceiptContent taxed = buildSaleReceiptContent(input);
  EXPECT_EQ(taxed.columns.size(), 6);
  EXPECT_EQ(taxed.columnWidths, (QList<double>{0.7, 1.0, 0.6, 0.7, 0.7, 0.8}));
  ASSERT_EQ(taxed.cells.size(), 2) << "the deleted line is not printed";
  // 2 × 100 is 200, 10 percent tax adds 20, and the cell total is 220. With the 5.00 of the
  // unnamed line the receipt comes to 225.00; the deleted Oil line's 9.00 is not in it.
  EXPECT_EQ(taxed.cells[0], (QStringList{"Rice", "Bag", "2.00", "100.00", "20.00", "220.00"}));
  EXPECT_EQ(taxed.cells[1], (QStringList{"New Item", "Bag", "1.00", "5.00", "0.00", "5.00"}));
  EXPECT_EQ(taxed.totalText, QStringLiteral("Total: 225.00"));
  EXPECT_TRUE(taxed.includesTax);
  EXPECT_EQ(taxed.taxRegistrationText, QStringLiteral("Tax Reg: NTN-5"));
  EXPECT_EQ(taxed.dateText, QStringLiteral("Date: 2026-07-09"));
  EXPECT_EQ(taxed.receiptNoText, QStringLiteral("Receipt #: 12"));
  EXPECT_FALSE(taxed.phoneText) << "a blank phone prints no line";
  EXPECT_EQ(taxed.balanceText, QStringLiteral("No balance"));
  EXPECT_FALSE(taxed.creditSale);
  EXPECT_EQ(taxed.heading, QStringLiteral("Sale Receipt"));
  EXPECT_EQ(taxed.closingWords, QStringLiteral("Thank you!"));

  SaleLine credit = line("Salt", 4, 2.5, true);
  // Lines given here replace those of the stored sale: only Salt is printed, although input.sale
  // still holds Rice.
  input.lines = QList<SaleLine>{credit};
  input.isOutPass = true;
  input.driverName = QStringLiteral("Bashir");
  input.balance = 12.345;
  input.phone = QStringLiteral(" 0300 ");
  const SaleReceiptContent outPass = buildSaleReceiptContent(input);
  // Salt carries no tax, so the tax column goes and the five others get widths of their own. The
  // registration number is still in the input but is not printed.
  EXPECT_EQ(outPass.columns, (QStringList{"Item", "Category", "Qty", "Rate", "Total"}));
  EXPECT_EQ(outPass.columnWidths, (QList<double>{1.0, 1.2, 0.7, 0.8, 0.9}));
  EXPECT_EQ(outPass.cells, (QList<QStringList>{{"Salt", "Bag", "4.00", "2.50", "10.00"}}));
  EXPECT_FALSE(outPass.includesTax);
  EXPECT_FALSE(outPass.taxRegistrationText) << "no tax, no registration line";
  EXPECT_TRUE(outPass.creditSale);
  EXPECT_EQ(outPass.heading, QStringLiteral("Out Pass"));
  EXPECT_EQ(outPass.driverText, QStringLiteral("Driver: Bashir"));
  EXPECT_EQ(outPass.vehicleText, QStringLiteral("Vehicle: N/A"));
  EXPECT_EQ(outPass.phoneText, QStringLiteral("Phone: 0300"));
  EXPECT_EQ(outPass.balanceText, QStringLiteral("12.35"));
  EXPECT_TRUE(outPass.balanceOwes);
  EXPECT_EQ(outPass.closingWords, QStringLiteral("Goods Dispatched"));

  // The base name has no extension, and the customer's name keeps its space.
  EXPECT_EQ(saleReceiptBaseName(true, 12, QStringLiteral("City Hardware")),
            QStringLiteral("sale_outpass_12_City Hardware"));
  EXPECT_EQ(saleReceiptBaseName(false, 3, QStringLiteral("Ali")),
            QStringLiteral("sale_receipt_3_Ali"));
}

TEST(DatePickerRange, LastYearToNextYearWidenedToTakeTheCurrentDate) {
  const QDate today(2026, 12, 14);
  // With today in 2026 the usual range is 1 January 2025 to 1 January 2027. A current date outside
  // it moves only the end it passes: 2020 pulls the first day back, 2029 pushes the last day on.
  const std::tuple<QDate, QDate, QDate> cases[] = {
      {QDate(2026, 5, 1), QDate(2025, 1, 1), QDate(2027, 1, 1)},
      {QDate(2020, 5, 1), QDate(2020, 5, 1), QDate(2027, 1, 1)},
      {QDate(2029, 2, 3), QDate(2025, 1, 1), QDate(2029, 2, 3)},
  };
  for (const auto& [current, first, last] : cases) {
    const DatePickerRange range = datePickerRange(today, current);
    EXPECT_EQ(range.first, first) << current.toString().toStdString();
    EXPECT_EQ(range.last, last) << current.toString().toStdString();
  }
}

}  // namespace
