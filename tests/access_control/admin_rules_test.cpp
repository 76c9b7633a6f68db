// The access-administration rules without screens: ages, permission names, the user order, the
// overrides save plan and the approval groups.
#include <gtest/gtest.h>

#include <QSet>

#include "access_control/application/access_age_texts.h"
#include "access_control/application/approval_groups.h"
#include "access_control/application/override_save_plan.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_names.h"
#include "access_control/application/user_list.h"
#include "core/errors.h"

namespace {
// Checks the rules behind access administration as plain function calls, with no backend, store or
// signed-in session. Several tests walk a table of inputs and expected results and attach the case
// to the failure message; small builders supply users and stored overrides, and a helper flattens
// a save plan into short strings. Rules that depend on time take the present as an argument, so
// this fixed noon in UTC makes ages and saved stamps exact on every run.
const DateTime kNow = DateTime::utc(2026, 3, 10, 12, 0, 0);

// One moment, given as seconds before kNow, with its two readings: relativeTime counts seconds,
// while ageText says "just now" for anything under a minute. A negative secondsAgo is a moment
// still to come.
struct AgeCase {
  qint64 secondsAgo;
  const char* relative;
  const char* age;
};

// Units are cut off, not rounded: 23 hours 59 minutes still reads 23h, and 49 hours reads 2d
// because only two full days fit.
TEST(AdminRules, AgesTruncateEachUnitAndNeverGoNegative) {
  const AgeCase cases[] = {
      {0, "0s ago", "just now"},
      {30, "30s ago", "just now"},
      {59, "59s ago", "just now"},
      {60, "1m ago", "1m ago"},
      {59 * 60, "59m ago", "59m ago"},
      {60 * 60, "1h ago", "1h ago"},
      {23 * 3600 + 59 * 60, "23h ago", "23h ago"},
      {24 * 3600, "1d ago", "1d ago"},
      {25 * 3600, "1d ago", "1d ago"},
      {49 * 3600, "2d ago", "2d ago"},
      // A device clock a little ahead: reads as now, never "-5s ago".
      {-5, "0s ago", "just now"},
      {-3600, "0s ago", "just now"},
  };
  for (const AgeCase& c : cases) {
    // Adding the negated value goes back in time; for the case of -5 it gives a moment five
    // seconds after kNow.
    const DateTime then = kNow.addSeconds(-c.secondsAgo);
    EXPECT_EQ(relativeTime(then, kNow), QString::fromUtf8(c.relative)) << c.secondsAgo;
    EXPECT_EQ(ageText(then, kNow), QString::fromUtf8(c.age)) << c.secondsAgo;
  }
  // No time at all gives an empty text, not "just now".
  EXPECT_EQ(ageText(std::nullopt, kNow), QString());
  // A last-seen time the cloud could not give reads from the first of January 2020.
  EXPECT_EQ(relativeTime(DateTime::utc(2020, 1, 1), DateTime::utc(2020, 1, 31)), "30d ago");
}

TEST(AdminRules, PermissionFromNameSplitsResourceAndAction) {
  struct Case {
    const char* name;
    const char* resource;
    const char* action;
    const char* description;
  };
  // The action leads the description and underscores become spaces; any words after the action's
  // first come before the resource, so settings.manage_users reads "Manage users settings". Spaces
  // around the two parts are trimmed from resource and action, but the name itself is kept exactly
  // as typed. Capitals survive in the parts, while the description lowers the resource.
  const Case good[] = {
      {"customer_payments.create", "customer_payments", "create", "Create customer payments"},
      {"purchase.access", "purchase", "access", "Access purchase"},
      {"settings.manage_users", "settings", "manage_users", "Manage users settings"},
      {" sales . view ", "sales", "view", "View sales"},
      {"Sales.View", "Sales", "View", "View sales"},
  };
  for (const Case& c : good) {
    const Permission p = permissionFromName(QStringLiteral("owner-1"), QString::fromUtf8(c.name));
    EXPECT_EQ(p.name, QString::fromUtf8(c.name));
    EXPECT_EQ(p.resource, c.resource) << c.name;
    EXPECT_EQ(p.action, c.action) << c.name;
    EXPECT_EQ(p.description, c.description) << c.name;
    EXPECT_EQ(p.ownerUid, "owner-1");
    EXPECT_FALSE(p.permissionId.isEmpty());
  }
  // Each call draws a new id, so two permissions built from the same name are equal in name but
  // not in identity.
  EXPECT_NE(permissionFromName("o", "a.b").permissionId,
            permissionFromName("o", "a.b").permissionId);
  // Exactly two parts are needed, and neither may be blank after trimming: " . " has a dot but
  // nothing on either side, and a.b.c has one part too many. The error quotes the input as given.
  for (const char* bad : {"sales", "sales.", ".view", " . ", "a.b.c", ""}) {
    try {
      permissionFromName("o", QString::fromUtf8(bad));
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Invalid permission name: ") + bad);
    }
  }
}

TEST(AdminRules, NamesAreTrimmedDedupedAndKeepTheirOrder) {
  // The first appearance fixes the position. Of five entries two are blank and one repeats
  // sales.view once trimmed, which leaves two.
  EXPECT_EQ(normalizePermissionNames({" sales.view", "", "purchase.access", "sales.view ", "  "}),
            QStringList({"sales.view", "purchase.access"}));
  EXPECT_EQ(capitalizeFirst(""), "");
  EXPECT_EQ(capitalizeFirst("deactivate"), "Deactivate");
}

// The name is optional because the display name falls back to the email when there is none, and
// the sort test needs that path.
AppUser user(const QString& id, std::optional<QString> name, const QString& email,
             const QString& roleId = {}) {
  AppUser u;
  u.userId = id;
  u.name = std::move(name);
  u.email = email;
  u.roleId = roleId;
  return u;
}

// Capitals come before small letters in code unit order, so Zed stands ahead of bob. The missing
// and the empty name both fall back to the email, which puts carol@x and Dan@x among the names.
TEST(AdminRules, UsersSortByDisplayNameInCodeUnitOrder) {
  const QList<AppUser> sorted = sortUsersForDisplay({
      user("1", "bob", "b@x"),
      user("2", "Zed", "z@x"),
      user("3", std::nullopt, "carol@x"),
      user("4", "Alice", "a@x"),
      user("5", "", "Dan@x"),
  });
  QStringList names;
  for (const AppUser& u : sorted) names << userDisplayName(u);
  EXPECT_EQ(names, QStringList({"Alice", "Dan@x", "Zed", "bob", "carol@x"}));
}

TEST(AdminRules, RoleNamesAndChoices) {
  // The role named __qr_custom_abc is shown under a fixed label and is not offered for assignment,
  // but a user who already holds it still gets a readable role name.
  const QList<Role> roles = {Role{.roleId = "r1", .name = "cashier"},
                             Role{.roleId = "r2", .name = "__qr_custom_abc"},
                             Role{.roleId = "r3", .name = "manager"}};
  EXPECT_EQ(roleNameOf(user("u", "A", "a", "r1"), roles), "cashier");
  EXPECT_EQ(roleNameOf(user("u", "A", "a", "r2"), roles), "Custom Role (QR)");
  EXPECT_EQ(roleNameOf(user("u", "A", "a", "gone"), roles), "Unknown");
  EXPECT_EQ(roleNameOf(user("u", "A", "a", ""), roles), "Unknown");
  QStringList offered;
  for (const Role& r : assignableRoles(roles)) offered << r.roleId;
  EXPECT_EQ(offered, QStringList({"r1", "r3"}));
  EXPECT_TRUE(isOwnAccess(user("me", "A", "a"), "me"));
  EXPECT_FALSE(isOwnAccess(user("me", "A", "a"), "other"));
  // An empty signed-in id matches nobody, so with no known user no row counts as one's own.
  EXPECT_FALSE(isOwnAccess(user("me", "A", "a"), ""));
}

TEST(AdminRules, WhoseAccessTheSignedInUserMayNotChange) {
  // staffOfOwner is the owner's id when the signed-in user is staff, nullopt when the owner is
  // signed in, and an empty string when the owner is not known. An empty refusal means the change
  // may go ahead.
  struct Case {
    const char* target;
    const char* signedIn;
    std::optional<QString> staffOfOwner;
    QString refusal;
  };
  const QString own = "You cannot change your own access.";
  const QString owners = "You cannot change the owner's access.";
  const Case cases[] = {
      {"owner", "owner", std::nullopt, own},  // the owner's own row
      {"bob", "owner", std::nullopt, ""},     // the owner changes staff
      {"owner", "staff", "owner", owners},    // a staff admin on the owner's row
      {"staff", "staff", "owner", own},       // a staff admin's own row
      {"bob", "staff", "owner", ""},          // a staff admin on another staff member
      {"owner", "staff", QString(), ""},      // no owner known: nothing to compare
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accessChangeRefusal(user(c.target, "A", "a"), c.signedIn, c.staffOfOwner), c.refusal)
        << c.target << " by " << c.signedIn;
  }
}

