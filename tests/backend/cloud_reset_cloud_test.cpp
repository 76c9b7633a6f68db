// The cloud service's settings exchange, reset and owned-data question against the real gateway.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "support/fake_session_view.h"

namespace {

// Lies before any change the tests make, so a pull from here covers all rows of the owner.
const DateTime kEpoch = DateTime::utc(2020, 1, 1);

// A code-login device of the owner, its role granted the given permissions.
struct CodeLoginStaff {
  // The order matters: the owner writes the role, its grants and a token naming that role, and
  // only then does a second client claim the token. The session view is filled from the claimed
  // values before the service is built on it.
  CodeLoginStaff(OwnerSession& owner, const QStringList& permissions) {
    const QString stamp = DateTime::now().toCloudText();
    // Each staff device of a test has its own role and login token.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    // The random suffix lets one test create several staff devices for the same owner without the
    // upsert on id overwriting an earlier role.
    const QString roleId = owner.uid + "-staff-role-" + suffix;
    runTask(owner.client->from("roles").upsert({QJsonObject{{"id", roleId},
                                                            {"owner_uid", owner.uid},
                                                            {"name", "staff"},
                                                            {"created_at", stamp},
                                                            {"updated_at", stamp}}},
                                               "id"));
    QJsonArray grants;
    for (const QString& permission : permissions) {
      // The row id joins role and permission, and the upsert matches on owner, role and
      // permission, so each permission in the list gives one grant row.
      grants.append(QJsonObject{{"id", roleId + permission},
                                {"owner_uid", owner.uid},
                                {"role_id", roleId},
                                {"permission_id", permission},
                                {"permission_name", permission},
                                {"created_at", stamp},
                                {"updated_at", stamp}});
    }
    // A device without permissions has no grant rows, so no request with an empty array is sent.
    if (!grants.isEmpty()) {
      runTask(
          owner.client->from("role_permissions").upsert(grants, "owner_uid,role_id,permission_id"));
    }
    // Two random ids of 32 hexadecimal digits each give a login token of 64 characters.
    token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    // The row admits one use and expires 3600 seconds, one hour, after it is written, so the claim
    // below uses it up.
    runTask(owner.client->from("qr_login_tokens")
                .upsert({QJsonObject{{"token_id", owner.uid + "-token-" + suffix},
                                     {"owner_uid", owner.uid},
                                     {"token", token},
                                     {"role_id", roleId},
                                     {"max_uses", 1},
                                     {"expires_at", DateTime::now().addSeconds(3600).toCloudText()},
                                     {"created_at", stamp},
                                     {"updated_at", stamp}}},
                        "token_id"));
    // The staff user gets an id of its own. The owner's id goes only into the session view as
    // qrOwner.
    userId = "staff-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This client has its own store, so the device does not share the owner's sign-in.
    client = std::make_unique<BackendClient>(CloudBackend::get().config(), store);
    const QJsonValue claim =
        runTask(client->rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}}));
    // Google Test's ASSERT macros cannot be used in a constructor, so a refused claim is recorded
    // with its reason and the set-up continues.
    EXPECT_TRUE(claim["ok"].toBool()) << claim["reason"].toString().toStdString();
    // From here on the view describes a code-login user. Token and user id must be the pair just
    // claimed.
    session.qrUser = true;
    session.qrOwner = owner.uid;
    session.token = token;
    session.tokenUserId = userId;
    cloud = std::make_unique<CloudService>(*client, session);
  }

  // Members are destroyed in reverse order, so cloud goes first, then session and client, and the
  // store that client was built with goes last. Keep this order when adding members.
  InMemorySecureStore store;
  std::unique_ptr<BackendClient> client;
  QString token;
  QString userId;
  FakeSessionView session;
  std::unique_ptr<CloudService> cloud;
};

// Only the name varies between calls, so a test can tell whose push a row came from. The app-lock
// fields are all filled, which lets a test see whether they were written or left alone.
OwnerSettingsValues settingsNamed(const QString& name) {
  OwnerSettingsValues values;
  values.appName = name;
  values.taxEnabled = true;
  values.taxPercentage = 17.5;
  values.inventoryLedgerViewMode = "detail";
  values.defaultSaleTab = 1;
  values.appLockEnabled = true;
  values.appLockHash = "owner-hash";
  values.appLockSalt = "owner-salt";
  values.appLockKdf = "pbkdf2-sha256";
  values.appLockIterations = 600000;
  values.appLockUpdatedAt = "2024-04-01T00:00:00.000Z";
  return values;
}

class CloudResetCloud : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so owner and session must stay
  // above cloud, whose constructor arguments use both.
  CloudResetCloud() : cloud(*owner.client, session) { session.userId = owner.uid; }

  // Counts rows straight through the owner's gateway client and not through the service's pull
  // methods, so a fault in those cannot hide a remaining row. The table must have an owner_uid
  // column.
  qsizetype rowsOf(const QString& table, const QString& ownerId) {
    return runTask(owner.client->from(table).select("owner_uid").eq("owner_uid", ownerId).execute())
        .size();
  }

  OwnerSession owner;
  FakeSessionView session;
  CloudService cloud;
};

}  // namespace

