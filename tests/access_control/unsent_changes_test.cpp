// How kept outbox rows read in the "Changes not sent" list and on the staff login.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "models/sale.h"
#include "services/sync/business_mutation_payloads.h"
#include "services/sync/command_refusal_text.h"
#include "viewmodels/access_notice_texts.h"
#include "viewmodels/unsent_change_rows.h"

TEST(UnsentChangeRows, EachNamesItsRecordSaysWhyInASentenceAndShowsLabelledFields) {
  const BusinessMutationOutbox pending{
      .commandUuid = "u-1",
      .actorUid = "qr_old",
      .commandType = "customer_payment.create",
      .payloadJson = R"({"paymentId":"cp-1","amount":250,"command_uuid":"u-1",)"
                     R"("actor":{"user_id":"qr_old"},"device":{"id":"device_1"}})",
      .status = BusinessMutationStatus::pending,
      .createdAt = DateTime::local(2026, 3, 2, 14, 5)};
  Sale sale{.receiptNo = 4, .date = DateTime::local(2026, 3, 2, 14, 0), .customerName = "Ali"};
  sale.customerId = QStringLiteral("c-1");
  sale.lines = {SaleLine{.itemName = "Rice", .quantity = 20, .rate = 80, .isSaved = true}};
  BusinessMutationOutbox refused = pending;
  refused.commandUuid = "u-2";
  refused.commandType = "sale.save";
  refused.payloadJson =
      QString::fromUtf8(QJsonDocument(BusinessMutationPayloads::saleSave(sale, "create")).toJson());
  refused.status = BusinessMutationStatus::conflicted;
  refused.errorMessage = "insufficient_stock";
  refused.lastAttemptAt = DateTime::local(2026, 3, 2, 14, 6);

  const QList<UnsentChangeRow> rows = UnsentChangeRows::build({pending, refused});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].commandUuid, "u-1");
  EXPECT_EQ(rows[0].title, "Customer payment · 250.00");
  EXPECT_EQ(rows[0].detail, "Made 2 Mar 2026, 2:05 pm");
  EXPECT_EQ(rows[0].reason,
            "Not sent: the sign-in that made it ended before it reached the shop's records.");
  EXPECT_EQ(rows[0].content(), "Change: Customer payment\nAmount: 250.00");
  for (const char* hidden : {"command_uuid", "actor", "device_1", "qr_old", "{"}) {
    EXPECT_FALSE(rows[0].content().contains(hidden)) << hidden;
  }

  // A sale reads as its card does, with why the cloud refused it and its lines as fields.
  EXPECT_EQ(rows[1].title, "Sale #4 · Rice × 20 · 1,600.00");
  EXPECT_EQ(rows[1].reason, commandRefusalText("sale.save", "insufficient_stock"));
  const QString content = rows[1].content();
  for (const char* shown : {"Change: New sale", "Customer: Ali", "Rice: 20 × 80.00 = 1,600.00",
                            "Total: 1,600.00", "Paid by: Cash"}) {
    EXPECT_TRUE(content.contains(QString::fromUtf8(shown))) << shown << "\n"
                                                            << content.toStdString();
  }
  for (const char* hidden : {"client_sale_id", "operation", "\"", "schema_version"}) {
    EXPECT_FALSE(content.contains(hidden)) << hidden;
  }
  EXPECT_EQ(UnsentChangeRows::titleOf("party.review_delete"), "Party (review delete)");
}

namespace {

// What the device holds of the records the table's changes name: two items (Flour's price was
// edited twice, the later edit at the change's time), a customer payment and a purchase.
UnsentChangeRecords heldRecords() {
  UnsentChangeRecords records;
  records.items.insert(
      "i-1",
      Item{.itemId = "i-1", .name = "Sugar", .category = "Grocery", .quantity = 10, .price = 120});
  records.items.insert("i-2", Item{.itemId = "i-2", .name = "Flour", .quantity = 20, .price = 60});
  records.itemEdits = {ItemEditHistory{.itemId = "i-2",
                                       .previousQuantity = 20,
                                       .newQuantity = 20,
                                       .previousPrice = 40,
                                       .newPrice = 50,
                                       .editedAt = DateTime::local(2026, 3, 1, 9)},
                       ItemEditHistory{.itemId = "i-2",
                                       .previousQuantity = 20,
                                       .newQuantity = 20,
                                       .previousPrice = 50,
                                       .newPrice = 60,
                                       .editedAt = DateTime::local(2026, 3, 2, 14, 5)}};
  records.customerPayments.insert(
      "cp-1", CustomerPayment{.customerName = "Ali", .amount = 250, .paymentId = "cp-1"});
  Purchase purchase{.purchaseId = "pu-1", .receiptNo = 7, .partyName = "Karachi Traders"};
  purchase.lines = {
      PurchaseLine(
          {.lineId = "l-1", .product = "Bolt", .quantity = 20, .price = 5, .paidAmount = 100}),
      PurchaseLine({.lineId = "l-2", .product = "Nut", .quantity = 4, .price = 3})};
  records.purchases.insert("pu-1", purchase);
  return records;
}

}  // namespace