// The old reason, version 4 and the 2025 creation date are set apart from what a save writes, so
// the plan test can tell values carried over from values set anew.
UserPermissionOverride stored(const QString& id, const QString& name, bool allowed,
                              const QString& permissionId = {}) {
  UserPermissionOverride o;
  o.overrideId = id;
  o.userId = "u1";
  o.permissionName = name;
  o.permissionId = permissionId;
  o.allowed = allowed;
  o.reason = QStringLiteral("older reason");
  o.version = 4;
  o.createdAt = DateTime::utc(2025, 1, 1);
  return o;
}

// Writes each live override as its name with + for a grant or - for a deny. The plan's order is
// kept, so comparing the lists also checks the catalogue order.
QStringList liveNames(const OverrideSavePlan& plan) {
  QStringList result;
  for (const auto& o : plan.live) result << o.permissionName + (o.allowed ? "+" : "-");
  return result;
}

TEST(AdminRules, OverrideSavePlanCases) {
  AppUser target = user("u1", "Sam", "s@x");
  target.permissionVersion = 7;
  const QList<UserPermissionOverride> loaded = {
      stored("o1", "sales.create", true, "perm-sales-create"),
      stored("o2", "purchases.delete", false),
      stored("o3", "reports.export", true),  // no longer in the catalogue
  };
  // changes holds only the administrator's edits, laid over the choices that the loaded overrides
  // already give; live is the expected outcome in liveNames form.
  struct Case {
    const char* what;
    QHash<QString, OverrideChoice> changes;
    QStringList live;
  };
  const QList<Case> cases = {
      {"unchanged: the catalogue names rewritten, the unknown one dropped",
       {},
       {"purchases.delete-", "sales.create+"}},
      {"everything back to the role",
       {{"sales.create", OverrideChoice::inherit}, {"purchases.delete", OverrideChoice::inherit}},
       {}},
      {"a new deny and a flipped grant, in catalogue order",
       {{"sales.create", OverrideChoice::deny}, {"parties.view", OverrideChoice::deny}},
       {"parties.view-", "purchases.delete-", "sales.create-"}},
  };
  for (const Case& c : cases) {
    QHash<QString, OverrideChoice> choices = choicesFromOverrides(loaded);
    for (auto it = c.changes.begin(); it != c.changes.end(); ++it) choices[it.key()] = it.value();
    const OverrideSavePlan plan = planOverrideSave(target, "owner-1", loaded, choices, kNow);
    EXPECT_EQ(liveNames(plan), c.live) << c.what;
    // All three loaded rows are retired in every case, including those whose permission stays
    // overridden, because the live rows are a complete new set and not a difference.
    ASSERT_EQ(plan.retired.size(), 3) << c.what;
    for (const auto& o : plan.retired) {
      EXPECT_TRUE(o.deleted);
      EXPECT_EQ(o.deletedAt, kNow);
      EXPECT_EQ(o.updatedAt, kNow);
    }
    // The user's version goes from 7 to 8 even when no choice was changed.
    EXPECT_EQ(plan.user.permissionVersion, 8) << c.what;
    EXPECT_EQ(plan.user.updatedAt, kNow);
    for (const auto& o : plan.live) {
      EXPECT_EQ(o.reason, kOverrideReason);
      // A live override starts again at version 1, although the loaded rows stood at 4.
      EXPECT_EQ(o.version, 1);
      EXPECT_EQ(o.userId, "u1");
      EXPECT_EQ(o.ownerUid, "owner-1");
      EXPECT_FALSE(o.deleted);
      EXPECT_EQ(o.updatedAt, kNow);
      // A permission that was already overridden keeps its override id, permission id and creation
      // date, even when the grant is flipped to a deny.
      if (o.permissionName == "sales.create") {
        EXPECT_EQ(o.overrideId, "o1");
        EXPECT_EQ(o.permissionId, "perm-sales-create");
        EXPECT_EQ(o.createdAt, DateTime::utc(2025, 1, 1));
      }
      // A permission with no loaded override gets a new override id and the present as its
      // creation date. Its permission id stays empty, as no loaded row supplies one.
      if (o.permissionName == "parties.view") {
        EXPECT_NE(o.overrideId, "");
        EXPECT_EQ(o.permissionId, "");
        EXPECT_EQ(o.createdAt, kNow);
      }
    }
  }
}

