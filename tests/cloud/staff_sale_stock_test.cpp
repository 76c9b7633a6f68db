// A staff sale's stock as the cloud takes it, checked in what the database holds: the product
// the device meant (its name trimmed and lower-cased, in any script), stock moved only by a sale,
// a review decision or an adjustment that moves something, with a movement for every change,
// the cloud's own review snapshot and audit stamps, and nothing of it left after a reset.
#include <gtest/gtest.h>

#include <QUrl>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

class CloudStock : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = Backend::newOwner("stock");
    staff = Backend::newStaffWithRights(owner, "Cashier",
                                        {"sales.create", "sales.update", "sales.delete"});
    ASSERT_FALSE(staff.sessionToken.isEmpty());
    const QJsonObject slot = Backend::rpc("claim_device_slot", {{"p_owner_uid", staff.ownerUid},
                                                                {"p_user_id", staff.userId},
                                                                {"p_qr_token", staff.sessionToken},
                                                                {"p_device_id", kTill},
                                                                {"p_device_name", "Till"},
                                                                {"p_platform", "linux"}})
                                 .toObject();
    ASSERT_TRUE(slot.value("ok").toBool()) << QJsonDocument(slot).toJson().constData();
  }

  QJsonObject ownerPush(const QString& table, const QJsonArray& rows) {
    return Backend::rpc("push_owner_delta",
                        {{"p_owner_uid", owner.uid}, {"p_changes", QJsonObject{{table, rows}}}},
                        owner.accessToken)
        .toObject();
  }

  // A product the owner bought: its batch (older first by `ageSeconds`) and, once, its item.
  QString buy(const QString& name, double quantity, int ageSeconds, bool withItem = true) {
    const QString batchId = uniqueId("batch");
    const QJsonObject pushed =
        ownerPush("stock_batches", {QJsonObject{{"batch_id", batchId},
                                                {"owner_uid", owner.uid},
                                                {"product_name", name},
                                                {"category", "General"},
                                                {"total_quantity", quantity},
                                                {"remaining_quantity", quantity},
                                                {"cost_price", 10},
                                                {"source_type", "purchase"},
                                                {"source_id", uniqueId("p")},
                                                {"created_at", nowIso(-ageSeconds)},
                                                {"updated_at", nowIso(-ageSeconds)},
                                                {"deleted", false}}});
    EXPECT_TRUE(pushed.value("ok").toBool()) << QJsonDocument(pushed).toJson().constData();
    if (withItem) {
      const QString itemId = uniqueId("item");
      items.insert(name, itemId);
      EXPECT_TRUE(ownerPush("items", {QJsonObject{{"item_id", itemId},
                                                  {"owner_uid", owner.uid},
                                                  {"name", name},
                                                  {"category", "General"},
                                                  {"quantity", quantity},
                                                  {"price", 20},
                                                  {"created_at", nowIso(-ageSeconds)},
                                                  {"updated_at", nowIso(-ageSeconds)},
                                                  {"deleted", false}}})
                      .value("ok")
                      .toBool());
    }
    return batchId;
  }

  QJsonObject commandArgs(const QString& kind, QJsonObject payload, bool asStaff) {
    if (asStaff) payload.insert("qr_token", staff.sessionToken);
    payload.insert("device", QJsonObject{{"id", asStaff ? "forged-id" : "owner-pc"},
                                         {"name", asStaff ? "Till 7" : "Office"}});
    return {{"p_uuid", uniqueId("cmd")},
            {"p_owner", owner.uid},
            {"p_actor_user_id", asStaff ? staff.userId : owner.uid},
            {"p_kind", kind},
            {"p_payload", payload},
            {"p_base_revision", QJsonObject{}}};
  }
  QJsonObject command(const QString& kind, QJsonObject payload, bool asStaff) {
    return Backend::rpc("apply_mutation", commandArgs(kind, payload, asStaff),
                        asStaff ? QString() : owner.accessToken)
        .toObject();
  }

  static QJsonObject line(const QString& name, double quantity, const QString& category = "") {
    return {{"item_name", name}, {"category", category}, {"quantity", quantity},
            {"rate", 20},        {"is_saved", true},     {"date_time", nowIso()}};
  }
  static QJsonObject sale(const QString& saleId, const QJsonArray& lines) {
    return {{"sale_id", saleId},      {"customer_id", "RETAIL"}, {"customer_name", "Walk-in"},
            {"receipt_no", 1},        {"lines", lines},          {"payments", QJsonArray{}},
            {"created_at", nowIso()}, {"updated_at", nowIso()},  {"deleted", false},
            {"stock_applied", false}};
  }
  QJsonObject staffSaves(const QJsonObject& row) {
    return command("sale.save", {{"operation", "create"}, {"sale", row}}, true);
  }
  // A staff edit as the device sends it: the stored row with its changes, filed for review.
  QJsonObject staffEdits(const QString& saleId, const QJsonArray& lines,
                         const QJsonObject& extra = {}) {
    QJsonObject row = sale(saleId, lines);
    row.insert("review_status", 2);
    for (auto it = extra.begin(); it != extra.end(); ++it) row.insert(it.key(), it.value());
    return command("sale.save", {{"operation", "update"}, {"sale", row}}, true);
  }
  QJsonObject review(const QString& saleId, const QString& action, bool asStaff) {
    return command("sale.review", {{"saleId", saleId}, {"action", action}}, asStaff);
  }

  QString sql(const QString& query) { return Backend::adminScalar(query.arg(owner.uid)); }
  std::string text(const QString& query) { return sql(query).toStdString(); }
  double remaining(const QString& batchId) {
    return sql("SELECT remaining_quantity FROM public.stock_batches WHERE owner_uid = '%1' "
               "AND batch_id = '" +
               batchId + "'")
        .toDouble();
  }
  double itemQuantity(const QString& name) {
    return sql("SELECT quantity FROM public.items WHERE owner_uid = '%1' AND item_id = '" +
               items.value(name) + "'")
        .toDouble();
  }
  // The sale's stock-outs less their reversals, per batch: "batch=quantity" in batch order.
  std::string netStockOut(const QString& saleId) {
    return sql("SELECT coalesce(string_agg(b || '=' || q, ',' ORDER BY b), '') FROM ("
               "SELECT m.related_batch_id AS b, sum(CASE WHEN m.movement_type = 'stockOut' "
               "THEN m.quantity ELSE -m.quantity END) AS q FROM public.stock_movements m "
               "WHERE m.owner_uid = '%1' AND m.source_id = '" +
               saleId +
               "' "
               "AND m.movement_type IN ('stockOut', 'reversal') GROUP BY 1) x")
        .toStdString();
  }
  int movementCount() {
    return sql("SELECT count(*) FROM public.stock_movements WHERE owner_uid = '%1'").toInt();
  }
  std::string saleField(const QString& saleId, const QString& expression) {
    return sql("SELECT " + expression +
               " FROM public.sales WHERE owner_uid = '%1' AND sale_id = '" + saleId + "'")
        .toStdString();
  }

  static constexpr char kTill[] = "till-1";
  Owner owner;
  Staff staff;
  QMap<QString, QString> items;
};

