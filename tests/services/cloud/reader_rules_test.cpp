// How the business row readers treat missing, null, mistyped and odd values.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>

#include "backend/support/log_capture.h"
#include "services/cloud/cloud_row_columns.h"
#include "services/cloud/cloud_service.h"

namespace {

using C = CloudService;

// Reads without raising although it has no dates, lines or payments. The cases alter one or two
// values of it, so a failure points at what was altered.
QJsonObject minimalSale() {
  return {{"sale_id", "S1"}, {"owner_uid", "O1"}, {"pending_balance", 0}};
}
// paid_amount has to be there even when it is zero; a failure case below removes it and expects an
// error.
QJsonObject minimalPurchase() {
  return {{"purchase_id", "P1"}, {"owner_uid", "O1"}, {"paid_amount", 0}};
}
// Carries no line_id, which is what makes the reader derive a key for it in the embedded row test.
QJsonObject minimalPurchaseLine() { return {{"quantity", 1}, {"price", 2}, {"paid_amount", 0}}; }
// Both dates are given because a party, unlike a sale, does not fall back to the oldest time when
// created_at is null.
QJsonObject minimalParty() {
  return {{"party_id", "PA1"},
          {"owner_uid", "O1"},
          {"name", "P"},
          {"created_at", "2024-01-01T00:00:00Z"},
          {"updated_at", "2024-01-01T00:00:00Z"}};
}
// Has no type, so the payment type cases can put in their own, null and empty text included.
QJsonObject minimalPayment() { return {{"payment_id", "PY1"}, {"owner_uid", "O1"}, {"amount", 1}}; }
QJsonObject minimalItem() {
  return {{"item_id", "I1"}, {"owner_uid", "O1"}, {"name", "Bolt"}, {"quantity", 1}, {"price", 2}};
}

// Takes the row by value, so the caller's object is not changed. An undefined value removes the
// key, while a JSON null is stored under it; the cases can thus tell a missing column from a null
// one.
QJsonObject with(QJsonObject row, const QString& key, const QJsonValue& value) {
  if (value.isUndefined()) {
    row.remove(key);
  } else {
    row.insert(key, value);
  }
  return row;
}

// A case either reads and passes its check, or must raise CloudRowError.
struct ReaderCase {
  // Printed when a case fails, as all the cases run inside one test.
  const char* name;
  // Holds its own expectations, which report by themselves; the calling test only looks at whether
  // an exception came out.
  std::function<void()> readAndCheck;
  // Left out by the cases that must read, and given as true by those that must fail.
  bool raises = false;
};

// Asks with() to remove the key; a default QJsonValue() would be null and leave the key in the
// row.
const QJsonValue kMissing = QJsonValue(QJsonValue::Undefined);

QList<ReaderCase> readerCases() {
  // Captured by value in the cases below, because they run after this function has returned.
  const DateTime oldest = cloudRowOldestTime();
  return {
      // defaults the rows give
      {"sale payment method null reads as Cash",
       [] {
         // The payment has an amount but no method, so an absent method is treated like a null
         // one. The default here is "Cash" with a capital, unlike the "cash" of a customer payment
         // entry.
         const Sale sale = C::_saleFromMap(
             with(minimalSale(), "payments", QJsonArray{QJsonObject{{"amount", 5}}}));
         EXPECT_EQ(sale.payments.value(0).method, "Cash");
       }},
      {"customer payment entry method null reads as cash",
       [] {
         EXPECT_EQ(C::_cpeFromMap({{"payment_id", "E"}, {"owner_uid", "O"}, {"amount", 1}}).method,
                   "cash");
       }},
      {"add_to_inventory null takes synced_to_inventory",
       [] {
         // Neither line has add_to_inventory: the first takes true from synced_to_inventory, and
         // the second, with both absent, ends as false.
         const QJsonObject line = with(minimalPurchaseLine(), "synced_to_inventory", true);
         EXPECT_TRUE(C::_purchaseLineFromMap(line, "P1", 0).addToInventory);
         EXPECT_FALSE(C::_purchaseLineFromMap(minimalPurchaseLine(), "P1", 0).addToInventory);
       }},
      {"expense_value null stays none",
       [] {
         const ExpenseLine line =
             C::_expenseLineFromMap({{"name", "x"}, {"expense_value", QJsonValue()}});
         // No value has to stay apart from zero, and it must be written back as null so that a
         // read and a write do not turn it into a number.
         EXPECT_FALSE(line.expenseValue.has_value());
         EXPECT_TRUE(C::_expenseLineToMap(line).value("expense_value").isNull());
       }},
      {"missing lists read as empty, null deleted as false, null dates as the oldest time",
       [oldest] {
         // lines is null here while payments is absent altogether, so both ways of having no list
         // are covered.
         const Sale sale = C::_saleFromMap(with(minimalSale(), "lines", QJsonValue()));
         EXPECT_TRUE(sale.lines.isEmpty());
         EXPECT_TRUE(sale.payments.isEmpty());
         EXPECT_FALSE(sale.deleted);
         EXPECT_EQ(sale.date, oldest);
         EXPECT_EQ(sale.updatedAt, oldest);
         // Unlike date and updatedAt, a missing deletion time stays empty, so the row does not
         // look deleted.
         EXPECT_FALSE(sale.deletedAt.has_value());
       }},
      {"a rejected deleted_at gives the oldest time, a rejected pending_at none",
       [oldest] {
         // Both texts are unreadable as dates, but the results differ: deleted_at still ends up
         // with a value, whereas pending_at is dropped.
         QJsonObject row = with(minimalSale(), "deleted_at", "not a date");
         row.insert("pending_at", "never");
         const Sale sale = C::_saleFromMap(row);
         EXPECT_EQ(sale.deletedAt, oldest);
         EXPECT_FALSE(sale.pendingAt.has_value());
       }},
      {"party balance takes party_name only when party_id is null",
       [] {
         EXPECT_EQ(C::_partyBalanceEntryFromMap({{"party_name", "PA7"}}).partyId, "PA7");
         EXPECT_EQ(
             C::_partyBalanceEntryFromMap({{"party_id", "PA1"}, {"party_name", "PA7"}}).partyId,
             "PA1");
         // The owner passed as the second argument replaces the "X" of the entry, and the party id
         // is written under party_name as well.
         const QJsonObject row =
             C::_partyBalanceEntryToMap({.ownerUid = "X", .partyId = "PA1"}, "O9");
         EXPECT_EQ(row.value("owner_uid"), "O9");
         EXPECT_EQ(row.value("party_name"), "PA1");
       }},
      {"stock enumerations default when missing",
       [] {
         // Only a missing name falls back to a default; a name that is present but unknown raises,
         // as the failure cases show.
         const StockMovement m = C::_stockMovementFromMap({{"movement_id", "M"}});
         EXPECT_EQ(m.type, StockMovementType::stockIn);
         EXPECT_EQ(m.sourceType, StockMovementSourceType::system);
         EXPECT_EQ(C::_stockBatchFromMap({{"batch_id", "B"}}).sourceType,
                   StockSourceType::purchase);
       }},
      {"a movement quantity is a magnitude both ways",
       [] {
         // The sign is dropped on reading and again on writing, so -5 becomes 5 in either
         // direction.
         EXPECT_EQ(C::_stockMovementFromMap({{"movement_id", "M"}, {"quantity", -5}}).quantity, 5);
         EXPECT_EQ(C::_stockMovementToMap({.movementId = "M", .quantity = -5}).value("quantity"),
                   5);
       }},
      {"an edit history row writes its edit time thrice and reads only edited_at",
       [] {
         const QJsonObject row = C::_itemEditHistoryToMap(
             {.editId = "E", .itemId = "I", .editedAt = DateTime::utc(2024, 5, 6)});
         EXPECT_EQ(row.value("created_at"), row.value("edited_at"));
         EXPECT_EQ(row.value("updated_at"), row.value("edited_at"));
         // Alters created_at alone and sends the row through a read and a write. The result equals
         // the untouched row, which shows that the changed value was ignored and written anew from
         // edited_at.
         QJsonObject changed = row;
         changed.insert("created_at", "2001-01-01T00:00:00Z");
         EXPECT_EQ(C::_itemEditHistoryToMap(C::_itemEditHistoryFromMap(changed)), row);
       }},
      // payment types
      {"payment types match bank and cheque in any case with blanks",
       [] {
         // Covers capitals, surrounding blanks, null and empty text; the last two read as cash,
         // like "cash" itself.
         const QList<QPair<QJsonValue, PaymentType>> types = {{"bank", PaymentType::bank},
                                                              {"Bank", PaymentType::bank},
                                                              {" cheque ", PaymentType::cheque},
                                                              {"CHEQUE", PaymentType::cheque},
                                                              {"cash", PaymentType::cash},
                                                              {QJsonValue(), PaymentType::cash},
                                                              {"", PaymentType::cash}};
         for (const auto& [text, type] : types) {
           EXPECT_EQ(C::_paymentFromMap(with(minimalPayment(), "type", text)).type, type)
               << text.toString().toStdString();
         }
       }},
      {"another payment type reads as cash with a log line",
       [] {
         // Must exist before the read, since the line it looks for is logged during that call.
         LogCapture log;
         EXPECT_EQ(C::_paymentFromMap(with(minimalPayment(), "type", "wire")).type,
                   PaymentType::cash);
         EXPECT_TRUE(log.captured().join('\n').contains("wire"));
       }},
      // numbers
      {"fractions are cut toward zero where an integer is expected",
       [] {
         // 41.9 becomes 41 and 2.7 becomes 2; the negative -3.5 tells cutting from rounding down,
         // as it gives -3 and not -4.
         QJsonObject row = with(minimalSale(), "receipt_no", 41.9);
         row.insert("review_status", 2.7);
         const Sale sale = C::_saleFromMap(row);
         EXPECT_EQ(sale.receiptNo, 41);
         EXPECT_EQ(sale.reviewStatus, 2);
         EXPECT_EQ(C::_saleFromMap(with(minimalSale(), "receipt_no", -3.5)).receiptNo, -3);
       }},
      // failures
      {"sale pending_balance null",
       [] { C::_saleFromMap(with(minimalSale(), "pending_balance", QJsonValue())); }, true},
      {"sale line quantity missing",
       [] {
         // The bad value sits in an embedded line, so the error has to come out through the reader
         // of the whole sale.
         C::_saleFromMap(with(minimalSale(), "lines", QJsonArray{QJsonObject{{"rate", 1}}}));
       },
       true},
      {"sale payment amount missing",
       [] { C::_saleFromMap(with(minimalSale(), "payments", QJsonArray{QJsonObject{}})); }, true},
      {"purchase line price null",
       [] {
         // The price is present but null, and the purchase around it is otherwise complete; one
         // bad line makes the whole purchase fail.
         C::_purchaseFromMap(with(minimalPurchase(), "lines",
                                  QJsonArray{with(minimalPurchaseLine(), "price", QJsonValue())}));
       },
       true},
      {"purchase paid_amount missing",
       [] { C::_purchaseFromMap(with(minimalPurchase(), "paid_amount", kMissing)); }, true},
      {"factory expense owner null",
       [] {
         C::_factoryExpenseFromMap({{"factory_expense_id", "F"}, {"owner_uid", QJsonValue()}});
       },
       true},
      {"customer name null",
       [] {
         // The name is absent here, which the reader treats like the null in the case's title.
         C::_customerFromMap({{"customer_id", "C"}, {"owner_uid", "O"}});
       },
       true},
      {"party created_at null",
       [] { C::_partyFromMap(with(minimalParty(), "created_at", QJsonValue())); }, true},
      {"payment amount as text", [] { C::_paymentFromMap(with(minimalPayment(), "amount", "5")); },
       true},
      {"item price null", [] { C::_itemFromMap(with(minimalItem(), "price", QJsonValue())); },
       true},
      {"edit history item_id missing",
       [] {
         C::_itemEditHistoryFromMap({{"edit_id", "E"}});
       },
       true},
      {"stock batch id missing",
       [] {
         C::_stockBatchFromMap({{"product_name", "x"}});
       },
       true},
      {"text where a number belongs",
       [] { C::_saleFromMap(with(minimalSale(), "tax_amount", "7")); }, true},
      {"a number where text belongs", [] { C::_saleFromMap(with(minimalSale(), "phone", 300)); },
       true},
      {"a boolean as a number", [] { C::_saleFromMap(with(minimalSale(), "deleted", 1)); }, true},
      {"an embedded element that is not a map",
       [] { C::_itemFromMap(with(minimalItem(), "price_history", QJsonArray{"x"})); }, true},
      {"an embedded list that is a map",
       [] { C::_saleFromMap(with(minimalSale(), "lines", QJsonObject{})); }, true},
      {"an unknown movement type name",
       [] {
         // Names are matched with their case, so "StockIn" is unknown and raises rather than
         // becoming the stockIn default of a missing type.
         C::_stockMovementFromMap({{"movement_id", "M"}, {"movement_type", "StockIn"}});
       },
       true},
      {"an unknown batch source name",
       [] {
         C::_stockBatchFromMap({{"batch_id", "B"}, {"source_type", "manual"}});
       },
       true},
      {"pending_at that is not text", [] { C::_saleFromMap(with(minimalSale(), "pending_at", 5)); },
       true},
  };
}

}  // namespace