TEST(AdminRules, ChoicesCoverTheCatalogueAndTheLaterOverrideWins) {
  // Two overrides on one name, a grant and then a deny: the second replaces the first, so the
  // choice is deny.
  const auto choices =
      choicesFromOverrides({stored("a", "sales.view", true), stored("b", "sales.view", false)});
  EXPECT_EQ(choices.size(), PermissionModules::allPermissions().size());
  EXPECT_EQ(choices.value("sales.view"), OverrideChoice::deny);
  EXPECT_EQ(choices.value("ledger.access"), OverrideChoice::inherit);
  // Every catalogue name stands in a group; two stand in both Inventory and Ledger.
  QSet<QString> grouped;
  for (const auto& group : overridePermissionGroups()) {
    for (const QString& name : group.permissions) grouped.insert(name);
  }
  // The set counts a name once however many groups hold it, so names shared between groups do not
  // spoil the comparison with the catalogue's size.
  EXPECT_EQ(grouped.size(), PermissionModules::allPermissions().size());
  EXPECT_EQ(overridePermissionGroups().size(), 7);
}

// groupApprovals learns the label only through the function passed to it, so a plain struct local
// to this test can stand as an entry.
struct Waiting {
  QString label;
  QString title;
};

// Groups follow the first appearance of their label, here Sale, Party, Item, and entries keep
// their input order inside a group even when other kinds lie between them.
TEST(AdminRules, ApprovalsGroupByKindInFirstSeenOrder) {
  const QList<Waiting> entries = {{"Sale", "Sale #1"}, {"Party", "Ali"},   {"Sale", "Sale #4"},
                                  {"Item", "Bag"},     {"Party", "Bilal"}, {"Sale", "Sale #9"}};
  const auto groups = groupApprovals(entries, [](const Waiting& w) { return w.label; });
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].label, "Sale");
  EXPECT_EQ(groups[1].label, "Party");
  EXPECT_EQ(groups[2].label, "Item");
  QStringList sales;
  for (const Waiting& w : groups[0].entries) sales << w.title;
  EXPECT_EQ(sales, QStringList({"Sale #1", "Sale #4", "Sale #9"}));
  EXPECT_TRUE(groupApprovals(QList<Waiting>{}, [](const Waiting& w) { return w.label; }).isEmpty());
}

// In these cases 1 reads as a delete and 2 as an edit. A missing or empty requester drops the "by"
// part, and a missing time drops the dot with the age, so no separator is left hanging.
TEST(AdminRules, ApprovalSubtitles) {
  EXPECT_EQ(approvalSubtitle(1, QStringLiteral("Till 2"), kNow.addSeconds(-30), kNow),
            QStringLiteral("Delete requested by Till 2 · just now"));
  EXPECT_EQ(approvalSubtitle(1, std::nullopt, std::nullopt, kNow), "Delete requested");
  EXPECT_EQ(approvalSubtitle(2, QString(), kNow.addSeconds(-59 * 60), kNow),
            QStringLiteral("Edit requested · 59m ago"));
  EXPECT_EQ(approvalSubtitle(2, QStringLiteral("Front"), kNow.addSeconds(-25 * 3600), kNow),
            QStringLiteral("Edit requested by Front · 1d ago"));
}
}  // namespace