// Names that an a-to-z key collapsed or split: each sale takes its own product's batch, and the
// item of that product follows.
TEST_F(CloudStock, ASaleTakesTheBatchOfTheProductItNamesInAnyScript) {
  struct Case {
    const char* product;
    const char* sold;
  };
  const Case cases[] = {
      {"چینی 1kg", "چینی 1kg"},
      {"دال 1kg", "دال 1kg"},
      {"چائے", "چائے"},
      {"Red Bolt-2", "  red bolt-2 "},
      {"red bolt 2", "RED BOLT 2"},
      {"ÄPFEL Grün", "äpfel grün"},
      {"Сахар", "сахар"},
  };
  QMap<QString, QString> batches;
  int age = 7200;
  for (const Case& c : cases)
    batches.insert(QString::fromUtf8(c.product), buy(QString::fromUtf8(c.product), 10, age--));

  for (const Case& c : cases) {
    const QString product = QString::fromUtf8(c.product);
    SCOPED_TRACE(product.toStdString());
    const QString saleId = uniqueId("sale");
    const QJsonObject reply = staffSaves(sale(saleId, {line(QString::fromUtf8(c.sold), 3)}));
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(netStockOut(saleId), (batches.value(product) + "=3").toStdString());
  }
  for (const Case& c : cases) {
    const QString product = QString::fromUtf8(c.product);
    SCOPED_TRACE(product.toStdString());
    EXPECT_EQ(remaining(batches.value(product)), 7);
    EXPECT_EQ(itemQuantity(product), 7);
  }
}

