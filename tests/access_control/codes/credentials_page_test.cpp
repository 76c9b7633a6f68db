// The active credentials list: its rows and order, and a revocation that the cloud must confirm.
#include <QListView>

#include "access_control/application/credential_rows.h"
#include "access_control/codes/codes_fixture.h"
#include "access_control/presentation/pages/credentials_page.h"
#include "support/image_checks.h"
#include "ui/narrow_page_checks.h"

namespace {

// Builds credentials and checks them at two levels: as plain rows computed by credentialRow and
// sortByExpiry, and as the list a signed-in owner sees. The screen tests put credentials into the
// local store, open the page, wait for its load to end and then read its model. Revocations go
// through the painted "Revoke" area or the Delete key, then a confirmation dialog, then the cloud
// double, whose prepared reply decides whether the row may leave. With the defaults here a
// credential is unclaimed; a useCount of 1 or a usedBy makes it claimed.
QRLoginToken token(const QString& id, std::optional<DateTime> expiresAt, const QString& type,
                   std::optional<QString> name = std::nullopt,
                   std::optional<QString> roleId = std::nullopt, qint64 useCount = 0) {
  QRLoginToken t{.tokenId = id};
  t.token = QRLoginToken::redactedTokenFor(id);
  t.ownerUid = QStringLiteral("owner-1");
  t.expiresAt = expiresAt;
  t.credentialType = type;
  t.name = name;
  t.roleId = roleId;
  t.maxUses = 1;
  t.useCount = useCount;
  t.createdAt = DateTime::now();
  t.updatedAt = t.createdAt;
  return t;
}

TEST(CredentialRows, TitlesRoleLinesAndStatus) {
  const DateTime now = DateTime::local(2026, 5, 4, 10, 0);
  Role cashier;
  cashier.roleId = "r1";
  cashier.name = "cashier";
  const Role custom{.roleId = "r-custom", .name = "__qr_custom_hp4h44ewm6"};
  const Role retail{.roleId = "r-retail", .name = "__qr_custom_retail_hp4h44ewm7"};
  // Named like the custom role above but without an entry in moduleCounts, so its line falls back
  // to "Custom Role (QR)" instead of a number of accesses.
  const Role unknownCount{.roleId = "r-plain", .name = "__qr_custom_hp4h44ewm8"};
  // A built-in role reads capitalised, as on the user list; a typed one as it was typed.
  const Role manager{.roleId = "r-manager", .name = "manager"};
  const QList<Role> roles{cashier, custom, retail, unknownCount, manager};
  // A role made for one credential never shows its stored name.
  const QHash<QString, int> moduleCounts{{"r-custom", 3}};
  struct Case {
    QRLoginToken token;
    const char* title;
    const char* roleLine;
    const char* status;
  };
  // Claimed through usedBy alone: useCount stays 0, yet the status must read "Claimed". Its 90
  // minutes show as "1h".
  QRLoginToken usedByOnly = token("t5", now.addSeconds(90 * 60), "qr", std::nullopt, "r1");
  usedByOnly.usedBy = "qr_x";
  // The title comes from the trimmed name, then from the role, then from a fixed text: "  Ayesha
  // " gives "Ayesha", a blank name with role r1 gives "cashier", and an unknown role or one made
  // for a single credential gives "Employee access". Once expired, as t10 is, the status names
  // neither claim nor time left.
  const Case cases[] = {
      {token("t1", now.addSeconds(3599), "otp", "  Ayesha  ", "r1"), "Ayesha", "Role: cashier",
       "Status: Unclaimed - Expires: 59m"},
      {token("t2", now.addSeconds(47 * 3600), "qr", " ", "r1", 1), "cashier", "Role: cashier",
       "Status: Claimed - Expires: 1d"},
      {token("t3", std::nullopt, "qr"), "Employee access", "Role: Unknown",
       "Status: Unclaimed - Expires: Never"},
      {token("t4", now.addSeconds(60), "legacy", std::nullopt, "gone"), "Employee access",
       "Role: Unknown", "Status: Unclaimed - Expires: 1m"},
      {usedByOnly, "cashier", "Role: cashier", "Status: Claimed - Expires: 1h"},
      {token("t6", std::nullopt, "otp", std::nullopt, "r-custom"), "Employee access",
       "Role: Custom (3 access)", "Status: Unclaimed - Expires: Never"},
      {token("t7", std::nullopt, "qr", std::nullopt, "r-retail"), "Employee access", "Role: Retail",
       "Status: Unclaimed - Expires: Never"},
      {token("t8", std::nullopt, "otp", std::nullopt, "r-plain"), "Employee access",
       "Role: Custom Role (QR)", "Status: Unclaimed - Expires: Never"},
      {token("t9", now.addSeconds(600), "otp", std::nullopt, "r-manager"), "Manager",
       "Role: Manager", "Status: Unclaimed - Expires: 10m"},
      {token("t10", now.addSeconds(-1), "otp", "Sana", "r-manager"), "Sana", "Role: Manager",
       "Status: Expired"},
  };
  for (const Case& c : cases) {
    // now is passed in, so 3599 seconds read "59m" on each run.
    const CredentialRow row = credentialRow(c.token, roles, now, moduleCounts);
    EXPECT_EQ(row.title, c.title) << c.token.tokenId.toStdString();
    EXPECT_EQ(row.roleLine, c.roleLine) << c.token.tokenId.toStdString();
    EXPECT_EQ(row.statusLine, c.status) << c.token.tokenId.toStdString();
    // A type other than "otp", such as "legacy" in t4, must not count as a one-time code.
    EXPECT_EQ(row.isOtp, c.token.credentialType == "otp");
  }
}

TEST(CredentialRows, SortByExpiryPutsCredentialsWithoutOneLast) {
  const DateTime now = DateTime::local(2026, 5, 4, 10, 0);
  QList<QRLoginToken> tokens{
      token("never", std::nullopt, "qr"), token("late", now.addDays(3), "qr"),
      token("soon", now.addSeconds(60), "otp"), token("never2", std::nullopt, "otp")};
  // The two credentials without an expiry compare as equal and must keep their given order,
  // "never" before "never2", so the sort has to be stable.
  sortByExpiry(tokens);
  QStringList order;
  for (const QRLoginToken& t : tokens) order << t.tokenId;
  EXPECT_EQ(order, QStringList({"soon", "late", "never", "never2"}));
}

class CredentialsScreen : public CodesScreensTest {
 protected:
  void SetUp() override {
    CodesScreensTest::SetUp();
    signInOwner();
  }
  // Returns once loading has ended; rows read earlier could still be missing. A timeout is
  // reported as a failure but does not stop the calling test.
  CredentialsPage* openList() {
    page_ = open(new CredentialsPage, QStringLiteral("credentials"));
    EXPECT_TRUE(waitFor([&] { return !page_->isLoading(); }));
    return page_;
  }
  QStringList titles() const {
    QStringList list;
    for (const CredentialRow& row : page_->model()->rows()) list << row.title;
    return list;
  }
  // "Revoke" is not a widget of its own but an area the delegate computes for an index, so the
  // click goes to the viewport at that area's centre. The cast is unchecked: the list must use a
  // CredentialListDelegate. Events are processed afterwards so that the confirmation can be looked
  // up at once.
  void clickRevoke(int row) {
    QListView* view = page_->listView();
    const QModelIndex index = page_->model()->index(row);
    auto* delegate = static_cast<CredentialListDelegate*>(view->itemDelegate());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, delegate->revokeRect(index).center());
    processEvents();
  }
  // Writes straight to the local store, with no cloud call, so a test's recorded calls come from
  // the page.
  void put(QRLoginToken t) { store().upsertQRLoginToken(t); }

