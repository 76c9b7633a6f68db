// Stock rows are written only by sessions holding a right under which the device makes stock
// itself (buying, adjusting); a view right, and the module access it derives, write nothing on any
// path, and a sales right none directly: the cloud takes a staff sale's stock on its own.
#include <gtest/gtest.h>

#include <functional>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Describes one table by name and column names, so stockRow() can build a row for it, stored() can
// filter on it and the WriteKind lambdas can edit it without naming a table. Adding a table here
// runs it through the loops over kStockTables, provided it has the other columns stockRow() fills
// in.
struct StockTable {
  const char* table;
  const char* key;
  const char* quantity;
  // Read where a write kind has needsDeletable set. With false, the two delete kinds are skipped
  // for that table, so stock_movements gets four of the six kinds and stock_batches gets six.
  bool deletable;
};

// The order matters: later tests take index 0 as the batches and index 1 as the movements.
const StockTable kStockTables[] = {
    {"stock_batches", "batch_id", "remaining_quantity", true},
    {"stock_movements", "movement_id", "quantity", false},
};

// Builds the smallest row these tests use for either table. Both timestamps carry an offset of
// -120 while changed() stamps updated_at with none, so an edit differs from its seed in updated_at
// as well as in the edited column.
QJsonObject stockRow(const StockTable& t, const QString& owner, const QString& id,
                     const QString& createdBy, double quantity) {
  return {{t.key, id},
          {"owner_uid", owner},
          {"product_name", "Bolt"},
          {t.quantity, quantity},
          {"created_at", nowIso(-120)},
          {"updated_at", nowIso(-120)},
          {"created_by_user_id", createdBy}};
}

// Sends one row of one table as the staff session, the path under test; seeding goes through
// Backend::upsert as the owner instead. A reply that is not a JSON object becomes an empty one,
// where ok reads false and reason reads "". A check for refusal should therefore compare the
// reason too, or a failed call would pass as a refusal.
QJsonObject push(const Staff& staff, const QString& table, const QJsonObject& row) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
      .toObject();
}

// Reads the row back as the owner, so what a test sees does not depend on the rights of the staff
// user it is testing. The result is empty when no row has the id, and callers use that to prove a
// refused create left nothing behind.
QJsonArray stored(const Owner& owner, const StockTable& t, const QString& id) {
  QJsonArray rows = Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    QJsonObject row = rows.at(i).toObject();
    // Left out of the result so that before and after snapshots compare equal on the remaining
    // columns, whatever this one holds.
    row.remove("server_changed_at");
    // at() and toObject() gave a copy, so the trimmed row has to be put back into the array.
    rows.replace(i, row);
  }
  return rows;
}

// One kind of stock write: what the staff device sends, given a row the owner made and a row
// the staff user made (both already stored).
struct WriteKind {
  // Goes into the failure trace, and the value "create" is also compared in the view-only test to
  // pick an extra check. Renaming that entry would silently drop the check.
  const char* name;
  bool needsDeletable;
  std::function<QJsonObject(const StockTable&, const QJsonObject& owners, const QJsonObject& own)>
      row;
};

// Takes the row by value, so the caller's copy stays as it was and can still be compared or edited
// again. insert() replaces a column that is already there; updated_at is renewed so that the row
// goes out as a fresh edit.
QJsonObject changed(QJsonObject row, const char* column, const QJsonValue& value) {
  row.insert(column, value);
  row.insert("updated_at", nowIso());
  return row;
}