// An overdrawn batch whose product has no other stock: the adjustment that overdrew it moves
// no sale, and adjustments of nothing (or less) are not stored and rewrite nothing.
TEST_F(CloudStock, AnAdjustmentOfNothingMovesAndWritesNothing) {
  const QString batch = buy("Bolt", 10, 3600);
  QStringList sales;
  for (int i = 0; i < 3; ++i) {
    sales << uniqueId("sale");
    ASSERT_TRUE(staffSaves(sale(sales.last(), {line("Bolt", 2)})).value("ok").toBool());
  }
  const auto adjustment = [&](double quantity) {
    return QJsonObject{{"movement_id", uniqueId("adj")}, {"owner_uid", owner.uid},
                       {"product_name", "Bolt"},         {"movement_type", "adjustmentOut"},
                       {"source_type", "manualItem"},    {"source_id", items.value("Bolt")},
                       {"related_batch_id", batch},      {"quantity", quantity},
                       {"created_at", nowIso()},         {"updated_at", nowIso()}};
  };
  ASSERT_TRUE(ownerPush("stock_movements", {adjustment(1000)}).value("ok").toBool());
  EXPECT_EQ(movementCount(), 4) << "three stock-outs and the adjustment, nothing moved";
  const std::string stamps = text(
      "SELECT string_agg(updated_at::text, ',' ORDER BY sale_id) FROM public.sales "
      "WHERE owner_uid = '%1'");

  for (const double quantity : {0.0, 0.0, -5.0}) {
    SCOPED_TRACE(quantity);
    ownerPush("stock_movements", {adjustment(quantity)});
  }
  EXPECT_EQ(movementCount(), 4);
  EXPECT_EQ(text("SELECT count(*) FROM public.stock_movements WHERE owner_uid = '%1' "
                 "AND movement_type = 'adjustmentOut' AND quantity <= 0"),
            "0");
  EXPECT_EQ(text("SELECT string_agg(updated_at::text, ',' ORDER BY sale_id) FROM public.sales "
                 "WHERE owner_uid = '%1'"),
            stamps);
  for (const QString& saleId : sales) EXPECT_EQ(netStockOut(saleId), (batch + "=2").toStdString());
  EXPECT_EQ(remaining(batch), 0);
}

// A sale whose edit waits for review takes no delete request: its stock stays held by the lines
// before the edit, and the owner's revert brings the sale back as it was sold.
TEST_F(CloudStock, ADeleteRequestOnASaleWaitingForAnEditIsRefused) {
  const QString batch = buy("Rice", 10, 3600);
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaves(sale(saleId, {line("Rice", 5)})).value("ok").toBool());
  ASSERT_TRUE(staffEdits(saleId, {line("Rice", 1)}).value("ok").toBool());
  ASSERT_EQ(remaining(batch), 5);

  const QJsonObject byReview = review(saleId, "pendingDelete", true);
  EXPECT_FALSE(byReview.value("ok").toBool());
  EXPECT_EQ(byReview.value("reason").toString().toStdString(), "review_pending");
  QJsonObject deleted = sale(saleId, {line("Rice", 1)});
  deleted.insert("deleted", true);
  const QJsonObject bySave =
      command("sale.save", {{"operation", "delete"}, {"sale", deleted}}, true);
  EXPECT_EQ(bySave.value("reason").toString().toStdString(), "review_pending");
  const QJsonObject byDelete = command("sale.delete", {{"saleId", saleId}}, true);
  EXPECT_EQ(byDelete.value("reason").toString().toStdString(), "review_pending");

  EXPECT_EQ(remaining(batch), 5);
  EXPECT_EQ(itemQuantity("Rice"), 5);
  EXPECT_EQ(saleField(saleId, "review_status"), "2");

  ASSERT_TRUE(review(saleId, "revert", false).value("ok").toBool());
  EXPECT_EQ(saleField(saleId, "review_status"), "0");
  EXPECT_EQ(saleField(saleId, "lines -> 0 ->> 'quantity'"), "5");
  EXPECT_EQ(remaining(batch), 5);
  EXPECT_EQ(netStockOut(saleId), (batch + "=5").toStdString());
}