TEST_F(CloudResetCloud, AnOwnerPushesAndPullsItsSettingsRow) {
  // An owner who never pushed has no row, which is reported as an empty optional and not as an
  // empty object.
  EXPECT_FALSE(runTask(cloud.pullSettings(owner.uid)).has_value());
  runTask(cloud.pushSettings(owner.uid, settingsNamed("First")));
  // The second push must replace the first: the name read back is Second, and the count at the end
  // is still one row.
  runTask(cloud.pushSettings(owner.uid, settingsNamed("Second")));
  const std::optional<QJsonObject> row = runTask(cloud.pullSettings(owner.uid));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->value("app_name").toString(), "Second");
  EXPECT_EQ(row->value("tax_percentage").toDouble(), 17.5);
  EXPECT_EQ(row->value("app_lock_iterations").toInteger(), 600000);
  EXPECT_TRUE(DateTime::parse(row->value("updated_at").toString()).has_value());
  EXPECT_TRUE(DateTime::parse(row->value("server_changed_at").toString()).has_value());
  EXPECT_EQ(rowsOf("user_settings", owner.uid), 1);
}

TEST_F(CloudResetCloud, AStaffDeviceExchangesSettingsThroughTheProceduresButNeverTheAppLock) {
  runTask(cloud.pushSettings(owner.uid, settingsNamed("Owner's")));
  CodeLoginStaff staff(owner, {"settings.edit"});
  OwnerSettingsValues mine = settingsNamed("Staff's");
  // The hash differs from the owner's, so a push that did write the lock fields would show up as
  // staff-hash in the row pulled next.
  mine.appLockHash = "staff-hash";
  runTask(staff.cloud->pushSettings(owner.uid, mine));

  const std::optional<QJsonObject> row = runTask(staff.cloud->pullSettings(owner.uid));
  ASSERT_TRUE(row.has_value());
  // The changed name proves that the push was accepted. Without this check, an unchanged hash
  // could also mean that nothing was written at all.
  EXPECT_EQ(row->value("app_name").toString(), "Staff's");
  // The staff device receives the owner's verifier and could not replace it.
  EXPECT_EQ(row->value("app_lock_hash").toString(), "owner-hash");
  EXPECT_TRUE(row->contains("server_changed_at"));

  // This device differs from the one above only in having no grants, so the refusal can be put
  // down to the missing permission.
  CodeLoginStaff unprivileged(owner, {});
  try {
    runTask(unprivileged.cloud->pushSettings(owner.uid, mine));
    // Reached only if the push returned normally. An exception of another type is not caught here
    // and fails the test by itself.
    ADD_FAILURE() << "a push without the permission went through";
  } catch (const CloudRefusal& refusal) {
    EXPECT_EQ(refusal.message(), "upsert_owner_settings rejected: permission_denied");
  }
}

TEST_F(CloudResetCloud, AResetEmptiesEveryTableOfTheOwnerAndItsStampsButKeepsTheMarker) {
  const QString u = owner.uid;
  // A second owner with rows of its own is the control: the reset must not reach beyond the id it
  // is given.
  OwnerSession other;
  FakeSessionView otherSession;
  CloudService otherCloud(*other.client, otherSession);
  const DateTime at = DateTime::utc(2024, 2, 1);
  // Puts one row each into parties, items, employees and user_settings. Together with the staff
  // device's role, grant and token rows, these make a later count of zero mean that something was
  // deleted.
  const auto fill = [&](CloudService& service, const QString& id) {
    runTask(service.pushParties({Party{
        .partyId = id + "-p", .ownerUid = id, .name = "P", .createdAt = at, .updatedAt = at}}));
    runTask(service.pushItems({Item{
        .itemId = id + "-i", .ownerUid = id, .name = "I", .createdAt = at, .updatedAt = at}}));
    Employee employee{.employeeId = id + "-e", .ownerUid = id, .name = "E"};
    employee.updatedAt = at;
    runTask(service.pushEmployees({employee}));
    runTask(service.pushSettings(id, settingsNamed("Shop")));
  };
  fill(otherCloud, other.uid);
  // The marker row exists before the reset; marking also clears the owner's rows, so they are
  // written afterwards.
  ASSERT_TRUE(runTask(cloud.markResetAt(u)).has_value());
  fill(cloud, u);
  CodeLoginStaff staff(owner, {"settings.edit"});  // roles, permissions and a login token

  // More than one listing page directly in the folder, and the settings page's sub-folder.
  StorageBucket stamps = owner.client->storage("stamps");
  // The index is padded to three digits, so 7 becomes s007.png and 102 becomes s102.png. With 103
  // files, a reset that cleared only the first listing page would leave some behind.
  for (int i = 0; i < 103; ++i) {
    runTask(
        stamps.upload(u + QStringLiteral("/s%1.png").arg(i, 3, 10, QChar('0')), "x", "image/png"));
  }
  runTask(stamps.upload(u + "/stamps/current.png", "x", "image/png"));

  runTask(cloud.deleteAllUserData(u));

  for (const char* table : {"employee_salary_months",
                            "attendance_records",
                            "parties",
                            "customers",
                            "items",
                            "purchases",
                            "sales",
                            "payments",
                            "factory_expenses",
                            "customer_payment_entries",
                            "employees",
                            "stock_movements",
                            "stock_batches",
                            "item_edit_history",
                            "party_balance_entries",
                            "user_settings",
                            "processed_commands",
                            "business_mutations",
                            "role_permissions",
                            "user_permission_overrides",
                            "qr_login_tokens",
                            "app_users",
                            "roles",
                            "permissions"}) {
    // The table name is added to the message because a bare count would not tell which pass of the
    // loop failed.
    EXPECT_EQ(rowsOf(table, u), 0) << table;
  }
  // The reset marker lives in user_meta, the one table checked here that must keep its row.
  EXPECT_EQ(rowsOf("user_meta", u), 1);
  // The other owner's party and settings were written before the reset and must both still be
  // there.
  EXPECT_EQ(runTask(otherCloud.pullParties(other.uid, kEpoch)).records.size(), 1);
  EXPECT_TRUE(runTask(otherCloud.pullSettings(other.uid)).has_value());
  EXPECT_TRUE(runTask(stamps.list(u)).isEmpty());
}