// Every kind reads by its record's name, as its list names it, else by what it does, and shows
// the fields its form asks for under the form's labels, only those given and never a record key.
// A change that names only its record reads from what the device holds of it. Discarding one
// takes what its title names off the device; a purchase row's stock takes only its units.
TEST(UnsentChangeRows, EveryKindIsNamedAndLabelledAsOnItsScreen) {
  const struct {
    const char* type;
    const char* payload;
    QString title;
    QString content;
    // What the discard question names, when not the title.
    const char* discarded = nullptr;
  } cases[] = {
      {"customer.create", R"({"name":"Ali Khan","phone":"0300 1234567","agentName":null})",
       "Ali Khan", "Change: New customer\nCustomer Name: Ali Khan\nPhone Number: 0300 1234567"},
      {"customer.create", R"({"name":"Bilal","phone":"","agentName":"Rashid"})", "Bilal",
       "Change: New customer\nCustomer Name: Bilal\nAgent: Rashid"},
      {"customer.retail.create", R"({"name":"Walk-in Zara","phone":"0311"})", "Walk-in Zara",
       "Change: New retail customer\nCustomer Name: Walk-in Zara\nPhone Number: 0311"},
      {"customer.update", R"({"customerId":"c-9","name":"Ali K.","phone":"0300","agentName":null})",
       "Ali K.", "Change: Edit of a customer\nCustomer Name: Ali K.\nPhone Number: 0300"},
      {"party.create", R"({"partyId":"p-1","note":"","phone":null,"name":"Karachi Traders"})",
       "Karachi Traders", "Change: New party\nParty Name: Karachi Traders"},
      {"party.update", R"({"partyId":"p-1","name":"Karachi Traders 2","phone":"021"})",
       "Karachi Traders 2",
       "Change: Edit of a party\nParty Name: Karachi Traders 2\nPhone Number: 021"},
      {"party.review", R"({"action":"pendingDelete","partyId":"p-1"})", "Review of a party",
       "Change: Review of a party\nRequest: Delete request"},
      {"purchase.save", R"({"purchaseId":"pu-1","partyId":"p-1","lineCount":2})",
       "Purchase #7 · Karachi Traders · Bolt × 20, Nut × 4",
       "Change: Purchase\nParty: Karachi Traders\nReceipt #: 7\n"
       "Product: Bolt · Qty 20 · Rate 5.00 · Pay 100.00\n"
       "Product: Nut · Qty 4 · Rate 3.00 · Pay 0.00"},
      // A row added to a purchase the shop holds: only that row is unsent.
      {"purchase.save", R"({"purchaseId":"pu-1","partyId":"p-1","lineCount":2,"lineIds":["l-2"]})",
       "Purchase #7 · Karachi Traders · Nut × 4",
       "Change: Purchase\nParty: Karachi Traders\nReceipt #: 7\n"
       "Product: Nut · Qty 4 · Rate 3.00 · Pay 0.00"},
      // A purchase the device no longer holds says what its change knows.
      {"purchase.save", R"({"purchaseId":"pu-9","partyId":"p-1","lineCount":2})", "Purchase",
       "Change: Purchase\nRows: 2"},
      {"purchase.inventory.apply_line",
       R"({"purchaseId":"pu-1","lineId":"l-1","name":"Bolt","quantity":20,"price":5,)"
       R"("salePrice":null})",
       "Bolt", "Change: Stock from a purchase\nProduct: Bolt\nQty: 20\nRate: 5.00\nPay: 100.00",
       "20 units of Bolt"},
      {"payment.save", R"({"paymentId":"pa-1","partyId":"p-1","amount":1500})",
       "Payment to a party · 1,500.00", "Change: Payment to a party\nAmount: 1,500.00"},
      {"inventory.item.create", R"({"itemId":"i-1","name":"Sugar"})", "Sugar",
       "Change: New item\nItem Name: Sugar\nCategory: Grocery\nQuantity: 10\nPrice: 120.00"},
      {"inventory.item.create", R"({"itemId":"i-9","name":"Salt"})", "Salt",
       "Change: New item\nItem Name: Salt"},
      {"inventory.item.update", R"({"itemId":"i-2","name":"Flour"})", "Flour · Price 50.00 → 60.00",
       "Change: Edit of an item\nItem Name: Flour\nPrice: 50.00 → 60.00"},
      {"customer_payment.create", R"({"paymentId":"cp-1","customerId":"c-1","amount":250})",
       "Customer payment · Ali · 250.00",
       "Change: Customer payment\nCustomer: Ali\nAmount: 250.00\nMethod: Cash"},
      {"customer.delete", R"({"customerId":"c-9","forceCascade":false})", "Deletion of a customer",
       "Change: Deletion of a customer"},
      // A kind without labels of its own still hides the record keys.
      {"stock.recount", R"({"itemId":"i-1","counted":4})", "Stock (recount)", "Counted: 4"},
  };
  const UnsentChangeRecords records = heldRecords();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const BusinessMutationOutbox row{.commandUuid = "u-1",
                                     .actorUid = "qr_old",
                                     .commandType = c.type,
                                     .payloadJson = c.payload,
                                     .createdAt = DateTime::local(2026, 3, 2, 14, 5)};
    const QList<UnsentChangeRow> rows = UnsentChangeRows::build({row}, records);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title.toStdString(), c.title.toStdString());
    EXPECT_EQ(rows[0].content().toStdString(), c.content.toStdString());
    EXPECT_EQ(rows[0].discarded.toStdString(),
              c.discarded ? std::string(c.discarded) : c.title.toStdString());
  }
}

