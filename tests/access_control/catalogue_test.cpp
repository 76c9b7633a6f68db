// The permission catalogue, the default roles, staff resolution and the permission state.
#include <gtest/gtest.h>

#include <algorithm>

#include "access_control/application/default_roles.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_resolution.h"
#include "access_control/application/permission_state.h"
#include "access_control/resolution_cases.h"

namespace {
// Pins the permission catalogue, the default roles, staff resolution and the permission state to
// exact names, counts and texts, so a change to the catalogue shows up here at once. The tests
// call the rules directly, without a store or backend, and the resolution cases come from a loader
// shared with the store suite. This helper sorts its own copy of a list, so resolved permissions
// can be compared without regard to order while the caller's list stays as it was.
QStringList sorted(QStringList list) {
  std::sort(list.begin(), list.end());
  return list;
}
}  // namespace

TEST(PermissionCatalogue, HoldsFiftyNamesWithTheSixModulesFirst) {
  const QStringList& all = PermissionModules::allPermissions();
  ASSERT_EQ(all.size(), 50);
  EXPECT_EQ(all.first(), "purchase.access");
  EXPECT_EQ(all.at(5), "ledger.access");
  EXPECT_EQ(all.at(6), "parties.view");
  EXPECT_EQ(all.last(), "admin.view_audit_logs");
  // The six module accesses take positions 0 to 5, so everything from 6 on, 44 names, is an entry
  // permission. Putting a new name among the first six would break this split.
  EXPECT_EQ(PermissionModules::entryPermissions(), all.mid(6));
  EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 50);

  QStringList pageKeys;
  int granted = 0;
  for (const auto& def : PermissionModules::definitions()) {
    pageKeys << def.pageKey;
    granted += def.grantedPermissions.size();
    EXPECT_EQ(def.grantedPermissions, def.entryPermissions);
  }
  EXPECT_EQ(pageKeys, (QStringList{"purchase", "sale", "items", "expense", "employee", "ledger"}));
  // One term for each module, 39 in all. A name that belongs to two modules, such as
  // stock_batches.view, is counted in both.
  EXPECT_EQ(granted, 11 + 10 + 4 + 3 + 9 + 2);
  EXPECT_EQ(PermissionModules::byPageKey("sale")->accessPermission, "sales.access");
  EXPECT_EQ(PermissionModules::byAccessPermission("ledger.access")->pageKey, "ledger");
}

