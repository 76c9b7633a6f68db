// Business records, role permissions, credentials, credential roles and commands are keyed within
// their owner: another tenant who writes rows with an owner's ids first blocks none of that
// owner's writes, on any road a device takes, and no write by id reaches the other tenant's row.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// One case of the table-driven test. The key text serves as the JSON field of a row, as the
// conflict column of an upsert and as a column name in raw SQL, so it has to be the exact column
// name and nothing else.
struct BusinessTable {
  const char* table;
  const char* key;
  // False makes the squatting test skip both delta roads for this table; the REST roads run either
  // way.
  bool deltaTable;  // written by push_owner_delta too
};

// The position of sales matters: the delete test takes kTables[0] as its sales table, so a new
// entry goes after it. A table added here also has to accept the five columns businessRow fills.
const BusinessTable kTables[] = {
    {"sales", "sale_id", false},
    {"purchases", "purchase_id", true},
    {"factory_expenses", "factory_expense_id", true},
    {"customers", "customer_id", true},
    {"customer_payment_entries", "payment_id", false},
    {"parties", "party_id", true},
    {"payments", "payment_id", true},
    {"items", "item_id", true},
    {"item_edit_history", "edit_id", true},
    {"stock_batches", "batch_id", true},
    {"stock_movements", "movement_id", true},
    {"employees", "employee_id", true},
    {"attendance_records", "attendance_id", true},
    {"employee_salary_months", "salary_month_id", true},
};

// A new road needs a case in roadName and in writeOnRoad, and a place in the list the squatting
// test loops over, since that list is spelled out by hand.
enum class Road { RestUpsert, RestInsert, OwnerDelta, StaffDelta, StaffSaleSave };

// Used for the failure trace, where it tells apart the roads that run against one table.
const char* roadName(Road road) {
  switch (road) {
    case Road::RestUpsert:
      return "REST upsert naming the id";
    case Road::RestInsert:
      return "REST insert";
    case Road::OwnerDelta:
      return "owner's push_owner_delta";
    case Road::StaffDelta:
      return "staff push_owner_delta";
    case Road::StaffSaleSave:
      return "staff \"sale.save\"";
  }
  return "";
}

// Every business table has this column; each tenant writes its own name into it.
constexpr char kMark[] = "created_by_device_name";

// Holder and squatter rows are built here with the same id, so they differ in owner, mark and the
// moment of writing. The mark is what later shows whose write a stored row came from.
QJsonObject businessRow(const BusinessTable& t, const QString& owner, const QString& id,
                        const QString& mark) {
  return QJsonObject{{t.key, id},
                     {"owner_uid", owner},
                     {kMark, mark},
                     {"created_at", nowIso()},
                     {"updated_at", nowIso()}};
}

// Writes the holder's row on the road; true when the write was reported as done.
bool writeOnRoad(Road road, const BusinessTable& t, const Owner& holder, const Staff& staff,
                 const QJsonObject& row) {
  // The delta format is an object of table name to array of rows, here one table with one row.
  // Only the two delta roads send it.
  const QJsonObject changes{{t.table, QJsonArray{row}}};
  switch (road) {
    // The conflict column is the id alone, without the owner. The write therefore has to end up on
    // the holder's own row even though the squatter already has a row with that id.
    case Road::RestUpsert:
      return Backend::upsert(holder, t.table, {row}, t.key) == 201;
    // No upsert or conflict parameter is sent, so this is a bare insert: if ids were unique across
    // owners, it would have no way round the squatter's row and the status would not be 201.
    case Road::RestInsert:
      return Backend::request("POST", QString("/api/tables/") + t.table,
                              QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact),
                              holder.accessToken)
                 .status == 201;
    // A reply that is not an object, or has no "ok", turns into false through toObject, value and
    // toBool, so an error reply counts as a write not done.
    case Road::OwnerDelta:
      return Backend::rpc("push_owner_delta", {{"p_owner_uid", holder.uid}, {"p_changes", changes}},
                          holder.accessToken)
          .toObject()
          .value("ok")
          .toBool();
    // Staff send no access token as the last argument. The actor id and the session token inside
    // the arguments identify them instead.
    case Road::StaffDelta:
      return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                               {"p_actor_user_id", staff.userId},
                                               {"p_token", staff.sessionToken},
                                               {"p_changes", changes}})
          .toObject()
          .value("ok")
          .toBool();
    // Here the session token travels inside the payload as qr_token, and the sale id is given
    // twice, beside the sale and within it. The command id is new on each call, so no call can be
    // taken for a repeat of an earlier one.
    case Road::StaffSaleSave:
      return Backend::rpc("apply_mutation",
                          {{"p_uuid", uniqueId("cmd")},
                           {"p_owner", staff.ownerUid},
                           {"p_actor_user_id", staff.userId},
                           {"p_kind", "sale.save"},
                           {"p_payload", QJsonObject{{"qr_token", staff.sessionToken},
                                                     {"sale_id", row.value(t.key)},
                                                     {"sale", row}}}})
          .toObject()
          .value("ok")
          .toBool();
  }
  // Reached only by a value outside the enumerators; false then fails the caller's expectation.
  return false;
}

