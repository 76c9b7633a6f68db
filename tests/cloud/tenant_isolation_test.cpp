// Owner B can read, write, delete, call procedures for and subscribe to nothing of owner A.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// One entry describes how to build, store and find a row of one table. The row function must fill
// the key column and each conflict column, because the test reads its filter value back from the
// row.
struct TableCase {
  const char* table;
  const char* key;         // column that identifies the row in filters
  const char* onConflict;  // the conflict key devices use
  // This is a plain function pointer, so the lambdas in the table cannot capture anything; the
  // owner and id have to come in as arguments.
  QJsonObject (*row)(const QString& owner, const QString& id);
};

// Adds the two timestamps to a row. The object is taken by value and returned, so a row can be
// written as one expression, and a timestamp already in it would be replaced.
QJsonObject life(QJsonObject o) {
  o.insert("created_at", nowIso());
  o.insert("updated_at", nowIso());
  return o;
}

// A new synced table gets its isolation checks by adding an entry here. Most entries use the same
// column as filter key and conflict key; where the conflict key has several columns, the row
// function must make their combination unique for each id.
const TableCase kTables[] = {
    {"parties", "party_id", "party_id",
     [](const QString& o, const QString& id) {
       return life({{"party_id", id}, {"owner_uid", o}, {"name", "P"}});
     }},
    {"customers", "customer_id", "customer_id",
     [](const QString& o, const QString& id) {
       return life({{"customer_id", id}, {"owner_uid", o}, {"name", "C"}});
     }},
    {"items", "item_id", "item_id",
     [](const QString& o, const QString& id) {
       return life(
           {{"item_id", id}, {"owner_uid", o}, {"name", "I"}, {"quantity", 1.0}, {"price", 2.0}});
     }},
    {"purchases", "purchase_id", "purchase_id",
     [](const QString& o, const QString& id) {
       return life(
           {{"purchase_id", id}, {"owner_uid", o}, {"paid_amount", 0.0}, {"lines", QJsonArray{}}});
     }},
    {"sales", "sale_id", "sale_id",
     [](const QString& o, const QString& id) {
       return life(
           {{"sale_id", id}, {"owner_uid", o}, {"pending_balance", 0.0}, {"lines", QJsonArray{}}});
     }},
    {"payments", "payment_id", "payment_id",
     [](const QString& o, const QString& id) {
       return life({{"payment_id", id}, {"owner_uid", o}, {"amount", 5.0}, {"type", "cash"}});
     }},
    {"factory_expenses", "factory_expense_id", "factory_expense_id",
     [](const QString& o, const QString& id) {
       return life({{"factory_expense_id", id}, {"owner_uid", o}});
     }},
    {"customer_payment_entries", "payment_id", "payment_id",
     [](const QString& o, const QString& id) {
       return life({{"payment_id", id}, {"owner_uid", o}, {"amount", 1.0}});
     }},
    {"employees", "employee_id", "employee_id",
     [](const QString& o, const QString& id) {
       return life({{"employee_id", id}, {"owner_uid", o}, {"name", "E"}});
     }},
    {"attendance_records", "attendance_id", "attendance_id",
     [](const QString& o, const QString& id) {
       return life(
           {{"attendance_id", id}, {"owner_uid", o}, {"employee_id", "e"}, {"status", "present"}});
     }},
    {"employee_salary_months", "salary_month_id", "salary_month_id",
     [](const QString& o, const QString& id) {
       return life({{"salary_month_id", id},
                    {"owner_uid", o},
                    {"employee_id", "e"},
                    {"year", 2024},
                    {"month", 1},
                    {"monthly_salary", 100.0}});
     }},
    {"stock_batches", "batch_id", "batch_id",
     [](const QString& o, const QString& id) {
       return life({{"batch_id", id}, {"owner_uid", o}, {"source_type", "purchase"}});
     }},
    {"stock_movements", "movement_id", "movement_id",
     [](const QString& o, const QString& id) {
       return life({{"movement_id", id}, {"owner_uid", o}, {"quantity", 3.0}});
     }},
    {"customer_item_prices", "price_id", "owner_uid,customer_key,item_id",
     [](const QString& o, const QString& id) {
       // The id serves as both price_id and item_id. The conflict key is owner, customer_key and
       // item_id, and customer_key is fixed, so only a fresh item_id keeps two rows of one owner
       // apart.
       return life({{"price_id", id},
                    {"owner_uid", o},
                    {"customer_key", "RETAIL"},
                    {"item_id", id},
                    {"price", 4.0}});
     }},
    {"item_edit_history", "edit_id", "edit_id",
     [](const QString& o, const QString& id) {
       return life({{"edit_id", id}, {"owner_uid", o}, {"item_id", "i"}, {"edited_at", nowIso()}});
     }},
    {"roles", "id", "id",
     [](const QString& o, const QString& id) {
       return life({{"id", id}, {"owner_uid", o}, {"name", "viewer"}});
     }},
    {"role_permissions", "id", "owner_uid,role_id,permission_id",
     [](const QString& o, const QString& id) {
       // The id is also the permission_id, since role_id is fixed and the conflict key would
       // otherwise be the same for all rows of an owner.
       return life({{"id", id},
                    {"owner_uid", o},
                    {"role_id", "r"},
                    {"permission_id", id},
                    {"permission_name", "sales.view"}});
     }},
    {"user_permission_overrides", "id", "id",
     [](const QString& o, const QString& id) {
       return life({{"id", id},
                    {"owner_uid", o},
                    {"user_id", "u"},
                    {"permission_name", "sales.view"},
                    {"allowed", true}});
     }},
    {"app_users", "user_id", "user_id",
     [](const QString& o, const QString& id) {
       return life({{"user_id", id}, {"owner_uid", o}, {"email", "x@y"}, {"role_id", "r"}});
     }},
    {"permissions", "id", "id",
     [](const QString& o, const QString& id) {
       // The id doubles as the name, so two rows built here do not share a name.
       return life({{"id", id}, {"owner_uid", o}, {"name", id}});
     }},
    {"user_settings", "owner_uid", "owner_uid",
     [](const QString& o, const QString&) {
       // Settings are keyed by the owner alone, so the id is ignored and a second call for the
       // same owner describes the same row. There is no created_at, which is why the timestamp
       // helper is not used.
       return QJsonObject{{"owner_uid", o}, {"app_name", "A"}, {"updated_at", nowIso()}};
     }},
    {"qr_login_tokens", "token_id", "token_id",
     [](const QString& o, const QString& id) {
       // The token text is derived from the id, so rows with different ids also carry different
       // tokens.
       return QJsonObject{{"token_id", id},
                          {"owner_uid", o},
                          {"token", QString("QU-" + id)},
                          {"updated_at", nowIso()}};
     }},
};

}  // namespace