TEST(PermissionCatalogue, DerivesExpandsAndImpliesAsTabled) {
  using PermissionModules::deriveModuleAccessesFromEntryPermissions;
  using PermissionModules::expandCreateImplications;
  using PermissionModules::expandModuleAccesses;
  // The result is worked out while the table is being built, which lets one table cover four
  // different functions.
  struct Case {
    const char* what;
    PermissionSet result;
    QStringList expected;
  };
  // One entry can open two modules. Expanding keeps the access name and adds its entries, but
  // gives nothing for a name that is not a module access. Implying returns only the added names,
  // not the input, and payments.create brings delete as well as view. A create with no resource
  // before the dot implies nothing.
  const Case cases[] = {
      {"derive from stock_batches.view",
       deriveModuleAccessesFromEntryPermissions({"stock_batches.view"}),
       {"inventory.access", "ledger.access"}},
      {"derive from settings.view",
       deriveModuleAccessesFromEntryPermissions({"settings.view"}),
       {}},
      {"expand ledger.access",
       expandModuleAccesses({"ledger.access"}),
       {"ledger.access", "inventory.view", "stock_batches.view"}},
      {"expand sales.view", expandModuleAccesses({"sales.view"}), {}},
      {"imply customer_payments.create",
       expandCreateImplications({"customer_payments.create"}),
       {"customer_payments.view"}},
      {"imply payments.create",
       expandCreateImplications({"payments.create"}),
       {"payments.view", "payments.delete"}},
      {"imply .create", expandCreateImplications({".create"}), {}},
      {"imply settings.edit", expandCreateImplications({"settings.edit"}), {}},
      {"resolve explicit then derived",
       PermissionModules::resolveModuleAccesses({"ledger.access", "sales.view"}),
       {"ledger.access", "sales.access"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.toList(), c.expected) << c.what;
}

TEST(PermissionCatalogue, HomePagesAndTheOfflineSet) {
  EXPECT_TRUE(PermissionModules::canAccessHomePage("employee", QStringList{"employees.access"}));
  // The page asks for the module's access permission itself; holding one of its entry permissions
  // is not enough here.
  EXPECT_FALSE(PermissionModules::canAccessHomePage("employee", QStringList{"employees.view"}));
  // Settings is no module, so its page opens even with no permissions at all.
  EXPECT_TRUE(PermissionModules::canAccessHomePage("settings", QStringList{}));
  EXPECT_FALSE(PermissionModules::forPageKey("settings").has_value());

  const PermissionSet& offline = PermissionModules::offlineBusinessPermissions();
  // The full catalogue of 50 less the five administrative names listed below.
  EXPECT_EQ(offline.size(), 45);
  for (const char* missing :
       {"settings.manage_users", "settings.manage_roles", "admin.manage_users",
        "admin.manage_roles", "admin.view_audit_logs"}) {
    EXPECT_FALSE(offline.contains(missing)) << missing;
  }
  EXPECT_TRUE(offline.contains("settings.edit"));
  // Handed out by const reference: a caller cannot change the shared set.
  static_assert(
      std::is_const_v<
          std::remove_reference_t<decltype(PermissionModules::offlineBusinessPermissions())>>);
}

TEST(DefaultRoles, SetsByExactLowerCaseName) {
  EXPECT_EQ(DefaultRoles::getPermissionsForRole("admin"), PermissionModules::allPermissions());
  const QStringList manager = DefaultRoles::getPermissionsForRole("manager");
  EXPECT_EQ(manager.size(), 29);
  // The manager set holds neither a delete nor a module access permission.
  EXPECT_FALSE(std::any_of(manager.begin(), manager.end(), [](const QString& n) {
    return n.endsWith(".delete") || n.endsWith(".access");
  }));
  const QStringList viewer = DefaultRoles::getPermissionsForRole("viewer");
  EXPECT_EQ(viewer.size(), 10);
  EXPECT_FALSE(viewer.contains("salary.view"));
  // Names are matched as they stand, so a capital letter gives an empty set and not the admin's
  // full one.
  EXPECT_TRUE(DefaultRoles::getPermissionsForRole("Admin").isEmpty());
  EXPECT_TRUE(DefaultRoles::getPermissionsForRole("").isEmpty());
}

TEST(PermissionResolution, SharedCasesOfLiveUsersOnLiveRoles) {
  for (const ResolutionCase& c : loadResolutionCases()) {
    if (!c.userActive || c.roleDeleted) continue;  // the store suite covers those paths
    const PermissionSet resolved =
        PermissionResolution::resolveStaff(c.role, c.rolePermissions, c.overrides);
    // Permissions are compared as sorted lists, but the module accesses on the next check must
    // also come in the expected order.
    EXPECT_EQ(sorted(resolved.toList()), sorted(c.permissions)) << c.name.toStdString();
    EXPECT_EQ(PermissionModules::heldModuleAccesses(resolved).toList(), c.moduleAccesses)
        << c.name.toStdString();
  }
}

TEST(PermissionResolution, VersionCombinesRoleAndUserWithoutOverflow) {
  struct Case {
    qint64 role;
    qint64 user;
    qint64 expected;
  };
  // The role's version counts in millions and the user's fills the lower six digits, wrapped into
  // 0 to 999999: 3 and 1000007 give 3000000 + 7, and 1 and -1 give 1000000 + 999999. A large or
  // negative user version therefore cannot spill into the role's part.
  const Case cases[] = {
      {2, 5, 2000005}, {3, 1000007, 3000007}, {1, -1, 1999999}, {1, 0, 1000000}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionResolution::combinedVersion(c.role, c.user), c.expected)
        << c.role << "/" << c.user;
  }
}

TEST(PermissionState, QueriesTextFormAndEquality) {
  const PermissionState state = PermissionState::authenticated(
      "u1", PermissionSet{"sales.view", "sales.access"}, PermissionSet{"sales.access"}, 7);
  EXPECT_TRUE(state.can("sales.view"));
  // With an empty list canAny is false, as nothing in it is held, and canAll is true, as nothing
  // in it is missing.
  EXPECT_FALSE(state.canAny({}));
  EXPECT_TRUE(state.canAll({}));
  EXPECT_TRUE(state.canAny({"purchase.access", "sales.access"}));
  EXPECT_FALSE(state.canAll({"purchase.access", "sales.access"}));
  // The text gives the sizes of the two sets and not their names; an absent user or error prints
  // as null.
  EXPECT_EQ(state.toString(),
            "PermissionState(isAuthenticated: true, isLoading: false, userId: u1, permissions: 2, "
            "version: 7, moduleAccesses: 1, isOffline: false, isStale: false, error: null)");
  EXPECT_EQ(PermissionState::signedOut().toString(),
            "PermissionState(isAuthenticated: false, isLoading: false, userId: null, permissions: "
            "0, version: 0, moduleAccesses: 0, isOffline: false, isStale: false, error: null)");

  PermissionStateNotifier notifier;
  int changes = 0;
  QObject::connect(&notifier, &PermissionStateNotifier::changed, [&] { ++changes; });
  // The first value differs from the one the notifier starts with, so it counts as a change and
  // brings the counter to 1.
  notifier.setValue(state);
  notifier.setValue(PermissionState::authenticated(
      "u1", PermissionSet{"sales.access", "sales.view"}, PermissionSet{"sales.access"}, 7));
  EXPECT_EQ(changes, 1);  // the same sets in another order are no change
  notifier.setValue(PermissionState::signedOut());
  EXPECT_EQ(changes, 2);
}