// Reads with the owner's own access and filters by id only, so the number of rows is what that
// owner can see. With any count but one it returns text such as "0 rows" or "2 rows", which
// matches no mark and prints the count in the failure. Seeing the other tenant's row as well would
// give "2 rows".
QString markOf(const Owner& owner, const BusinessTable& t, const QString& id) {
  const QJsonArray rows = Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id));
  if (rows.size() != 1) return QStringLiteral("%1 rows").arg(rows.size());
  return rows.at(0).toObject().value(kMark).toString();
}

}  // namespace

// Runs each table over the roads that apply to it: four for a delta table, three for sales and two
// for customer_payment_entries, 53 cases in all. In each case the squatter takes the id first,
// then the holder writes the same id and both rows are read back.
TEST(BusinessKeys, ASquattedRecordIdBlocksNoWriteOfItsOwner) {
  const Owner holder = Backend::newOwner("bizholder");
  const Owner squatter = Backend::newOwner("bizsquatter");
  // One staff session of the holder serves all the staff cases.
  const Staff staff = Backend::newStaff(holder, "admin");

  for (const BusinessTable& t : kTables) {
    for (Road road : {Road::RestUpsert, Road::RestInsert, Road::OwnerDelta, Road::StaffDelta,
                      Road::StaffSaleSave}) {
      if (!t.deltaTable && (road == Road::OwnerDelta || road == Road::StaffDelta)) continue;
      // The staff sale command writes sales only. QLatin1String makes this compare the text;
      // comparing the two char pointers would not.
      if (road == Road::StaffSaleSave && QLatin1String(t.table) != QLatin1String("sales")) continue;
      SCOPED_TRACE(std::string(t.table) + " by " + roadName(road));
      // A new id per case keeps rows of earlier roads on the same table out of the count below.
      const QString id = uniqueId("squat");
      // The squatter learned the id and writes first, under its own owner.
      ASSERT_EQ(
          Backend::upsert(squatter, t.table, {businessRow(t, squatter.uid, id, "squatter")}, t.key),
          201);
      EXPECT_TRUE(writeOnRoad(road, t, holder, staff, businessRow(t, holder.uid, id, "holder")));
      EXPECT_EQ(markOf(holder, t, id), "holder");
      // The holder's write may also succeed by overwriting the squatter's row, which the check on
      // the holder alone would not show.
      EXPECT_EQ(markOf(squatter, t, id), "squatter");
      // Counted with admin access, so rows of both owners are seen. Two means one row each; one
      // would mean that the second write replaced the first or was not stored.
      EXPECT_EQ(
          Backend::adminScalar(
              QString("SELECT count(*) FROM public.%1 WHERE %2 = '%3'").arg(t.table, t.key, id)),
          "2");
    }
  }
}