// The owner's delete ends the review request it overtakes, whether the command comes alone or
// after the owner's device pushed the deleted row: a revert from another owner device that still
// shows the request finds nothing to decide. The sale stays deleted with its payment, its stock
// stays given back, and no live allocation names a reversed stock-out.
TEST_F(CloudStock, ARevertAfterTheOwnersDeleteLeavesTheSaleDeleted) {
  for (const bool pushedFirst : {false, true}) {
    SCOPED_TRACE(pushedFirst ? "row push, then the command" : "the command alone");
    const QString product = pushedFirst ? "Flour" : "Sugar";
    const QString batch = buy(product, 5, 3600);
    const QString saleId = uniqueId("sale");
    QJsonObject sold = sale(saleId, {line(product, 2)});
    sold.insert("payments", QJsonArray{QJsonObject{{"payment_id", uniqueId("pay")},
                                                   {"amount", 40},
                                                   {"deleted", false},
                                                   {"updated_at", nowIso()}}});
    ASSERT_TRUE(staffSaves(sold).value("ok").toBool());
    ASSERT_TRUE(staffEdits(saleId, {line(product, 3)}, {{"payments", sold.value("payments")}})
                    .value("ok")
                    .toBool());
    ASSERT_EQ(saleField(saleId, "review_status"), "2");
    ASSERT_EQ(remaining(batch), 3);

    if (pushedFirst) {
      QJsonObject row =
          QJsonDocument::fromJson(
              QByteArray::fromStdString(saleField(saleId, "to_jsonb(sales) - 'server_changed_at'")))
              .object();
      // The owner's device deletes the sale with its payments.
      QJsonArray payments;
      for (const QJsonValue& payment : row.value("payments").toArray()) {
        QJsonObject deleted = payment.toObject();
        deleted.insert("deleted", true);
        payments.append(deleted);
      }
      row.insert("payments", payments);
      row.insert("deleted", true);
      row.insert("deleted_at", nowIso());
      row.insert("updated_at", nowIso());
      ASSERT_EQ(Backend::upsert(owner, "sales", {row}, "sale_id"), 201);
    }
    ASSERT_TRUE(command("sale.delete", {{"saleId", saleId}}, false).value("ok").toBool());
    EXPECT_EQ(remaining(batch), 5);
    EXPECT_EQ(saleField(saleId, "review_status"), "0") << "the delete ends the request";

    const QJsonObject reverted = review(saleId, "revert", false);
    EXPECT_TRUE(reverted.value("ok").toBool()) << QJsonDocument(reverted).toJson().constData();
    EXPECT_EQ(saleField(saleId, "deleted"), "t");
    EXPECT_EQ(saleField(saleId, "review_status"), "0");
    EXPECT_EQ(saleField(saleId,
                        "(SELECT count(*) FROM jsonb_array_elements(payments) p "
                        "WHERE NOT coalesce((p ->> 'deleted')::boolean, false))"),
              "0");
    EXPECT_EQ(remaining(batch), 5);
    EXPECT_EQ(itemQuantity(product), 5);
    EXPECT_EQ(netStockOut(saleId), (batch + "=0").toStdString());
    EXPECT_EQ(text("SELECT count(*) FROM internal.sale_stock_allocations WHERE owner_uid = '%1' "
                   "AND sale_id = '" +
                   saleId + "'"),
              "0");
  }
}

// An approved edit to 0, or one that drops its line, gives the stock back with a reversal of
// each stock-out, so the ledger nets to what the sale now holds.
TEST_F(CloudStock, AnApprovedEditThatSellsLessReversesItsStockOuts) {
  struct Case {
    const char* product;
    bool keepsLine;
  };
  const Case cases[] = {{"Rice", true}, {"Lentils", false}};
  for (const Case& c : cases) {
    const QString product = QString::fromUtf8(c.product);
    SCOPED_TRACE(c.keepsLine ? "edited to quantity 0" : "line removed");
    const QString batch = buy(product, 10, 3600);
    const QString saleId = uniqueId("sale");
    ASSERT_TRUE(staffSaves(sale(saleId, {line(product, 5)})).value("ok").toBool());
    ASSERT_TRUE(staffEdits(saleId, c.keepsLine ? QJsonArray{line(product, 0)} : QJsonArray{})
                    .value("ok")
                    .toBool());
    const QJsonObject approved = review(saleId, "confirmEdit", false);
    ASSERT_TRUE(approved.value("ok").toBool()) << QJsonDocument(approved).toJson().constData();
    EXPECT_EQ(saleField(saleId, "review_status"), "0");
    EXPECT_EQ(remaining(batch), 10);
    EXPECT_EQ(itemQuantity(product), 10);
    EXPECT_EQ(netStockOut(saleId), (batch + "=0").toStdString());
  }
}