  // Turns null when the page is destroyed, so a closed page cannot be mistaken for an open one.
  QPointer<CredentialsPage> page_;
};

TEST_F(CredentialsScreen, ListsLiveCredentialsEarliestExpiryFirst) {
  const DateTime now = DateTime::now();
  // Stored latest first, so the expected order can only come from sorting. "Expired one" is past
  // its expiry and unclaimed, which keeps it off the list.
  put(token("late", now.addDays(2), "qr", "Bilal"));
  put(token("gone", now.addSeconds(-5), "otp", "Expired one"));
  put(token("soon", now.addSeconds(600), "otp", "Sana", std::nullopt, 1));
  openList();
  EXPECT_EQ(titles(), QStringList({"Sana", "Bilal"}));
  // The first 15 characters are exactly "Status: Claimed"; the time left after them depends on the
  // clock.
  EXPECT_EQ(page_->model()->rows()[0].statusLine.left(15), "Status: Claimed")
      << "a used code stays listed until it expires";
}

// A claim's sign-in, not the credential's expiry, decides whether a claimed credential is listed:
// past its expiry a code whose user is still active stays with its Revoke; a credential whose
// sign-in ended (its user inactive, revoked, a login token run out) leaves, whatever its expiry.
TEST_F(CredentialsScreen, ClaimedCredentialsStayListedWhileTheirSignInLives) {
  const DateTime now = DateTime::now();
  struct Case {
    const char* id;
    std::optional<DateTime> expiresAt;
    const char* type;
    qint64 useCount;
    const char* usedBy;
    std::optional<bool> userActive;  // none: this device holds no row of the user
    const char* status;              // nullptr: not listed
  };
  // The rows differ in pairs. "live-past" and "token-past" are both claimed, five seconds expired
  // and have an active user, but only the one-time code stays. "moved-before-expiry" has 600
  // seconds left and still leaves, because its user is inactive. "just-claimed" has no user row on
  // this device and stays while its code is unexpired, whereas "revoked", expired and without a
  // user, leaves.
  const Case cases[] = {
      {"live-past", now.addSeconds(-5), "otp", 1, "qr_live", true,
       "Status: Claimed - Signed in, code expired"},
      {"fresh", now.addSeconds(900), "otp", 0, "", std::nullopt, "Status: Unclaimed - Expires: "},
      {"just-claimed", now.addSeconds(1800), "otp", 1, "qr_nobody", std::nullopt,
       "Status: Claimed - Expires: "},
      {"gone", now.addSeconds(-5), "otp", 0, "", std::nullopt, nullptr},
      {"signed-out-past", now.addSeconds(-5), "otp", 1, "qr_out", false, nullptr},
      {"moved-before-expiry", now.addSeconds(600), "otp", 1, "qr_moved", false, nullptr},
      {"revoked", now.addSeconds(-1), "otp", 1, "", std::nullopt, nullptr},
      {"token-past", now.addSeconds(-5), "qr", 1, "qr_token", true, nullptr},
  };
  for (const Case& c : cases) {
    // The id doubles as the name, so each row's title is its case id and the listed rows can be
    // looked up by it below.
    QRLoginToken t = token(c.id, c.expiresAt, c.type, QString(c.id), std::nullopt, c.useCount);
    // An empty usedBy leaves the field at its default instead of storing an empty user id.
    if (*c.usedBy) t.usedBy = QString(c.usedBy);
    put(t);
    if (c.userActive) {
      AppUser user{.userId = c.usedBy, .ownerUid = kOwner, .email = QString(c.usedBy) + "@x"};
      user.isActive = *c.userActive;
      store().upsertAppUser(user);
    }
  }
  // All cases are in the store before the page opens, so they are judged together in one load.
  openList();
  QHash<QString, QString> listed;
  for (const CredentialRow& row : page_->model()->rows()) listed.insert(row.title, row.statusLine);
  for (const Case& c : cases) {
    if (!c.status) {
      EXPECT_FALSE(listed.contains(c.id)) << c.id;
      continue;
    }
    // A prefix is compared because the remaining time moves with the clock. A missing row yields
    // an empty string, which fails here too.
    EXPECT_TRUE(listed.value(c.id).startsWith(c.status))
        << c.id << ": " << listed.value(c.id).toStdString();
  }
  // Also proves that nothing else is listed, and that an expiry already past sorts first: -5, 900
  // and 1800 seconds.
  EXPECT_EQ(titles(), QStringList({"live-past", "fresh", "just-claimed"}));
}