TEST_F(CloudResetCloud, MarkingAResetDeletesWhatAFailedResetLeftBehind) {
  const DateTime at = DateTime::utc(2024, 2, 1);
  // No reset has to fail for this test: a plain row that is present before the mark stands for
  // what a broken-off reset would leave.
  runTask(cloud.pushParties({Party{.partyId = owner.uid + "-left",
                                   .ownerUid = owner.uid,
                                   .name = "Left",
                                   .createdAt = at,
                                   .updatedAt = at}}));
  runTask(cloud.markResetAt(owner.uid));
  EXPECT_EQ(rowsOf("parties", owner.uid), 0);
}

TEST_F(CloudResetCloud, OwnerAndStaffReadTheResetMarker) {
  // Without a mark there is no time to report, so the optional is empty.
  EXPECT_FALSE(runTask(cloud.getLastResetAt(owner.uid)).has_value());
  const std::optional<DateTime> marked = runTask(cloud.markResetAt(owner.uid));
  ASSERT_TRUE(marked.has_value());
  // The time returned by marking and the time read back must be exactly equal, so neither may be
  // rounded differently from the other.
  EXPECT_EQ(runTask(cloud.getLastResetAt(owner.uid)), marked);

  // The mark deleted the owner's access rows, so the staff device is set up afterwards.
  CodeLoginStaff staff(owner, {});
  EXPECT_EQ(runTask(staff.cloud->getLastResetAt(owner.uid)), marked);
}

TEST_F(CloudResetCloud, OwnedDataIsFoundDeletedRowsCountAndABlankIdAsksNothing) {
  EXPECT_FALSE(runTask(cloud.hasAnyOwnedData(owner.uid)));
  const DateTime at = DateTime::utc(2024, 2, 1);
  runTask(cloud.pushStockMovements({StockMovement{
      .movementId = owner.uid + "-m", .ownerUid = owner.uid, .createdAt = at, .updatedAt = at}}));
  // The spaces around the id must be trimmed before the query, since no row carries an owner id
  // with blanks.
  EXPECT_TRUE(runTask(cloud.hasAnyOwnedData(" " + owner.uid + " ")));

  OwnerSession other;
  // The session view still names the first owner, so the calls below pass the other owner's id
  // explicitly.
  CloudService otherCloud(*other.client, session);
  // The only row of this owner is marked deleted, so a true answer can come only from counting
  // deleted rows.
  runTask(otherCloud.pushParties({Party{.partyId = other.uid + "-gone",
                                        .ownerUid = other.uid,
                                        .name = "Gone",
                                        .createdAt = at,
                                        .updatedAt = at,
                                        .deleted = true,
                                        .deletedAt = at}}));
  EXPECT_TRUE(runTask(otherCloud.hasAnyOwnedData(other.uid)));

  // The address is one where no server is expected, so a question that does send a request ends in
  // a network error.
  BackendConfig deadConfig = CloudBackend::get().config();
  deadConfig.endpoint = QUrl("http://127.0.0.1:9");
  InMemorySecureStore store;
  BackendClient dead(deadConfig, store);
  CloudService offline(dead, session);
  // Blanks trim to an empty id and the answer is false without a request. The next line asks the
  // same service with a real id and must raise, which proves that the connection really is dead.
  EXPECT_FALSE(runTask(offline.hasAnyOwnedData("   ")));
  EXPECT_THROW(runTask(offline.hasAnyOwnedData(owner.uid)), BackendNetworkError);
}