// The lambdas capture nothing and work from the two stored rows alone. The quantities sent, 54321
// and 0, both differ from the seeded 9999, so a write that got through would show in the
// snapshots. The delete kinds set the deleted column and leave the quantity alone.
const WriteKind kWriteKinds[] = {
    {"create", false,
     [](const StockTable& t, const QJsonObject& owners, const QJsonObject&) {
       // The id is new, so neither seeded row is touched, and the creator is left empty. The
       // owner's uid comes from the seeded row because the lambda has no other access to it.
       return stockRow(t, owners.value("owner_uid").toString(), uniqueId("new"), "", 54321);
     }},
    {"change the owner's quantity", false,
     [](const StockTable& t, const QJsonObject& owners, const QJsonObject&) {
       return changed(owners, t.quantity, 54321.0);
     }},
    {"zero the owner's quantity", false,
     [](const StockTable& t, const QJsonObject& owners, const QJsonObject&) {
       return changed(owners, t.quantity, 0.0);
     }},
    {"change its own row's quantity", false,
     [](const StockTable& t, const QJsonObject&, const QJsonObject& own) {
       return changed(own, t.quantity, 54321.0);
     }},
    {"delete the owner's row", true,
     [](const StockTable&, const QJsonObject& owners, const QJsonObject&) {
       return changed(owners, "deleted", true);
     }},
    {"delete its own row", true,
     [](const StockTable&, const QJsonObject&, const QJsonObject& own) {
       return changed(own, "deleted", true);
     }},
};

}  // namespace

TEST(StockWriteRights, ViewOnlyRolesWriteNoStockRow) {
  const Owner owner = Backend::newOwner("stockview");
  struct ViewRole {
    const char* name;
    QStringList rights;  // none: the default set of the role's name
  };
  const ViewRole roles[] = {
      {"viewer", {}},
      {"stock watcher", {"inventory.view", "stock_batches.view"}},
      {"purchase watcher", {"purchases.view", "parties.view", "payments.view"}},
  };
  for (const ViewRole& role : roles) {
    const Staff staff = Backend::newStaffWithRights(owner, role.name, role.rights);
    for (const StockTable& t : kStockTables) {
      for (const WriteKind& kind : kWriteKinds) {
        if (kind.needsDeletable && !t.deletable) continue;
        SCOPED_TRACE(std::string(role.name) + " / " + t.table + " / " + kind.name);
        // New ids for each combination keep the cases apart: a write wrongly accepted in one
        // cannot change the rows another starts from.
        const QString ownersId = uniqueId("owners");
        const QString ownId = uniqueId("own");
        // Both rows are seeded by the owner, but the second names the staff user as creator, which
        // gives the "own row" kinds something to aim at. The check is an ASSERT because the at(0)
        // calls below need both rows to exist.
        ASSERT_EQ(Backend::upsert(owner, t.table,
                                  {stockRow(t, owner.uid, ownersId, owner.uid, 9999),
                                   stockRow(t, owner.uid, ownId, staff.userId, 9999)},
                                  t.key),
                  201);
        // Snapshots come from the store rather than from the rows sent, so columns the server
        // fills in are part of the comparison.
        const QJsonArray ownersBefore = stored(owner, t, ownersId);
        const QJsonArray ownBefore = stored(owner, t, ownId);
        const QJsonObject row =
            kind.row(t, ownersBefore.at(0).toObject(), ownBefore.at(0).toObject());

        const QJsonObject reply = push(staff, t.table, row);
        EXPECT_FALSE(reply.value("ok").toBool());
        // Tells a refusal for lack of rights from one for ownership, or from a call that failed
        // with no reason at all.
        EXPECT_EQ(reply.value("reason").toString().toStdString(), "permission_denied");
        // Both rows are compared whatever the kind aimed at, so a write that reached the wrong
        // row, or changed another column, is noticed as well.
        EXPECT_EQ(stored(owner, t, ownersId), ownersBefore);
        EXPECT_EQ(stored(owner, t, ownId), ownBefore);
        // A created row has an id of its own, which the two snapshots above do not cover, so it is
        // looked up separately.
        if (QString(kind.name) == "create") {
          EXPECT_TRUE(stored(owner, t, row.value(t.key).toString()).isEmpty());
        }
      }
    }
  }
}