TEST_F(CredentialsScreen, AnEmptyListAndNobodySignedInSaySo) {
  openList();
  EXPECT_EQ(page_->statusText(), "No active credentials.");
  // The first page is taken down so that openList builds a new one, which then loads with no user.
  navigator_->popRouteOf(page_);
  // Sets the user to none directly, without running a sign-out, so only the page's own reaction is
  // tested.
  AuthService::instance().currentUserNotifier().setValue(std::nullopt);
  openList();
  EXPECT_EQ(page_->statusText(), "Not signed in.");
}

TEST_F(CredentialsScreen, RevokeShowsDoneOnlyAfterTheCloudConfirms) {
  // The expiries fix the rows: Sana, due in ten minutes, is row 0 and Bilal, due in a day, is row
  // 1.
  put(token("t1", DateTime::now().addSeconds(600), "otp", "Sana"));
  put(token("t2", DateTime::now().addDays(1), "qr", "Bilal"));
  openList();

  // Cancelling changes nothing and says nothing.
  clickRevoke(0);
  // Stops the test if no confirmation opened, since the next line needs the button.
  ASSERT_NE(buttonWithText("Cancel"), nullptr);
  click(buttonWithText("Cancel"));
  EXPECT_EQ(snackText(), "");
  EXPECT_FALSE(cloud_->calls.contains("revoke_qr_token"));

  // The cloud refuses: the credential still works, so it stays listed.
  cloud_->replies["revoke_qr_token"] = QJsonObject{{"ok", false}, {"reason", "forbidden"}};
  clickRevoke(0);
  click(buttonWithText("Revoke"));
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_TRUE(snackText().startsWith("Error: ")) << snackText().toStdString();
  EXPECT_EQ(titles(), QStringList({"Sana", "Bilal"}));
  // The local copy must stay valid as well: a refused revocation may not mark it on this device.
  EXPECT_TRUE(store().getQRLoginTokenById("t1")->isValid());

  // Replaces the refusal, so the same click on the same row now succeeds.
  cloud_->replies["revoke_qr_token"] = QJsonObject{{"ok", true}};
  clickRevoke(0);
  click(buttonWithText("Revoke"));
  ASSERT_TRUE(waitFor([&] { return snackText() == "Revoked OTP access"; }));
  // Waited for separately from the message, since the list may refresh in a later turn of the
  // event loop.
  ASSERT_TRUE(waitFor([&] { return titles() == QStringList({"Bilal"}); }));
  EXPECT_EQ(cloud_->argumentsOf("revoke_qr_token").value("p_token_id").toString(), "t1");
}