// Both owners store a sale with the same id, then the holder deletes it by that id. The command
// names its owner, and the deletion has to stay within it.
TEST(BusinessKeys, AWriteByIdReachesOnlyTheCallersRow) {
  const Owner holder = Backend::newOwner("bizdel");
  const Owner squatter = Backend::newOwner("bizdelsquat");
  const BusinessTable sales = kTables[0];
  const QString saleId = uniqueId("sale");
  ASSERT_EQ(Backend::upsert(squatter, "sales", {businessRow(sales, squatter.uid, saleId, "s")},
                            "sale_id"),
            201);
  ASSERT_EQ(
      Backend::upsert(holder, "sales", {businessRow(sales, holder.uid, saleId, "h")}, "sale_id"),
      201);
  // An owner acts as itself: the actor id is the owner's uid and the access token goes with the
  // call. The delete payload spells its field saleId, unlike the sale_id of a save.
  const QJsonObject deleted = Backend::rpc("apply_mutation",
                                           {{"p_uuid", uniqueId("cmd")},
                                            {"p_owner", holder.uid},
                                            {"p_actor_user_id", holder.uid},
                                            {"p_kind", "sale.delete"},
                                            {"p_payload", QJsonObject{{"saleId", saleId}}}},
                                           holder.accessToken)
                                  .toObject();
  ASSERT_TRUE(deleted.value("ok").toBool()) << QJsonDocument(deleted).toJson().constData();
  // The deletion sets a flag, so both rows are still there to be read. Ordering by the comparison
  // with the holder's uid puts false before true, so the squatter comes first whatever the uids
  // are: for uids S and H the text is "S:false,H:true".
  EXPECT_EQ(Backend::adminScalar(QString("SELECT string_agg(owner_uid || ':' || deleted::text, ',' "
                                         "ORDER BY owner_uid = '%1') FROM public.sales "
                                         "WHERE sale_id = '%2'")
                                     .arg(holder.uid, saleId)),
            squatter.uid + ":false," + holder.uid + ":true");
}