// The counterpart of the refusals: the same push() with the same kind of row must succeed, or the
// test above could pass merely because the cloud turned everything down. The manager has an empty
// rights list and so depends on the role's name, while the buyer holds purchases.create alone.
TEST(StockWriteRights, RightsThatMoveStockStillWriteIt) {
  const Owner owner = Backend::newOwner("stockwrite");
  const Staff manager = Backend::newStaffWithRights(owner, "manager", {});
  const Staff buyer = Backend::newStaffWithRights(owner, "buyer", {"purchases.create"});
  for (const Staff& staff : {manager, buyer}) {
    for (const StockTable& t : kStockTables) {
      SCOPED_TRACE(t.table);
      const QJsonObject created = stockRow(t, owner.uid, uniqueId("new"), staff.userId, 5);
      EXPECT_TRUE(push(staff, t.table, created).value("ok").toBool());
      // Keeps the id of the row just created, so the second push is an update. One stored row with
      // quantity 4 then proves that the update replaced the 5 and added no second row.
      const QJsonObject updated = changed(created, t.quantity, 4.0);
      EXPECT_TRUE(push(staff, t.table, updated).value("ok").toBool());
      const QJsonArray rows = stored(owner, t, created.value(t.key).toString());
      ASSERT_EQ(rows.size(), 1);
      EXPECT_EQ(rows.at(0).toObject().value(t.quantity).toDouble(), 4.0);
    }
  }
}

// Each stock table against each right that moves stock: a staff device writes the row itself only
// under a buying or adjusting right (a buying right changes no batch of the owner's); under a
// sales right, or the right to delete purchases, it neither creates a row nor changes the
// owner's, whatever it sends.
TEST(StockWriteRights, EachStockTableAgainstEachRight) {
  // Adds to the table description the rights expected to write the table directly. items has a
  // different name column from the stock tables, which is why this test builds its rows by hand
  // instead of through stockRow().
  struct QuantityTable {
    const char* table;
    const char* key;
    const char* quantity;
    QStringList writers;  // the rights that write it directly
  };
  const QStringList buyingAndAdjusting{"purchases.create", "purchases.update", "inventory.update",
                                       "inventory.adjust"};
  const QuantityTable tables[] = {
      {"stock_batches", "batch_id", "remaining_quantity", buyingAndAdjusting},
      {"stock_movements", "movement_id", "quantity", buyingAndAdjusting},
      {"items",
       "item_id",
       "quantity",
       {"purchases.create", "purchases.update", "inventory.update", "inventory.adjust"}},
  };
  const QStringList rights{"sales.create",     "sales.update",     "sales.delete",
                           "purchases.create", "purchases.update", "purchases.delete",
                           "inventory.update", "inventory.adjust"};
  const Owner owner = Backend::newOwner("stockright");
  for (const QString& right : rights) {
    // One right per staff user, so an accepted write can be put down to that right alone.
    const Staff staff = Backend::newStaffWithRights(owner, "r " + right, {right});
    for (const QuantityTable& t : tables) {
      SCOPED_TRACE((right + " / " + t.table).toStdString());
      const bool writes = t.writers.contains(right);
      const QString ownersId = uniqueId("owners");
      // Starts at 5; the raise sends 995 and the create sends 500. The three numbers differ, so
      // the stored quantity shows which write took effect.
      QJsonObject owners{{t.key, ownersId},
                         {"owner_uid", owner.uid},
                         {t.quantity, 5.0},
                         {"created_at", nowIso(-120)},
                         {"updated_at", nowIso(-120)}};
      owners.insert(QString(t.table) == "items" ? "name" : "product_name", ownersId);
      ASSERT_EQ(Backend::upsert(owner, t.table, {owners}, t.key), 201);
      // Wraps the columns in the type stored() expects. The false is a filler here, since stored()
      // does not look at deletable.
      const StockTable view{t.table, t.key, t.quantity, false};
      const QJsonArray before = stored(owner, view, ownersId);

      QJsonObject raised = before.at(0).toObject();
      raised.insert(t.quantity, 995.0);
      raised.insert("updated_at", nowIso());
      QJsonObject created = owners;
      // Without a new key this would be a second edit of the owner's row and not a create.
      created.insert(t.key, uniqueId("new"));
      created.insert(t.quantity, 500.0);
      created.insert(QString(t.table) == "items" ? "name" : "product_name", created.value(t.key));
      // A buying right changes only batches of its own (the owner's batch is the owner's, as
      // the purchase behind it would be); an adjusting right takes stock from any batch.
      const bool changesOwners =
          writes && !(QString(t.table) == "stock_batches" && right.startsWith("purchases."));
      const QJsonObject raise = push(staff, t.table, raised);
      EXPECT_EQ(raise.value("ok").toBool(), changesOwners)
          << QJsonDocument(raise).toJson().constData();
      // Three outcomes are possible. sales.create has writes false: raise and create both get
      // permission_denied. purchases.create on stock_batches has writes true but changesOwners
      // false: the raise gets review_ownership, yet the create succeeds. inventory.adjust, or
      // purchases.create on items, has both true: the raise and the create succeed.
      if (!changesOwners) {
        EXPECT_EQ(raise.value("reason").toString().toStdString(),
                  writes ? "review_ownership" : "permission_denied");
      }
      const QJsonObject create = push(staff, t.table, created);
      EXPECT_EQ(create.value("ok").toBool(), writes) << QJsonDocument(create).toJson().constData();
      if (!writes) {
        EXPECT_EQ(create.value("reason").toString().toStdString(), "permission_denied");
      }

      // Read after both pushes, so it also shows that the create left the owner's row alone.
      const QJsonArray after = stored(owner, view, ownersId);
      const QJsonArray made = stored(owner, view, created.value(t.key).toString());
      if (changesOwners) {
        EXPECT_EQ(after.at(0).toObject().value(t.quantity).toDouble(), 995.0);
      } else {
        EXPECT_EQ(after, before);
      }
      if (writes) {
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(made.at(0).toObject().value(t.quantity).toDouble(), 500.0);
      } else {
        EXPECT_TRUE(made.isEmpty());
      }
    }
  }
}