// What a revert brings back is the cloud's own copy of the sale before the first edit, whatever a
// later edit sends as its snapshot.
TEST_F(CloudStock, ASecondStaffEditKeepsTheCloudsSnapshot) {
  const QString batch = buy("Rice", 10, 3600);
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaves(sale(saleId, {line("Rice", 5)})).value("ok").toBool());
  ASSERT_TRUE(staffEdits(saleId, {line("Rice", 4)}).value("ok").toBool());
  const std::string kept = saleField(saleId, "pre_edit_snapshot");
  ASSERT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(kept))
                .object()
                .value("lines")
                .toArray()
                .at(0)
                .toObject()
                .value("quantity")
                .toDouble(),
            5);

  const QJsonObject forged{
      {"sale_id", saleId}, {"customer_name", "Forged"}, {"lines", QJsonArray{line("Rice", 1)}}};
  ASSERT_TRUE(staffEdits(saleId, {line("Rice", 3)},
                         {{"pre_edit_snapshot", QString::fromUtf8(QJsonDocument(forged).toJson(
                                                    QJsonDocument::Compact))}})
                  .value("ok")
                  .toBool());
  EXPECT_EQ(saleField(saleId, "lines -> 0 ->> 'quantity'"), "3");
  EXPECT_EQ(saleField(saleId, "pre_edit_snapshot"), kept);
  EXPECT_EQ(remaining(batch), 5);

  ASSERT_TRUE(review(saleId, "revert", false).value("ok").toBool());
  EXPECT_EQ(saleField(saleId, "customer_name"), "Walk-in");
  EXPECT_EQ(saleField(saleId, "lines -> 0 ->> 'quantity'"), "5");
}

// A tracked batch renamed to another product: both products' items are the sums of their live
// batches.
TEST_F(CloudStock, RenamingATrackedBatchSettlesTheOldAndTheNewProduct) {
  const QString bolt = buy("Bolt", 10, 3600);
  buy("Nut", 4, 3000);
  ASSERT_TRUE(staffSaves(sale(uniqueId("sale"), {line("Bolt", 3)})).value("ok").toBool());
  ASSERT_EQ(itemQuantity("Bolt"), 7);

  ASSERT_TRUE(ownerPush("stock_batches", {QJsonObject{{"batch_id", bolt},
                                                      {"owner_uid", owner.uid},
                                                      {"product_name", "Nut"},
                                                      {"category", "General"},
                                                      {"total_quantity", 10},
                                                      {"remaining_quantity", 7},
                                                      {"cost_price", 10},
                                                      {"created_at", nowIso(-3600)},
                                                      {"updated_at", nowIso()},
                                                      {"deleted", false}}})
                  .value("ok")
                  .toBool());
  EXPECT_EQ(itemQuantity("Bolt"), 0);
  EXPECT_EQ(itemQuantity("Nut"), 11);
}

// A staff request's item text is bounded by what the item form takes, and a movement names the
// stored product, not the text the request sent; a sale has at most 500 lines.
TEST_F(CloudStock, AStaffSaleIsBoundedAndItsMovementsNameTheStoredItem) {
  const QString batch = buy("Rice", 1000, 3600);
  struct Refused {
    const char* name;
    QJsonArray lines;
    const char* reason;
  };
  QJsonArray tooMany;
  for (int i = 0; i < 501; ++i) tooMany.append(line("Rice", 1));
  const Refused refused[] = {
      {"name of 101 characters", {line("Rice" + QString(97, QChar(0x0628)), 1)}, "name_too_long"},
      {"category of 101 characters",
       {line("Rice", 1, QString(101, QLatin1Char('c')))},
       "name_too_long"},
      {"501 lines", tooMany, "too_many_lines"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    const QJsonObject reply = staffSaves(sale(uniqueId("sale"), r.lines));
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("reason").toString().toStdString(), r.reason);
  }
  EXPECT_EQ(movementCount(), 0);
  EXPECT_EQ(remaining(batch), 1000);

  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaves(sale(saleId, {line("  RICE ", 2, "Anything")})).value("ok").toBool());
  EXPECT_EQ(text("SELECT string_agg(product_name || '/' || category, ',') FROM "
                 "public.stock_movements WHERE owner_uid = '%1' AND source_id = '" +
                 saleId + "'"),
            "Rice/General");
  EXPECT_EQ(remaining(batch), 998);
}