TEST(CloudRowReaders, ApplyTheDefaultsAndRaiseOnBadValues) {
  for (const ReaderCase& c : readerCases()) {
    if (c.raises) {
      // Expects CloudRowError itself; an exception of another type fails the case too.
      EXPECT_THROW(c.readAndCheck(), CloudRowError) << c.name;
    } else {
      EXPECT_NO_THROW(c.readAndCheck()) << c.name;
    }
  }
}

TEST(CloudRowReaders, EmbeddedRowsWithoutKeysGetTheSameKeyOnEveryRead) {
  // The two lines are identical and have no id, so only their position can tell them apart.
  const QJsonObject purchase =
      with(minimalPurchase(), "lines", QJsonArray{minimalPurchaseLine(), minimalPurchaseLine()});
  const Purchase first = C::_purchaseFromMap(purchase);
  const Purchase second = C::_purchaseFromMap(purchase);
  ASSERT_EQ(first.lines.size(), 2);
  EXPECT_EQ(first.lines[0].lineId, second.lines[0].lineId);
  EXPECT_NE(first.lines[0].lineId, first.lines[1].lineId);
  // The key is derived from the table, the list, the parent's id and the index from zero, so it
  // can be worked out again without being stored. If it varied between reads, the same line would
  // look like a new one each time.
  EXPECT_EQ(first.lines[0].lineId, CloudRowColumns::embeddedKey("purchases", "lines", "P1", 0));
  // Only the purchase id changes, so the same line at index 0 must get another key.
  const Purchase other = C::_purchaseFromMap(with(purchase, "purchase_id", "P2"));
  EXPECT_NE(other.lines[0].lineId, first.lines[0].lineId);
  // An empty line id is no key either.
  const Purchase blank = C::_purchaseFromMap(
      with(minimalPurchase(), "lines", QJsonArray{with(minimalPurchaseLine(), "line_id", "")}));
  // The blank id sits at index 0 of purchase P1, so it gets the very key that the line without an
  // id got.
  EXPECT_EQ(blank.lines[0].lineId, first.lines[0].lineId);

  // Looks at the third payment, index 2, so that a key built from a fixed index or from the list
  // alone would be noticed.
  const QJsonObject sale = with(minimalSale(), "payments",
                                QJsonArray{QJsonObject{{"amount", 1}}, QJsonObject{{"amount", 2}},
                                           QJsonObject{{"amount", 3}}});
  const Sale a = C::_saleFromMap(sale);
  const Sale b = C::_saleFromMap(sale);
  EXPECT_EQ(a.payments[2].paymentId, b.payments[2].paymentId);
  EXPECT_EQ(a.payments[2].paymentId, CloudRowColumns::embeddedKey("sales", "payments", "S1", 2));
  EXPECT_NE(a.payments[1].paymentId, a.payments[2].paymentId);
  // A key the row carries is kept.
  EXPECT_EQ(C::_saleFromMap(with(minimalSale(), "payments",
                                 QJsonArray{QJsonObject{{"amount", 1}, {"payment_id", "P7"}}}))
                .payments[0]
                .paymentId,
            "P7");
}