// The right to delete purchases deletes the batches of purchases the caller made, and that is
// all it does to stock; a batch of the owner's purchase is the owner's, as the purchase is.
TEST(StockWriteRights, TheRightToDeletePurchasesDeletesBatches) {
  const Owner owner = Backend::newOwner("stockdelete");
  const Staff staff = Backend::newStaffWithRights(owner, "purchase remover", {"purchases.delete"});
  // Depends on stock_batches being the first entry of kStockTables.
  const StockTable& batches = kStockTables[0];
  struct Case {
    const char* whose;
    QString creator;
    bool deleted;
  };
  // Both cases send the same deletion; what differs is the creator recorded on the purchase and on
  // its batch.
  for (const Case& c : {Case{"its own purchase's batch", staff.userId, true},
                        Case{"the owner's purchase's batch", owner.uid, false}}) {
    SCOPED_TRACE(c.whose);
    const QString purchaseId = uniqueId("purchase");
    // The owner stores the purchase in both cases, even the one credited to the staff user,
    // because the session under test has no right to create purchases. It goes in before the batch
    // that refers to it.
    ASSERT_EQ(Backend::upsert(owner, "purchases",
                              {QJsonObject{{"purchase_id", purchaseId},
                                           {"owner_uid", owner.uid},
                                           {"created_at", nowIso(-300)},
                                           {"updated_at", nowIso(-300)},
                                           {"created_by_user_id", c.creator}}},
                              "purchase_id"),
              201);
    const QString id = uniqueId("batch");
    QJsonObject batch = stockRow(batches, owner.uid, id, c.creator, 7);
    // These two columns tie the batch to its purchase; stockRow() leaves them out.
    batch.insert("source_type", "purchase");
    batch.insert("source_id", purchaseId);
    ASSERT_EQ(Backend::upsert(owner, batches.table, {batch}, batches.key), 201);
    // The local variable hides the helper of the same name from here to the end of the loop body,
    // hence the leading :: on both calls.
    const QJsonObject stored = ::stored(owner, batches, id).at(0).toObject();
    const QJsonObject reply = push(staff, batches.table, changed(stored, "deleted", true));
    EXPECT_EQ(reply.value("ok").toBool(), c.deleted) << QJsonDocument(reply).toJson().constData();
    if (!c.deleted) {
      EXPECT_EQ(reply.value("reason").toString().toStdString(), "review_ownership");
    }
    // A deleted batch is still expected to be found under its id, with its deleted column true:
    // deletion marks the row and does not remove it.
    EXPECT_EQ(::stored(owner, batches, id).at(0).toObject().value("deleted").toBool(), c.deleted);
  }
}