// A staff sale carries the staff user and the device its session is bound to, with the name the
// device sent; a review request names that device.
TEST_F(CloudStock, AStaffSaleKeepsItsDeviceStampAndAReviewNamesTheDevice) {
  buy("Rice", 10, 3600);
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaves(sale(saleId, {line("Rice", 1)})).value("ok").toBool());
  EXPECT_EQ(saleField(saleId, "created_by_user_id"), staff.userId.toStdString());
  EXPECT_EQ(saleField(saleId, "created_by_device_id"), kTill);
  EXPECT_EQ(saleField(saleId, "created_by_device_name"), "Till 7");
  EXPECT_EQ(saleField(saleId, "updated_by_device_id"), kTill);

  ASSERT_TRUE(review(saleId, "pendingDelete", true).value("ok").toBool());
  EXPECT_EQ(saleField(saleId, "review_status"), "1");
  EXPECT_EQ(saleField(saleId, "pending_by_device_name"), "Till 7");
  EXPECT_EQ(saleField(saleId, "created_by_device_id"), kTill);
}

// One new sale sent twice at the same moment under two command ids (a device that resent it
// before the first answer came): the sale id is taken by one command at a time, so however the
// two meet, every stock-out of the sale is one its kept allocations name, and the batch lost what
// they say. Repeated, as the two meet differently each time.
TEST_F(CloudStock, ANewSaleSentTwiceAtOnceTakesItsStockOnce) {
  const quint16 port = quint16(QUrl(Backend::url()).port());
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const QString product = "Bolt " + QString::number(round);
    const QString batch = buy(product, 100, 3600);
    const QString saleId = uniqueId("sale");
    const QJsonObject row = sale(saleId, {line(product, 3)});
    std::vector<std::unique_ptr<RawConnection>> tills;
    for (int i = 0; i < 2; ++i) {
      tills.push_back(std::make_unique<RawConnection>(port));
      ASSERT_TRUE(tills.back()->connected());
    }
    QList<QByteArray> requests;
    for (int i = 0; i < 2; ++i) {
      requests << httpRequest(
          "POST", "/api/rpc/apply_mutation", QString::fromUtf8(Backend::clientKey()),
          QJsonDocument(commandArgs("sale.save", {{"operation", "create"}, {"sale", row}}, true))
              .toJson(QJsonDocument::Compact));
    }
    for (int i = 0; i < 2; ++i) tills[size_t(i)]->send(requests[i]);
    int applied = 0;
    for (auto& till : tills) {
      const QByteArray answer = till->readUntil(
          [](const QByteArray& data) { return data.contains("\r\n\r\n") && data.endsWith('}'); },
          30000);
      ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
      const QJsonObject reply =
          QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
      if (reply.value("ok").toBool()) ++applied;
    }
    EXPECT_GE(applied, 1);
    const double stockOut =
        sql("SELECT coalesce(sum(m.quantity), 0) FROM public.stock_movements m "
            "WHERE m.owner_uid = '%1' AND m.source_id = '" +
            saleId +
            "' AND m.movement_type = 'stockOut' AND NOT EXISTS (SELECT 1 FROM "
            "public.stock_movements r WHERE r.owner_uid = m.owner_uid AND r.movement_type = "
            "'reversal' AND r.reverses_movement_id = m.movement_id)")
            .toDouble();
    const double allocated = sql("SELECT coalesce(sum(quantity), 0) FROM "
                                 "internal.sale_stock_allocations WHERE owner_uid = '%1' AND "
                                 "sale_id = '" +
                                 saleId + "'")
                                 .toDouble();
    EXPECT_EQ(stockOut, 3);
    EXPECT_EQ(allocated, 3);
    EXPECT_EQ(remaining(batch), 97);
    EXPECT_EQ(itemQuantity(product), 97);
  }
}