// Each reason the cloud gives for refusing a sale command reads as a sentence of its own that
// says what to do; only reasons the program cannot explain fall back to the general sentence.
TEST(CommandRefusalText, EachSaleRefusalTheCloudGivesSaysWhatToDo) {
  const QString general = commandRefusalText("sale.save", "a_reason_never_given");
  struct Case {
    const char* command;
    const char* reason;
    const char* says;
  };
  const Case cases[] = {
      {"sale.save", "insufficient_stock", "stock"},
      {"sale.review", "insufficient_stock", "still waits for review"},
      {"sale.save", "too_many_lines", "two or more sales"},
      {"sale.save", "name_too_long", "100 characters"},
      {"sale.save", "review_pending", "decide that one first"},
      {"sale.review", "review_pending", "decide that one first"},
      {"sale.delete", "review_pending", "decide that one first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.reason);
    const QString text = commandRefusalText(c.command, c.reason);
    EXPECT_NE(text, general);
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
  }
  // A reason that belongs to sales says nothing of a sale about another record.
  EXPECT_EQ(commandRefusalText("customer.save", "review_pending"), general);
}

TEST(AccessNoticeTexts, CountsReadAsSentences) {
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(0), "");
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(1), "1 change made on this device was not sent.");
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(3), "3 changes made on this device were not sent.");
  EXPECT_EQ(AccessNoticeTexts::leftByEarlierUsers(0), "");
  EXPECT_TRUE(AccessNoticeTexts::leftByEarlierUsers(2).startsWith("2 changes made on this device"));
}

// The log-out question names what this sign-in did not send and what becomes of it.
TEST(AccessNoticeTexts, TheLogOutQuestionNamesWhatWasNotSent) {
  EXPECT_EQ(AccessNoticeTexts::logOutQuestion({}, true),
            "Log out of your cloud account on this device? Your synced data stays safe in the "
            "cloud.");
  const QString staff = AccessNoticeTexts::logOutQuestion({"Unsent Cust", "Unsent Party"}, true);
  EXPECT_TRUE(
      staff.contains("2 changes made here have not reached the shop yet: Unsent Cust; "
                     "Unsent Party."))
      << staff.toStdString();
  EXPECT_TRUE(staff.contains("no later sign-in sends them")) << staff.toStdString();
  EXPECT_FALSE(staff.contains("safe in the cloud"));
  const QString owner = AccessNoticeTexts::logOutQuestion({"Unsent Cust"}, false);
  EXPECT_TRUE(owner.contains("1 change made here has not reached the shop yet: Unsent Cust."));
  EXPECT_TRUE(owner.contains("it stays on this device and is sent when you sign in here again"))
      << owner.toStdString();
  // One change is "it", several "they", for staff and owner alike.
  const QString one = AccessNoticeTexts::logOutQuestion({"Unsent Cust"}, true);
  EXPECT_TRUE(one.contains("it stays on this device only: no later sign-in sends it."))
      << one.toStdString();
  EXPECT_TRUE(one.contains("lists it under \"Changes not sent\", where it can be discarded."))
      << one.toStdString();
  EXPECT_FALSE(one.contains("they")) << one.toStdString();
  EXPECT_TRUE(AccessNoticeTexts::logOutQuestion({"A", "B"}, false).contains("they stay"));
}