// A purchaser changes stock only as it may change the purchase behind it: the owner's purchase
// is not its to edit, so neither is that purchase's batch, and it cannot undo the owner's
// write-off, which needs an inventory right. Its own purchase's batch it changes; a stock
// keeper reverses the write-off.
TEST(StockWriteRights, StockFollowsTheRightsOfThePurchaseOrMovementBehindIt) {
  const Owner owner = Backend::newOwner("stockfollows");
  const Staff purchaser = Backend::newStaffWithRights(
      owner, "purchaser", {"purchases.create", "purchases.update", "purchases.view"});
  const Staff keeper = Backend::newStaffWithRights(owner, "keeper", {"inventory.adjust"});
  const StockTable& batches = kStockTables[0];
  const StockTable& movements = kStockTables[1];
  const auto purchase = [&](const QString& id, const QString& createdBy) {
    return QJsonObject{{"purchase_id", id},
                       {"owner_uid", owner.uid},
                       {"party_name", "Supplier"},
                       {"lines", QJsonArray{}},
                       {"created_at", nowIso(-300)},
                       {"updated_at", nowIso(-300)},
                       {"created_by_user_id", createdBy},
                       {"deleted", false}};
  };
  // Makes a new batch id on every call, so callers keep the result to refer to the batch later.
  // Total and remaining both start at 10, and source_id names a line within the purchase, not the
  // bare purchase id.
  const auto batchOf = [&](const QString& purchaseId, const QString& createdBy) {
    QJsonObject row = stockRow(batches, owner.uid, uniqueId("batch"), createdBy, 10);
    row.insert("total_quantity", 10);
    row.insert("source_type", "purchase");
    row.insert("source_id", purchaseId + "::line-1");
    return row;
  };
  const QString ownersPurchase = uniqueId("purchase");
  ASSERT_EQ(
      Backend::upsert(owner, "purchases", {purchase(ownersPurchase, owner.uid)}, "purchase_id"),
      201);
  const QJsonObject ownersBatch = batchOf(ownersPurchase, owner.uid);
  ASSERT_EQ(Backend::upsert(owner, batches.table, {ownersBatch}, batches.key), 201);
  // Takes 3 out of the owner's batch and is made by the owner, so undoing it is a matter of
  // inventory rights and not of the purchaser's own work.
  QJsonObject writeOff = stockRow(movements, owner.uid, uniqueId("writeoff"), owner.uid, 3);
  writeOff.insert("movement_type", "adjustmentOut");
  writeOff.insert("source_type", "manualItem");
  writeOff.insert("related_batch_id", ownersBatch.value("batch_id"));
  ASSERT_EQ(Backend::upsert(owner, movements.table, {writeOff}, movements.key), 201);
  // Mirrors the given movement: same quantity of 3, same batch, and a link to the movement it
  // undoes. Each call has a new id, so the purchaser's attempt and the keeper's are separate rows.
  const auto reversalOf = [&](const QJsonObject& movement) {
    QJsonObject row = stockRow(movements, owner.uid, uniqueId("reversal"), "", 3);
    row.insert("movement_type", "reversal");
    row.insert("source_type", "manualItem");
    row.insert("reverses_movement_id", movement.value("movement_id"));
    row.insert("related_batch_id", movement.value("related_batch_id"));
    row.insert("updated_at", nowIso());
    return row;
  };

  // The purchase itself is the owner's, and so is its batch.
  const QJsonObject editPurchase =
      push(purchaser, "purchases",
           changed(purchase(ownersPurchase, owner.uid), "party_name", "Changed"));
  // Sets the baseline: the purchaser may not edit this purchase, and the batch push below has to
  // be refused for the same reason.
  EXPECT_EQ(editPurchase.value("reason").toString().toStdString(), "review_ownership");
  const QJsonArray batchBefore = stored(owner, batches, ownersBatch.value("batch_id").toString());
  QJsonObject raised = changed(batchBefore.at(0).toObject(), "total_quantity", 100.0);
  // Raised together with the total, from 10 to 100, so the remaining quantity does not disagree
  // with it and the refusal is about whose batch it is.
  raised.insert("remaining_quantity", 100.0);
  const QJsonObject raise = push(purchaser, batches.table, raised);
  EXPECT_FALSE(raise.value("ok").toBool()) << QJsonDocument(raise).toJson().constData();
  EXPECT_EQ(raise.value("reason").toString().toStdString(), "review_ownership");
  EXPECT_EQ(stored(owner, batches, ownersBatch.value("batch_id").toString()), batchBefore);

  // The write-off needs an inventory right to undo.
  const QJsonObject undo = reversalOf(writeOff);
  const QJsonObject undone = push(purchaser, movements.table, undo);
  EXPECT_FALSE(undone.value("ok").toBool()) << QJsonDocument(undone).toJson().constData();
  // The earlier test lets purchases.create write a plain movement, so this refusal turns on what
  // the row says: a reversal of a manual write-off. The reason is a missing right, not ownership.
  EXPECT_EQ(undone.value("reason").toString().toStdString(), "permission_denied");
  EXPECT_TRUE(stored(owner, movements, undo.value("movement_id").toString()).isEmpty());

  // Its own purchase's batch the purchaser changes; the keeper undoes the write-off.
  const QString ownPurchase = uniqueId("purchase");
  // This purchase has not been stored yet. It travels in the same push as its batch, which is why
  // the call is written out: push() carries a single table.
  const QJsonObject ownBatch = batchOf(ownPurchase, purchaser.userId);
  const QJsonObject made =
      Backend::rpc("push_owner_delta",
                   {{"p_owner_uid", purchaser.ownerUid},
                    {"p_actor_user_id", purchaser.userId},
                    {"p_token", purchaser.sessionToken},
                    {"p_changes", QJsonObject{{"purchases", QJsonArray{purchase(ownPurchase, "")}},
                                              {batches.table, QJsonArray{ownBatch}}}}})
          .toObject();
  // An ASSERT, because the raise below edits the batch this push is meant to have created.
  ASSERT_TRUE(made.value("ok").toBool()) << QJsonDocument(made).toJson().constData();
  // The same kind of edit that was refused on the owner's batch, here from 10 to 12, so the
  // difference in outcome comes from who made the purchase.
  QJsonObject ownRaised = changed(ownBatch, "total_quantity", 12.0);
  ownRaised.insert("remaining_quantity", 12.0);
  const QJsonObject ownRaise = push(purchaser, batches.table, ownRaised);
  EXPECT_TRUE(ownRaise.value("ok").toBool()) << QJsonDocument(ownRaise).toJson().constData();
  EXPECT_EQ(stored(owner, batches, ownBatch.value("batch_id").toString())
                .at(0)
                .toObject()
                .value("total_quantity")
                .toDouble(),
            12.0);
  // Reverses the same write-off the purchaser could not. That attempt stored nothing, so the
  // write-off is still there to be undone.
  const QJsonObject keeperUndo = push(keeper, movements.table, reversalOf(writeOff));
  EXPECT_TRUE(keeperUndo.value("ok").toBool()) << QJsonDocument(keeperUndo).toJson().constData();
}