// For each table A stores a row, then B tries to read it, write under A's name, take over its key
// and delete it. A's own reads in between show whether the row survived.
TEST(TenantIsolation, OwnerBReachesNoRowOfOwnerAOnAnyTable) {
  const Owner a = Backend::newOwner("tenant-a");
  const Owner b = Backend::newOwner("tenant-b");
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.table);
    const QString id = uniqueId("row");
    const QJsonObject row = t.row(a.uid, id);
    // A failure here ends the whole test, not just this round, so the tables after it go unchecked
    // until it is mended.
    ASSERT_EQ(Backend::upsert(a, t.table, QJsonArray{row}, t.onConflict), 201);
    // The value comes from the row and not from the id, because the two can differ: for parties
    // the filter is party_id=eq. plus the id, but for user_settings it is owner_uid=eq. plus A's
    // uid.
    const QString filter = QString("%1=eq.%2").arg(t.key, row.value(t.key).toString());

    // A finding exactly one row proves that the filter matches. Without this, B's empty result on
    // the next line could come from a wrong filter.
    EXPECT_EQ(Backend::select(a, t.table, filter).size(), 1);
    EXPECT_EQ(Backend::select(b, t.table, filter).size(), 0);

    // Writing a row that names owner A, or overwriting A's row, is refused.
    const Response write = Backend::request(
        "POST", QString("/api/tables/%1?upsert=update&conflict=%2").arg(t.table, t.onConflict),
        QJsonDocument(QJsonArray{t.row(a.uid, uniqueId("other"))}).toJson(QJsonDocument::Compact),
        b.accessToken);
    // The row carries a fresh id, so for most tables it collides with nothing and is refused
    // purely because it names A as owner.
    EXPECT_EQ(write.status, 403) << write.body.constData();
    // When the conflict key contains owner_uid, B's row under B's owner id has a different key
    // from A's, so there is nothing to take over. This skips customer_item_prices,
    // role_permissions and user_settings.
    if (!QString(t.onConflict).contains("owner_uid")) {
      // Under B's own owner id the same key either is refused or, where keys are scoped to
      // their owner, makes a row of B's; A's row stays as it was.
      const QJsonArray before = Backend::select(a, t.table, filter);
      // The takeover attempt keeps A's id and changes only the owner, with an updated_at later
      // than the stored one, so that a rule which ignores older writes cannot be what protects A's
      // row.
      QJsonObject hijack = t.row(a.uid, id);
      hijack.insert("owner_uid", b.uid);
      hijack.insert("updated_at", nowIso(60));
      const int status = Backend::upsert(b, t.table, QJsonArray{hijack}, t.onConflict);
      // Whole rows are compared, so a change to a single column of A's row, updated_at included,
      // would fail here.
      EXPECT_EQ(Backend::select(a, t.table, filter), before);
      // A refusal of the takeover is accepted as it is. If it was stored, B must see a row under
      // the same filter that belongs to B.
      if (status == 201) {
        EXPECT_EQ(Backend::select(b, t.table, filter).at(0).toObject().value("owner_uid"), b.uid);
      }
    }

    // The delete answers 204 even though A's row is out of B's reach, so the status alone proves
    // nothing; the count that follows does. Where the takeover stored a row for B, this filter can
    // match that one.
    EXPECT_EQ(Backend::request("DELETE", "/api/tables/" + QString(t.table) + "?" + filter, {},
                               b.accessToken)
                  .status,
              204);
    EXPECT_EQ(Backend::select(a, t.table, filter).size(), 1);
    // The public client key has no table rights at all.
    EXPECT_EQ(Backend::request("GET", "/api/tables/" + QString(t.table) + "?" + filter).status,
              401);
  }
}

