// A staff channel hears of a change only what the session's snapshot would hold of the row: its
// own access records unless it manages users, its own device slots unless it administers users,
// the app-lock verifiers only while the lock is on. The owner hears its rows whole.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>
#include <memory>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

// Every listener joins all of these, so a table added here must be one the gateway accepts for the
// owner and for staff alike.
const QStringList kTables = {"roles",     "role_permissions", "user_permission_overrides",
                             "app_users", "user_settings",    "user_devices"};

// The role id is kept beside the session because later changes address the member's role row and
// its permissions, not only the user.
struct StaffMember {
  Staff session;
  QString role;
};

// Grants the rights to a new role before a session is claimed for it, so the session starts out
// with them. What an empty list means depends on the role's name: "admin" has every right by
// default.
StaffMember staffWithRights(const Owner& owner, const QString& roleName,
                            const QStringList& rights) {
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
  // With no rights listed there is no row to write, so the request is skipped.
  if (!grants.isEmpty()) {
    EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
              201);
  }
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return StaffMember{staff.value_or(Staff{}), role};
}

// One socket subscribed to every realtime table of the owner, one channel per table.
std::unique_ptr<Channel> listenToEverything(const Owner& owner, const QJsonObject& auth) {
  // All tables share one socket and the same owner-wide filter, even user_devices. The filter
  // therefore hides nothing between users of one owner, and whatever a staff session does not hear
  // was held back by the gateway. The single socket also gives the one ordered stream that the
  // closing "last" change relies on.
  auto channel = std::make_unique<Channel>();
  for (const QString& table : kTables) {
    EXPECT_EQ(channel->join("rights:" + table, table, "owner_uid=eq." + owner.uid, auth), "ok")
        << qPrintable(table);
  }
  return channel;
}

QJsonObject staffAuth(const Staff& s) {
  return {{"session_token", s.sessionToken}, {"user_id", s.userId}};
}

// The change events of the table whose new row holds the value in that column.
QList<QJsonObject> eventsOf(const QList<QJsonObject>& changes, const QString& table,
                            const QString& column, const QString& value) {
  // Matches on the new row only; a missing column reads as an empty string and does not match.
  // Since one row may change several times, the value has to be unique to the change looked for,
  // as "stock renamed" and "last" are for the same user.
  QList<QJsonObject> out;
  for (const QJsonObject& c : changes) {
    if (c.value("table").toString() == table &&
        c.value("new").toObject().value(column).toString() == value) {
      out.append(c);
    }
  }
  return out;
}

// Carries the role and the active flag along, so a rename leaves the member's rights as they were.
// secondsAhead must grow with each write to the same row: the stock watcher's is written with 3
// and then with 4.
QJsonObject userRow(const Owner& owner, const StaffMember& member, const QString& name,
                    int secondsAhead) {
  return {{"user_id", member.session.userId},
          {"owner_uid", owner.uid},
          {"email", member.session.userId + "@staff.invalid"},
          {"name", name},
          {"role_id", member.role},
          {"is_active", true},
          {"deleted", false},
          {"updated_at", nowIso(secondsAhead)}};
}

}  // namespace

