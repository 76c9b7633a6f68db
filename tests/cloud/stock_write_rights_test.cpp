// Stock rows are written only by sessions holding a right that moves stock; a view right, and the
// module access it derives, write nothing on any path.
#include <gtest/gtest.h>

#include <functional>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

Staff staffWithRights(const Owner& owner, const QString& roleName, const QStringList& rights) {
  const QString role = Backend::createRole(owner, roleName);
  QJsonArray grants;
  for (const QString& right : rights) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  if (!grants.isEmpty()) {
    EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
              201);
  }
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

struct StockTable {
  const char* table;
  const char* key;
  const char* quantity;
  bool deletable;
};

const StockTable kStockTables[] = {
    {"stock_batches", "batch_id", "remaining_quantity", true},
    {"stock_movements", "movement_id", "quantity", false},
};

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

QJsonObject push(const Staff& staff, const QString& table, const QJsonObject& row) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
      .toObject();
}

QJsonArray stored(const Owner& owner, const StockTable& t, const QString& id) {
  QJsonArray rows = Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id));
  for (qsizetype i = 0; i < rows.size(); ++i) {
    QJsonObject row = rows.at(i).toObject();
    row.remove("server_changed_at");
    rows.replace(i, row);
  }
  return rows;
}

// One kind of stock write: what the staff device sends, given a row the owner made and a row
// the staff user made (both already stored).
struct WriteKind {
  const char* name;
  bool needsDeletable;
  std::function<QJsonObject(const StockTable&, const QJsonObject& owners, const QJsonObject& own)>
      row;
};

QJsonObject changed(QJsonObject row, const char* column, const QJsonValue& value) {
  row.insert(column, value);
  row.insert("updated_at", nowIso());
  return row;
}

const WriteKind kWriteKinds[] = {
    {"create", false,
     [](const StockTable& t, const QJsonObject& owners, const QJsonObject&) {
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
    const Staff staff = staffWithRights(owner, role.name, role.rights);
    for (const StockTable& t : kStockTables) {
      for (const WriteKind& kind : kWriteKinds) {
        if (kind.needsDeletable && !t.deletable) continue;
        SCOPED_TRACE(std::string(role.name) + " / " + t.table + " / " + kind.name);
        const QString ownersId = uniqueId("owners");
        const QString ownId = uniqueId("own");
        ASSERT_EQ(Backend::upsert(owner, t.table,
                                  {stockRow(t, owner.uid, ownersId, owner.uid, 9999),
                                   stockRow(t, owner.uid, ownId, staff.userId, 9999)},
                                  t.key),
                  201);
        const QJsonArray ownersBefore = stored(owner, t, ownersId);
        const QJsonArray ownBefore = stored(owner, t, ownId);
        const QJsonObject row =
            kind.row(t, ownersBefore.at(0).toObject(), ownBefore.at(0).toObject());

        const QJsonObject reply = push(staff, t.table, row);
        EXPECT_FALSE(reply.value("ok").toBool());
        EXPECT_EQ(reply.value("reason").toString(), "permission_denied");
        EXPECT_EQ(stored(owner, t, ownersId), ownersBefore);
        EXPECT_EQ(stored(owner, t, ownId), ownBefore);
        if (QString(kind.name) == "create") {
          EXPECT_TRUE(stored(owner, t, row.value(t.key).toString()).isEmpty());
        }
      }
    }
  }
}

TEST(StockWriteRights, RightsThatMoveStockStillWriteIt) {
  const Owner owner = Backend::newOwner("stockwrite");
  const Staff manager = staffWithRights(owner, "manager", {});
  const Staff seller = staffWithRights(owner, "till", {"sales.create"});
  for (const Staff& staff : {manager, seller}) {
    for (const StockTable& t : kStockTables) {
      SCOPED_TRACE(t.table);
      const QJsonObject created = stockRow(t, owner.uid, uniqueId("new"), staff.userId, 5);
      EXPECT_TRUE(push(staff, t.table, created).value("ok").toBool());
      const QJsonObject updated = changed(created, t.quantity, 4.0);
      EXPECT_TRUE(push(staff, t.table, updated).value("ok").toBool());
      const QJsonArray rows = stored(owner, t, created.value(t.key).toString());
      ASSERT_EQ(rows.size(), 1);
      EXPECT_EQ(rows.at(0).toObject().value(t.quantity).toDouble(), 4.0);
    }
  }
}