TEST_F(CredentialsScreen, DeleteOnAFocusedRowAsksToRevokeIt) {
  put(token("t2", DateTime::now().addDays(1), "qr", "Bilal"));
  openList();
  page_->listView()->setFocus();
  // Delete acts on the current row, so one has to be set before the key is sent.
  page_->listView()->setCurrentIndex(page_->model()->index(0));
  QTest::keyClick(page_->listView(), Qt::Key_Delete);
  processEvents();
  ASSERT_NE(buttonWithText("Revoke"), nullptr);
  // Space presses the button, so the whole revocation runs without the mouse. The message says
  // "QR" here because the credential's type is "qr".
  QTest::keyClick(buttonWithText("Revoke"), Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return snackText() == "Revoked QR access"; }));
}

TEST_F(CredentialsScreen, ScreenshotOfTheListIsNotBlank) {
  put(token("t1", DateTime::now().addSeconds(600), "otp", "Sana"));
  put(token("t2", DateTime::now().addDays(1), "qr", "Bilal", std::nullopt, 1));
  // A code past its expiry whose sign-in still works.
  QRLoginToken used =
      token("t3", DateTime::now().addSeconds(-300), "otp", "Bilal Staff", std::nullopt, 1);
  // Ties the used code to the active staff user stored below; without that user the expired code
  // would not be listed and the picture would lack this status.
  used.usedBy = QStringLiteral("qr_b3");
  put(used);
  AppUser staff{.userId = "qr_b3", .ownerUid = kOwner, .email = "qr_b3@x"};
  staff.isActive = true;
  store().upsertAppUser(staff);
  openList();
  for (int width : {1280, 420}) {
    EXPECT_FALSE(isFlat(screenshot(QStringLiteral("credentials_%1").arg(width), width)));
  }
}

}  // namespace

namespace {

// Opened in a wide window that then narrows to 420 pixels, the list follows: long titles and
// role lines end in "…", nothing scrolls sideways and each row's "Revoke" stays in view.
TEST_F(CredentialsScreen, ANarrowedWindowKeepsEveryRowReadableAndItsRevokeInView) {
  const DateTime now = DateTime::now();
  put(token("t1", now.addDays(2), "qr",
            "Muhammad Abdul Rehman Siddiqui of the Karachi branch, evening counter"));
  put(token("t2", now.addSeconds(600), "otp", "Front counter till by the main entrance door"));
  openList();
  // Checked before the loop at the end asks for rows 0 and 1.
  ASSERT_EQ(page_->model()->rowCount(), 2);
  // The resize comes after the page was laid out wide, so this tests the list's reaction to a
  // change, not its first layout.
  window_->resize(420, 900);
  processEvents();
  // Handling the resize can queue further layout work, so events run again after a short pause
  // before geometry is read.
  QTest::qWait(30);
  processEvents();
  NarrowChecks::expectReadableAt(window_.get(), page_, 420);
  QListView* view = page_->listView();
  auto* delegate = static_cast<CredentialListDelegate*>(view->itemDelegate());
  for (int row = 0; row < 2; ++row) {
    // Asked for again after the resize, since the area moves with the width of the row.
    const QRect revoke = delegate->revokeRect(page_->model()->index(row));
    // The whole rectangle has to lie inside the viewport; a button cut off at the edge fails.
    EXPECT_TRUE(view->viewport()->rect().contains(revoke))
        << "row " << row << " Revoke at x " << revoke.x() << ".." << revoke.right();
  }
}

}  // namespace