// Each call names A as the owner but carries B's token. The procedures must go by the token and
// not by the owner or user id in the arguments.
TEST(TenantIsolation, OwnerProceduresRefuseAnotherOwner) {
  const Owner a = Backend::newOwner("proc-a");
  const Owner b = Backend::newOwner("proc-b");
  const QString role = Backend::createRole(a, "viewer");
  // The arguments are well formed and the role really exists, so a refusal cannot be put down to a
  // missing target. Some calls name B truthfully as the actor, while others, such as
  // claim_device_slot and apply_mutation, pass A's uid as the user as well. A procedure that takes
  // an owner id belongs in this list.
  const QList<QPair<QString, QJsonObject>> calls = {
      {"soft_delete_role", {{"p_owner_uid", a.uid}, {"p_role_id", role}}},
      {"soft_delete_role_permissions_for_role", {{"p_owner_uid", a.uid}, {"p_role_id", role}}},
      {"update_app_user_access",
       {{"p_owner_uid", a.uid},
        {"p_target_user_id", a.uid},
        {"p_role_id", QJsonValue()},
        {"p_is_active", false}}},
      {"replace_role_permissions",
       {{"p_owner_uid", a.uid}, {"p_role_id", role}, {"p_permissions", QJsonArray{}}}},
      {"replace_user_permission_overrides",
       {{"p_owner_uid", a.uid}, {"p_target_user_id", a.uid}, {"p_overrides", QJsonArray{}}}},
      {"replace_party_balance_entries", {{"p_owner_uid", a.uid}, {"p_rows", QJsonArray{}}}},
      {"apply_stock_deltas", {{"p_owner_uid", a.uid}, {"p_deltas", QJsonArray{}}}},
      {"mark_owner_reset", {{"p_owner_uid", a.uid}}},
      {"get_owner_reset_marker",
       {{"p_owner_uid", a.uid}, {"p_actor_user_id", b.uid}, {"p_token", QJsonValue()}}},
      {"revoke_qr_token", {{"p_owner_uid", a.uid}, {"p_token_id", "t"}}},
      {"upsert_owner_settings",
       {{"p_owner_uid", a.uid},
        {"p_actor_user_id", b.uid},
        {"p_token", QJsonValue()},
        {"p_settings", QJsonObject{}}}},
      {"pull_owner_settings",
       {{"p_owner_uid", a.uid}, {"p_token", QJsonValue()}, {"p_token_user_id", b.uid}}},
      {"pull_owner_snapshot",
       {{"p_owner_uid", a.uid},
        {"p_since", nowIso(-3600)},
        {"p_token", QJsonValue()},
        {"p_token_user_id", b.uid}}},
      {"push_owner_delta",
       {{"p_owner_uid", a.uid},
        {"p_actor_user_id", b.uid},
        {"p_token", QJsonValue()},
        {"p_changes", QJsonObject{}}}},
      {"claim_device_slot",
       {{"p_user_id", a.uid},
        {"p_owner_uid", a.uid},
        {"p_device_id", "d"},
        {"p_device_name", "n"},
        {"p_platform", "macos"},
        {"p_qr_token", QJsonValue()}}},
      {"apply_mutation",
       {{"p_uuid", uniqueId("m")},
        {"p_owner", a.uid},
        {"p_actor_user_id", a.uid},
        {"p_kind", "party.create"},
        {"p_payload", QJsonObject{}},
        {"p_base_revision", QJsonObject{}}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name.toStdString());
    const QJsonObject reply = Backend::rpc(name, args, b.accessToken).toObject();
    // A missing "ok" also reads as false, for instance when the reply is no object at all. The
    // check of the reason below is what shows that the procedure itself refused.
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("reason").toString(), "forbidden");
    // Without any token the procedures refuse as well.
    EXPECT_FALSE(Backend::rpc(name, args).toObject().value("ok").toBool());
  }
  // A's role is untouched.
  EXPECT_FALSE(
      Backend::select(a, "roles", "id=eq." + role).at(0).toObject().value("deleted").toBool());
}