// Runs in three steps: open the channels, make every change, then compare what each listener
// heard. Changes are found by their values, not by their position, because the listeners hear
// different numbers of them.
TEST(RealtimeRights, AStaffChannelHearsOnlyWhatItsSnapshotHolds) {
  const Owner owner = Backend::newOwner("rt-rights");
  // Stored before anyone joins, so it causes no event of its own. Its verifiers become the old row
  // of the first case, which lets the test check that they are withheld on that side too.
  ASSERT_EQ(Backend::upsert(owner, "user_settings",
                            {QJsonObject{{"owner_uid", owner.uid},
                                         {"app_name", "first"},
                                         {"app_lock_enabled", false},
                                         {"app_lock_hash", "verifier-1"},
                                         {"app_lock_salt", "salt-1"},
                                         {"app_lock_recovery_hash", "recovery-1"},
                                         {"app_lock_recovery_salt", "recovery-salt-1"},
                                         {"updated_at", nowIso()}}},
                            "owner_uid"),
            201);
  const StaffMember stock = staffWithRights(owner, "stock watcher", {"inventory.view"});
  const StaffMember admin = staffWithRights(owner, "admin", {});  // every right by default
  // The seller opens no channel; it exists so that other users' rows, roles and devices can
  // change.
  const StaffMember seller = staffWithRights(owner, "seller", {"sales.create"});

  // All three join before the first change, since a change made earlier would not reach them.
  const auto ownerChannel = listenToEverything(owner, {{"access_token", owner.accessToken}});
  const auto stockChannel = listenToEverything(owner, staffAuth(stock.session));
  const auto adminChannel = listenToEverything(owner, staffAuth(admin.session));

  const QStringList lockVerifiers = {"app_lock_hash", "app_lock_salt", "app_lock_recovery_hash",
                                     "app_lock_recovery_salt"};
  // ASSERT in a lambda leaves only the lambda, not the test. A failed write is met again further
  // down, where the owner must have heard exactly one event for each case.
  const auto upsert = [&](const QString& table, const QJsonObject& row, const QString& conflict) {
    ASSERT_EQ(Backend::upsert(owner, table, {row}, conflict), 201) << qPrintable(table);
  };
  // The caller chooses the id so that the case can look for it. The right must be new to the role,
  // as the conflict key is owner, role and permission: the seller holds sales.create and gets
  // sales.view, the stock watcher holds inventory.view and gets stock_batches.view.
  const auto grant = [&](const StaffMember& member, const QString& id, const QString& right) {
    upsert("role_permissions",
           {{"id", id},
            {"owner_uid", owner.uid},
            {"role_id", member.role},
            {"permission_id", right},
            {"permission_name", right},
            {"updated_at", nowIso()},
            {"deleted", false}},
           "owner_uid,role_id,permission_id");
  };
  // Denies a right that neither the seller nor the stock watcher was granted, so the override
  // makes an event without changing what the session may hear.
  const auto deny = [&](const StaffMember& member, const QString& id, const QString& right) {
    upsert("user_permission_overrides",
           {{"id", id},
            {"owner_uid", owner.uid},
            {"user_id", member.session.userId},
            {"permission_id", right},
            {"permission_name", right},
            {"allowed", false},
            {"updated_at", nowIso()},
            {"deleted", false}},
           "id");
  };
  const auto renameRole = [&](const StaffMember& member, const QString& name) {
    upsert("roles",
           {{"id", member.role},
            {"owner_uid", owner.uid},
            {"name", name},
            {"description", ""},
            {"updated_at", nowIso(5)},
            {"deleted", false}},
           "owner_uid,id");
  };
  // Goes through the call a device would use, with the member's own session, instead of writing
  // the row directly. The slot then holds a claim_session, the key that the device cases expect
  // the owner to read and staff not to.
  const auto claimDevice = [&](const StaffMember& member, const QString& device) {
    ASSERT_TRUE(Backend::rpc("claim_device_slot", {{"p_user_id", member.session.userId},
                                                   {"p_owner_uid", owner.uid},
                                                   {"p_device_id", device},
                                                   {"p_device_name", device},
                                                   {"p_platform", "linux"},
                                                   {"p_qr_token", member.session.sessionToken}})
                    .toObject()
                    .value("ok")
                    .toBool());
  };

  // Made up front because each id is used twice: inside the change and as the value that finds its
  // event. The lambdas hold them by reference, so they must live until the changes have run.
  const QString sellerGrant = uniqueId("rp");
  const QString stockGrant = uniqueId("rp");
  const QString sellerOverride = uniqueId("ov");
  const QString stockOverride = uniqueId("ov");
  const QString sellerDevice = uniqueId("device");
  const QString stockDevice = uniqueId("device");
  struct Case {
    const char* what;
    // Run later, in the order of the array, after the whole table of cases has been built.
    std::function<void()> change;
    // The value must pick out exactly one event in everything the owner hears; the comparison
    // stops the test otherwise.
    QString table, column, value;  // what names the change's new row
    bool stockHears;               // the view-only inventory session (the owner and the
                                   // user administrator hear every case)
    QStringList staffMayNotRead;   // keys the owner reads in the row and no staff session does
    // Checked for a non-empty text, so a key that is present but blank does not pass.
    QStringList staffReads;        // keys every staff session reads in the new row
  };
  const Case cases[] = {
      {"settings with the lock off",
       [&] {
         // Writes a second set of verifiers while the lock is off. The event then holds verifier-1
         // in its old row and verifier-2 in its new one, and staff may see neither.
         upsert("user_settings",
                {{"owner_uid", owner.uid},
                 {"app_name", "lock off"},
                 {"app_lock_enabled", false},
                 {"app_lock_hash", "verifier-2"},
                 {"app_lock_salt", "salt-2"},
                 {"app_lock_recovery_hash", "recovery-2"},
                 {"app_lock_recovery_salt", "recovery-salt-2"},
                 {"updated_at", nowIso(1)}},
                "owner_uid");
       },
       "user_settings",
       "app_name",
       "lock off",
       true,
       lockVerifiers,
       {}},
      {"settings with the lock on, which every device checks",
       [&] {
         // Leaves the verifiers out of the write, so those in the event come from the row as
         // already stored. This case has to follow the one with the lock off, whose updated_at is
         // one second earlier.
         upsert("user_settings",
                {{"owner_uid", owner.uid},
                 {"app_name", "lock on"},
                 {"app_lock_enabled", true},
                 {"updated_at", nowIso(2)}},
                "owner_uid");
       },
       "user_settings",
       "app_name",
       "lock on",
       true,
       {},
       {"app_lock_hash", "app_lock_salt"}},
      {"another staff user's record",
       [&] {
         // Changes a colleague's record within the same owner: the user administrator must hear
         // it, the stock watcher must not.
         upsert("app_users", userRow(owner, seller, "seller renamed", 3), "owner_uid,user_id");
       },
       "app_users",
       "name",
       "seller renamed",
       false,
       {},
       {}},
      {"its own user record",
       [&] { upsert("app_users", userRow(owner, stock, "stock renamed", 3), "owner_uid,user_id"); },
       "app_users",
       "name",
       "stock renamed",
       true,
       {},
       {}},
      {"another staff user's override",
       [&] { deny(seller, sellerOverride, "sales.delete"); },
       "user_permission_overrides",
       "id",
       sellerOverride,
       false,
       {},
       {}},
      {"its own override",
       [&] { deny(stock, stockOverride, "sales.delete"); },
       "user_permission_overrides",
       "id",
       stockOverride,
       true,
       {},
       {}},
      {"another role's permission",
       [&] { grant(seller, sellerGrant, "sales.view"); },
       "role_permissions",
       "id",
       sellerGrant,
       false,
       {},
       {}},
      {"its own role's permission",
       [&] { grant(stock, stockGrant, "stock_batches.view"); },
       "role_permissions",
       "id",
       stockGrant,
       true,
       {},
       {}},
      {"another role",
       [&] { renameRole(seller, "seller role renamed"); },
       "roles",
       "name",
       "seller role renamed",
       false,
       {},
       {}},
      {"its own role",
       [&] { renameRole(stock, "stock role renamed"); },
       "roles",
       "name",
       "stock role renamed",
       true,
       {},
       {}},
      {"another staff user's device slot",
       [&] { claimDevice(seller, sellerDevice); },
       "user_devices",
       "device_id",
       sellerDevice,
       false,
       {"claim_session"},
       {}},
      {"its own device slot",
       [&] { claimDevice(stock, stockDevice); },
       "user_devices",
       "device_id",
       stockDevice,
       true,
       {"claim_session"},
       {}},
  };
  // All changes are made before anything is read. Waiting after each one for a silence would cost
  // a full wait for every event that must not come.
  for (const Case& c : cases) c.change();
  // Every subscriber hears the last change, and each hears changes in their order: once it has
  // it, it has all it will hear of the others.
  upsert("app_users", userRow(owner, stock, "last", 4), "owner_uid,user_id");
  // Holds, for each channel, everything it has heard so far.
  QHash<Channel*, QList<QJsonObject>> heard;
  for (Channel* channel : {ownerChannel.get(), stockChannel.get(), adminChannel.get()}) {
    // The list is empty at first, so each channel is polled at least once, and at most 50 times.
    // The result is assigned, not appended, because changes() returns earlier events again along
    // with new ones.
    for (int i = 0; i < 50 && eventsOf(heard[channel], "app_users", "name", "last").isEmpty();
         ++i) {
      heard[channel] = channel->changes(100);
    }
    // Without the last change the list may be incomplete, and a missing event would prove nothing,
    // so the test stops here.
    ASSERT_EQ(eventsOf(heard[channel], "app_users", "name", "last").size(), 1);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<QJsonObject> toOwner =
        eventsOf(heard[ownerChannel.get()], c.table, c.column, c.value);
    // The owner's copy is the control: it shows that the change did produce an event, so silence
    // on a staff channel means that it was held back.
    ASSERT_EQ(toOwner.size(), 1);
    // The owner must see each of these keys, or their absence from the staff copy would say
    // nothing about filtering.
    for (const QString& key : c.staffMayNotRead) {
      EXPECT_TRUE(toOwner[0].value("new").toObject().contains(key)) << "owner: " << qPrintable(key);
    }
    const struct {
      const char* who;
      Channel* channel;
      bool hears;
    } staff[] = {{"inventory viewer", stockChannel.get(), c.stockHears},
                 {"user administrator", adminChannel.get(), true}};
    for (const auto& s : staff) {
      SCOPED_TRACE(s.who);
      const QList<QJsonObject> events = eventsOf(heard[s.channel], c.table, c.column, c.value);
      ASSERT_EQ(events.size(), s.hears ? 1 : 0);
      // Nothing was heard, as expected, and the checks below would read the first element of an
      // empty list.
      if (!s.hears) continue;
      // Withholding a key from the new row alone would still give away its previous value, so both
      // sides are checked. An event without an old row reads as an empty object and passes.
      for (const char* side : {"new", "old"}) {
        for (const QString& key : c.staffMayNotRead) {
          EXPECT_FALSE(events[0].value(side).toObject().contains(key))
              << side << ": " << qPrintable(key);
        }
      }
      for (const QString& key : c.staffReads) {
        EXPECT_FALSE(events[0].value("new").toObject().value(key).toString().isEmpty())
            << qPrintable(key);
      }
    }
  }
  // No other staff user's row of any table reached the inventory viewer.
  for (const QJsonObject& event : heard[stockChannel.get()]) {
    for (const char* side : {"new", "old"}) {
      const QJsonObject row = event.value(side).toObject();
      EXPECT_NE(row.value("user_id").toString(), seller.session.userId);
      EXPECT_NE(row.value("user_id").toString(), admin.session.userId);
      // A role's own row names it in "id", other tables in "role_id". A table without the column
      // gives an empty string, which differs from any real role id and passes.
      const QString roleKey = event.value("table").toString() == "roles" ? "id" : "role_id";
      EXPECT_NE(row.value(roleKey).toString(), seller.role);
    }
  }
}