// Five sections share the two owners. In each, the squatter uses an id first and the holder then
// uses the same one; the squatter's step is an ASSERT, because without it the holder's success
// would prove nothing.
TEST(BusinessKeys, IdsOfAccessRecordsCredentialsAndCommandsAreFreeWithinEachOwner) {
  const Owner holder = Backend::newOwner("idholder");
  const Owner squatter = Backend::newOwner("idsquatter");
  const QString squatterRole = Backend::createRole(squatter, "viewer");
  const QString holderRole = Backend::createRole(holder, "viewer");

  // A role permission's id.
  const QString permissionRowId = uniqueId("rp");
  // The id is captured from outside, so both owners' rows carry the same one while owner and role
  // come from the arguments.
  auto permissionRow = [&](const Owner& o, const QString& role) {
    return QJsonObject{{"id", permissionRowId},
                       {"owner_uid", o.uid},
                       {"role_id", role},
                       {"permission_id", "sales.view"},
                       {"permission_name", "sales.view"},
                       {"updated_at", nowIso()},
                       {"deleted", false}};
  };
  // The conflict columns leave out the id. The two rows differ in owner and so never meet on those
  // columns, which leaves the id as the only thing they could clash on.
  ASSERT_EQ(Backend::upsert(squatter, "role_permissions", {permissionRow(squatter, squatterRole)},
                            "owner_uid,role_id,permission_id"),
            201);
  EXPECT_EQ(Backend::upsert(holder, "role_permissions", {permissionRow(holder, holderRole)},
                            "owner_uid,role_id,permission_id"),
            201);
  EXPECT_EQ(Backend::select(holder, "role_permissions", "id=eq." + permissionRowId).size(), 1);

  // A credential's id, published through the procedure.
  const QString tokenId = uniqueId("tok");
  // Each call draws a new code and takes the caller's own role, so the token id is what the two
  // credentials share. The expiry lies 600 seconds ahead.
  auto publish = [&](const Owner& o, const QString& role) {
    return Backend::rpc("publish_login_credential",
                        {{"p_owner_uid", o.uid},
                         {"p_row", QJsonObject{{"token_id", tokenId},
                                               {"role_id", role},
                                               {"credential_type", "otp"},
                                               {"otp", randomOtp()},
                                               {"expires_at", nowIso(600)}}}},
                        o.accessToken)
        .toObject();
  };
  ASSERT_TRUE(publish(squatter, squatterRole).value("ok").toBool());
  const QJsonObject published = publish(holder, holderRole);
  EXPECT_TRUE(published.value("ok").toBool()) << QJsonDocument(published).toJson().constData();
  EXPECT_EQ(Backend::select(holder, "qr_login_tokens", "token_id=eq." + tokenId).size(), 1);

  // A per-credential role's id.
  const QString customRole = uniqueId("role");
  // The role name is built from the id, so the two owners' roles are equal in both id and name.
  auto createCustom = [&](const Owner& o) {
    return Backend::rpc(
               "create_credential_role",
               {{"p_owner_uid", o.uid},
                {"p_role", QJsonObject{{"id", customRole}, {"name", "__qr_custom_" + customRole}}},
                {"p_permissions", QJsonArray{"sales.view"}}},
               o.accessToken)
        .toObject();
  };
  ASSERT_TRUE(createCustom(squatter).value("ok").toBool());
  const QJsonObject created = createCustom(holder);
  EXPECT_TRUE(created.value("ok").toBool()) << QJsonDocument(created).toJson().constData();
  // One permission was asked for, so the reply has to list exactly one row.
  EXPECT_EQ(created.value("role_permissions").toArray().size(), 1);
  EXPECT_EQ(Backend::select(holder, "roles", "id=eq." + customRole).size(), 1);

  // A command's id: the squatter's command of that id is not the holder's.
  const QString uuid = uniqueId("cmd");
  // The party id is new on each call; the two commands have the command id in common, not their
  // subject.
  auto command = [&](const Owner& o) {
    return Backend::rpc("apply_mutation",
                        {{"p_uuid", uuid},
                         {"p_owner", o.uid},
                         {"p_actor_user_id", o.uid},
                         {"p_kind", "party.review"},
                         {"p_payload", QJsonObject{{"partyId", uniqueId("party")},
                                                   {"action", "pendingDelete"}}}},
                        o.accessToken)
        .toObject();
  };
  ASSERT_TRUE(command(squatter).value("ok").toBool());
  const QJsonObject mine = command(holder);
  EXPECT_TRUE(mine.value("ok").toBool()) << QJsonDocument(mine).toJson().constData();
  // "ok" alone would not tell a command that was carried out from one answered as a repeat of the
  // squatter's.
  EXPECT_FALSE(mine.value("duplicate").toBool());
  // The command has to be on record for the holder in both tables, read with the holder's own
  // access.
  EXPECT_EQ(Backend::select(holder, "processed_commands", "command_uuid=eq." + uuid).size(), 1);
  EXPECT_EQ(Backend::select(holder, "business_mutations", "command_uuid=eq." + uuid).size(), 1);

  // A staff customer payment of a squatted id.
  const Staff staff = Backend::newStaff(holder, "manager");
  const QString paymentId = uniqueId("cpay");
  // The squatter's amount is 1.0 and the staff payment below is 25.0, so the amount read at the
  // end shows which write the holder's row came from.
  ASSERT_EQ(Backend::upsert(squatter, "customer_payment_entries",
                            {QJsonObject{{"payment_id", paymentId},
                                         {"owner_uid", squatter.uid},
                                         {"amount", 1.0},
                                         {"updated_at", nowIso()}}},
                            "payment_id"),
            201);
  const QJsonObject payment =
      Backend::rpc("apply_mutation", {{"p_uuid", uniqueId("cmd")},
                                      {"p_owner", staff.ownerUid},
                                      {"p_actor_user_id", staff.userId},
                                      {"p_kind", "customer_payment.create"},
                                      {"p_payload", QJsonObject{{"qr_token", staff.sessionToken},
                                                                {"paymentId", paymentId},
                                                                {"customerId", uniqueId("cust")},
                                                                {"amount", 25.0}}}})
          .toObject();
  EXPECT_TRUE(payment.value("ok").toBool()) << QJsonDocument(payment).toJson().constData();
  const QJsonArray stored =
      Backend::select(holder, "customer_payment_entries", "payment_id=eq." + paymentId);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_DOUBLE_EQ(stored.at(0).toObject().value("amount").toDouble(), 25.0);
}