// These checks read the PostgreSQL catalogs over the admin connection. Most count the offenders
// and expect "0", so a table or procedure added later is covered without being listed here.
TEST(TenantIsolation, DatabaseRolesAndProceduresAreLockedDown) {
  // Every table has row-level security forced; the client key's role reaches none of them.
  EXPECT_EQ(Backend::adminScalar(
                "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname IN ('public', 'internal', 'auth') AND c.relkind = 'r' "
                "AND NOT (c.relrowsecurity AND c.relforcerowsecurity)"),
            "0");
  EXPECT_EQ(
      Backend::adminScalar(
          "SELECT count(*) FROM pg_tables WHERE schemaname IN ('public', 'internal', 'auth') "
          "AND (has_table_privilege('quorvane_anonymous', format('%I.%I', schemaname, tablename), "
          "'SELECT, INSERT, UPDATE, DELETE') OR has_table_privilege('quorvane_gateway', "
          "format('%I.%I', schemaname, tablename), 'SELECT, INSERT, UPDATE, DELETE'))"),
      "0");
  // The gateway's login role owns nothing and bypasses nothing.
  EXPECT_EQ(Backend::adminScalar(
                "SELECT rolbypassrls OR rolsuper FROM pg_roles WHERE rolname = 'quorvane_gateway'"),
            "f");
  // An owner can alter its tables and grant rights on them, so ownership would undo the missing
  // privileges checked above. pg_class also lists views, indexes and sequences, so these count
  // too.
  EXPECT_EQ(Backend::adminScalar(
                "SELECT count(*) FROM pg_class WHERE relowner = 'quorvane_gateway'::regrole"),
            "0");
  // Every procedure a device may call runs as the procedure role with a fixed search_path.
  EXPECT_EQ(Backend::adminScalar(
                "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                "WHERE n.nspname = 'public' AND has_function_privilege('quorvane_anonymous', "
                "p.oid, 'EXECUTE') "
                "AND NOT (p.prosecdef AND p.proowner = 'quorvane_api'::regrole "
                "AND array_to_string(p.proconfig, ',') LIKE '%search_path=%')"),
            "0");
  // The count of wrongly set up procedures above would also be zero if the role could execute none
  // at all. This lower bound rules that out and still leaves room for new procedures; one that is
  // removed on purpose needs the number lowered.
  EXPECT_GE(Backend::adminScalar(
                "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                "WHERE n.nspname = 'public' AND has_function_privilege('quorvane_anonymous', "
                "p.oid, 'EXECUTE')")
                .toInt(),
            23);
}