TEST(CloudRowReaders, DateTextsKeepTheirInstant) {
  struct DateCase {
    const char* text;
    std::optional<DateTime> expected;
  };
  // An offset is taken off to reach UTC: 10:20:30 at +05:30 is 04:50:30. A text without an offset
  // is local time, and a date alone is local midnight. A space may stand in place of the T, and
  // unreadable or empty text gives no value instead of raising.
  const QList<DateCase> cases = {
      {"2024-03-01T10:20:30.123456Z", DateTime::utc(2024, 3, 1, 10, 20, 30, 123, 456)},
      {"2024-03-01T10:20:30+05:30", DateTime::utc(2024, 3, 1, 4, 50, 30)},
      {"2024-03-01T10:20:30+00", DateTime::utc(2024, 3, 1, 10, 20, 30)},
      {"2024-03-01T10:20:30", DateTime::local(2024, 3, 1, 10, 20, 30)},
      {"2024-03-01 10:20:30Z", DateTime::utc(2024, 3, 1, 10, 20, 30)},
      {"2024-03-01", DateTime::local(2024, 3, 1)},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const DateCase& c : cases) {
    const QJsonObject row{{"d", c.text}};
    const CloudRowReader reader("Test", row, "id");
    EXPECT_EQ(CloudRowColumns::optionalDate(reader, "d"), c.expected) << c.text;
  }
  const QJsonObject utcRow{{"d", "2024-03-01T10:20:30Z"}};
  // Checks the zone as well as the instant: a text ending in Z must give a time marked as UTC.
  EXPECT_TRUE(CloudRowColumns::optionalDate(CloudRowReader("Test", utcRow, "id"), "d")->isUtc());
}