// A new sale sent again under another command id once the first was stored (a device that
// resent it after a lost answer): acknowledged, it files no review and moves no stock; a save
// that changes the sale still waits for the owner.
TEST_F(CloudStock, ANewSaleSentAgainUnderANewCommandIdFilesNothing) {
  const QString batch = buy("Rice", 10, 3600);
  const QString saleId = uniqueId("sale");
  const QJsonObject row = sale(saleId, {line("Rice", 3)});
  ASSERT_TRUE(staffSaves(row).value("ok").toBool());
  const std::string stamp = saleField(saleId, "updated_at");

  const QJsonObject again = staffSaves(row);
  EXPECT_TRUE(again.value("ok").toBool()) << QJsonDocument(again).toJson().constData();
  EXPECT_EQ(saleField(saleId, "review_status"), "0");
  EXPECT_EQ(saleField(saleId, "coalesce(pending_by_user_id, '')"), "");
  EXPECT_EQ(saleField(saleId, "updated_at"), stamp);
  EXPECT_EQ(netStockOut(saleId), (batch + "=3").toStdString());
  EXPECT_EQ(remaining(batch), 7);

  ASSERT_TRUE(staffSaves(sale(saleId, {line("Rice", 2)})).value("ok").toBool());
  EXPECT_EQ(saleField(saleId, "review_status"), "2");
  EXPECT_EQ(remaining(batch), 7);
}

// A resent save whose line leaves out a value the stored line holds is no repeat: lines are
// stored as sent, so it is filed for review and stored like any other change. A value the cloud
// added when it took the stock, or an empty one, left out changes nothing.
TEST_F(CloudStock, AResentLineThatLeavesOutAStoredValueIsAChange) {
  struct Case {
    const char* name;
    const char* leftOut;
    bool changes;
  };
  const Case cases[] = {
      {"the rate left out", "rate", true},
      {"an empty category left out", "category", false},
      {"the item the cloud found left out", "item_id", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString product = QString("Rice ") + c.leftOut;
    const QString batch = buy(product, 10, 3600);
    const QString saleId = uniqueId("sale");
    const QJsonObject sold = line(product, 3);
    QJsonObject row = sale(saleId, {sold});
    ASSERT_TRUE(staffSaves(row).value("ok").toBool());
    ASSERT_NE(saleField(saleId, "lines -> 0 ->> 'item_id'"), "");
    QJsonObject sent = sold;
    sent.remove(c.leftOut);
    row.insert("lines", QJsonArray{sent});

    const QJsonObject again = staffSaves(row);
    EXPECT_TRUE(again.value("ok").toBool()) << QJsonDocument(again).toJson().constData();
    EXPECT_EQ(saleField(saleId, "review_status"), c.changes ? "2" : "0");
    EXPECT_EQ(saleField(saleId, QString("lines -> 0 ? '%1'").arg(c.leftOut)),
              c.changes ? "f" : "t");
    EXPECT_EQ(remaining(batch), 7);
  }
}

// A reset leaves none of the cloud's stock bookkeeping behind.
TEST_F(CloudStock, AResetClearsTheCloudsStockBookkeeping) {
  buy("Rice", 10, 3600);
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(staffSaves(sale(saleId, {line("Rice", 5)})).value("ok").toBool());
  ASSERT_TRUE(staffEdits(saleId, {line("Rice", 4)}).value("ok").toBool());
  const QString counts =
      "SELECT (SELECT count(*) FROM internal.cloud_stock_batches WHERE owner_uid = '%1') || '/' "
      "|| (SELECT count(*) FROM internal.review_snapshots WHERE owner_uid = '%1')";
  ASSERT_EQ(text(counts), "1/1");

  const QJsonObject reset =
      Backend::rpc("mark_owner_reset", {{"p_owner_uid", owner.uid}}, owner.accessToken).toObject();
  ASSERT_TRUE(reset.value("ok").toBool());
  EXPECT_EQ(text(counts), "0/0");
}

}  // namespace