TEST(CustomerItemPriceDedupe, KeepsOnePricePerOwnerCustomerAndItem) {
  const DateTime t1 = DateTime::utc(2024, 1, 1);
  const DateTime t2 = DateTime::utc(2024, 1, 2);
  // The id is a parameter so that the kept rows can be told apart; it is not part of the key,
  // which is owner, customer and item.
  auto price = [](QString id, QString owner, QString customer, QString item, DateTime at,
                  double value) {
    return CustomerItemPrice{.priceId = id,
                             .ownerUid = owner,
                             .customerKey = customer,
                             .itemId = item,
                             .price = value,
                             .updatedAt = at};
  };
  // For item I1, a at t2 beats b at t1; for I2, c and d tie, so d takes the place of c; e differs
  // from a in its owner alone and stays. That leaves a, d, e.
  const QList<CustomerItemPrice> kept = C::dedupeCustomerItemPrices({
      price("a", "O", "C1", "I1", t2, 1),
      price("b", "O", "C1", "I1", t1, 2),  // older, another id: dropped
      price("c", "O", "C1", "I2", t1, 3),
      price("d", "O", "C1", "I2", t1, 4),   // same time: the later one wins
      price("e", "O2", "C1", "I1", t1, 5),  // another owner is another key
  });
  QStringList ids;
  for (const CustomerItemPrice& p : kept) ids << p.priceId;
  EXPECT_EQ(ids, (QStringList{"a", "d", "e"}));
}
