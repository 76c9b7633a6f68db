// The staff login screen: what it accepts, what a refused or failed login leaves behind, and a
// login that opens the owner's business with a fresh home page as the only route.
#include "access_control/presentation/pages/qr_scanner_page.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/staff_code_login.h"
#include "access_control/codes/codes_fixture.h"
#include "access_control/presentation/widgets/device_slot_banner.h"
#include "support/image_checks.h"
#include "viewmodels/access_notice_texts.h"

#include <QListWidget>
#include <QPlainTextEdit>

namespace {

// Follows a staff login from the typed text to its end: the text is judged as a code or a token,
// claimed at the cloud double, turned into an AuthService session, and completed by the steps that
// hooks_ records. Tests steer it by the claim reply, syncAnswer or mergeFailure, then check the
// banner, the session and the route on top. Later tests start from a session that ended and look
// at what was left unsent. The session and access services are singletons, so a test that signs in
// several times must end each session. This reply is the complete one; tests alter a copy.
const QJsonObject kAcceptedClaim{
    {"ok", true},          {"owner_uid", "owner-1"},   {"role_id", "role-sales"},
    {"token_id", "tok-1"}, {"credential_type", "otp"}, {"session_token", "SESSION-FROM-SERVER"}};

class StaffLoginScreen : public CodesScreensTest {
 protected:
  void SetUp() override {
    CodesScreensTest::SetUp();
    // The label's object name lets a test tell a newly built home page from the one that lay under
    // the login.
    PageRegistry::instance().registerHome([](const HomeArguments&) {
      auto* home = new QLabel(QStringLiteral("fresh home"));
      home->setObjectName(QStringLiteral("freshHome"));
      return home;
    });
    // The home page's login card opens the login over the home page.
    page_ = open(new QRScannerPage, QStringLiteral("qr_scanner"));
    field_ = find<QLineEdit>(QStringLiteral("accessCodeField"));
    ASSERT_NE(field_, nullptr);
  }
  // Types key by key and ends with Return, so the text passes through the field's own input
  // handling. Clearing first drops what an earlier attempt left there on purpose.
  void submit(const QString& text) {
    field_->setFocus();
    field_->clear();
    QTest::keyClicks(field_, text);
    QTest::keyClick(field_, Qt::Key_Return);
    processEvents();
  }
  // A successful login destroys the page, so a null page_ counts as finished and has to be tested
  // before the page is asked.
  bool loginFinished() { return !page_ || !page_->isProcessing(); }
  // Gives an empty text when the editor does not exist, so a missing dialog shows up as a failed
  // comparison.
  QString textOfEditor(const QString& name) const {
    auto* editor = find<QPlainTextEdit>(name);
    return editor ? editor->toPlainText() : QString();
  }

  QPointer<QRScannerPage> page_;
  // A plain pointer to a field of the page: it dangles once a login succeeds, so it is used only
  // while page_ is still set.
  QLineEdit* field_ = nullptr;
};

TEST_F(StaffLoginScreen, InputThatIsNeitherACodeNorATokenKeepsTheTextAndClaimsNothing) {
  struct Case {
    QString typed;
    QString banner;
  };
  // Besides the letter O, the table covers a code one character short, with seven instead of
  // eight, and a text with no likeness to a code.
  const Case cases[] = {
      {"   ", ""},                                // blanks only: nothing happens, no banner
      {"AB3D-7K9O", StaffCodeLogin::kBadFormat},  // O is not in the code alphabet
      {"AB3D-7K9", StaffCodeLogin::kBadFormat},
      {"hello world", StaffCodeLogin::kBadFormat},
  };
  for (const Case& c : cases) {
    submit(c.typed);
    EXPECT_EQ(page_->errorMessage(), c.banner) << c.typed.toStdString();
    EXPECT_EQ(field_->text(), c.typed) << "the typed text stays for a correction";
    EXPECT_FALSE(page_->isProcessing());
  }
  // Checked after the loop, so it covers the inputs of all four cases: not one reached the cloud
  // or began a session.
  EXPECT_TRUE(cloud_->calls.isEmpty());
  EXPECT_TRUE(hooks_->log.isEmpty());
}

TEST_F(StaffLoginScreen, ARefusedClaimShowsTheServicesMessageAndOpensNoSession) {
  cloud_->replies["claim_otp_code"] = QJsonObject{{"ok", false}, {"reason", "already_used"}};
  submit("ab3d-7k9m");
  ASSERT_TRUE(waitFor([&] { return loginFinished(); }));
  EXPECT_EQ(page_->errorMessage(),
            "This access code was already used. Generate a new one for this employee.");
  // The claim carries the cleaned form: "ab3d-7k9m" loses its hyphen and is raised to capitals,
  // while the field keeps what was typed.
  EXPECT_EQ(cloud_->argumentsOf("claim_otp_code").value("p_code").toString(), "AB3D7K9M")
      << "a code in small letters with its hyphen is accepted as a code";
  EXPECT_EQ(field_->text(), "ab3d-7k9m");
  EXPECT_FALSE(AuthService::instance().currentUser());
  EXPECT_TRUE(hooks_->log.isEmpty());
  EXPECT_EQ(navigator_->top()->content(), page_.data());
}

TEST_F(StaffLoginScreen, AClaimWithoutASessionTokenNeverUsesTheTypedCode) {
  // The claim itself stays accepted and only the session token is missing, so the refusal must
  // come from the login's own check.
  QJsonObject claim = kAcceptedClaim;
  claim.remove("session_token");
  cloud_->replies["claim_otp_code"] = claim;
  submit("AB3D7K9M");
  ASSERT_TRUE(waitFor([&] { return loginFinished(); }));
  EXPECT_EQ(page_->errorMessage(), StaffCodeLogin::kNoSessionToken);
  EXPECT_FALSE(AuthService::instance().currentUser());
  // The typed code must not be kept in place of the missing token.
  EXPECT_FALSE(AuthService::instance().qrToken());
}

TEST_F(StaffLoginScreen, AcceptedCodeOpensTheBusinessAndLeavesOnlyAFreshHomePage) {
  cloud_->replies["claim_otp_code"] = kAcceptedClaim;
  // A page under the login (settings, say) must not be reachable by going back.
  submit("AB3D-7K9M");
  // The page's destruction marks success here; field_ must not be touched from this line on.
  ASSERT_TRUE(waitFor([&] { return page_.isNull(); }));
  ASSERT_EQ(navigator_->routes().size(), 1);
  EXPECT_EQ(navigator_->top()->content()->objectName(), "freshHome");
  // With a single route left there is nothing to go back to, neither the login nor the page
  // beneath it.
  EXPECT_FALSE(navigator_->maybePop());

  const std::optional<AuthUser> user = AuthService::instance().currentUser();
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->uid.startsWith("qr_"));
  EXPECT_TRUE(AuthService::instance().isQRUser());
  EXPECT_EQ(AuthService::instance().qrOwnerUid(), "owner-1");
  EXPECT_EQ(AuthService::instance().qrToken(), "SESSION-FROM-SERVER");
  // The order matters: earlier data is cleared before the new user is bound, then the owner's data
  // is synced in full, and the merge comes last.
  EXPECT_EQ(hooks_->log, QStringList({"clear", "bind:" + user->uid, "sync:owner-1:full", "merge"}));
}

TEST_F(StaffLoginScreen, ASessionTheSyncRejectsIsClosedAgainAndTheScreenStays) {
  cloud_->replies["claim_otp_code"] = kAcceptedClaim;
  // The sync runs and answers no. By then the session has been opened, so it must be closed again,
  // not merely left unused.
  hooks_->syncAnswer = false;
  submit("AB3D-7K9M");
  ASSERT_TRUE(waitFor([&] { return loginFinished(); }));
  EXPECT_EQ(page_->errorMessage(), StaffCodeLogin::kSyncRejected);
  EXPECT_FALSE(AuthService::instance().currentUser());
  EXPECT_FALSE(AuthService::instance().isQRUser());
  EXPECT_FALSE(AuthService::instance().qrToken());
  EXPECT_EQ(navigator_->top()->content(), page_.data());
  EXPECT_EQ(field_->text(), "AB3D-7K9M");
}

TEST_F(StaffLoginScreen, AnUnreadableClaimReplyIsRefusedWithTheServicesMessage) {
  // ok is true but owner_uid is a number, not a text: the flag alone must not be enough to open a
  // session.
  cloud_->replies["claim_qr_token"] = QJsonObject{{"ok", true}, {"owner_uid", 5}};
  submit("qu-0a1b-2c3d-4e5f-6789-abcd-ef01-2345-6789");
  ASSERT_TRUE(waitFor([&] { return loginFinished(); }));
  EXPECT_TRUE(cloud_->calls.contains("claim_qr_token"))
      << "a text with the token prefix in small letters is treated as a token";
  EXPECT_EQ(page_->errorMessage(),
            "Could not validate the QR code with the server. Check internet and try again.");
  EXPECT_FALSE(AuthService::instance().currentUser());
}

TEST_F(StaffLoginScreen, AFailureAfterTheSessionOpenedSignsOutAndShowsNoSecret) {
  cloud_->replies["claim_otp_code"] = kAcceptedClaim;
  // The merge is the last of the recorded steps, so the session is already open when this fails.
  // The message carries a token and a password on purpose, to see that neither reaches the banner.
  hooks_->mergeFailure =
      "merge refused for QU-0A1B-2C3D-4E5F-6789-ABCD-EF01-2345-6789 with password hunter2";
  submit("AB3D-7K9M");
  ASSERT_TRUE(waitFor([&] { return loginFinished(); }));
  const QString banner = page_->errorMessage();
  EXPECT_TRUE(banner.startsWith(StaffCodeLogin::kFailedPrefix)) << banner.toStdString();
  EXPECT_FALSE(banner.contains("0A1B")) << banner.toStdString();
  EXPECT_FALSE(banner.contains("hunter2")) << banner.toStdString();
  EXPECT_FALSE(AuthService::instance().currentUser()) << "signed out before the message";
  EXPECT_FALSE(AuthService::instance().qrToken());
}

// A staff session the owner changed: the device signs out, the staff login says why, counts what
// the device did not send and shows it; a real slot takeover keeps the session and the slot
// banner's own words.
TEST_F(StaffLoginScreen, TheOwnersChangeIsToldForWhatItWasAndATakeoverKeepsItsBanner) {
  const QString staff = QStringLiteral("qr_staff-1");
  const QString owner = QStringLiteral("owner-1");
  // Opens a complete staff session in the order the rest needs: the signed-in user, the
  // permissions, the realtime service, and then an active device slot. Last comes one unsent
  // change under the owner's scope, which is the "1 change" of the expected texts.
  const auto openStaffSession = [&] {
    AuthService::instance().setUserForQRLogin(
        AuthUser{staff, staff + QStringLiteral("@") + AuthService::kQrEmailDomain}, owner,
        QStringLiteral("SESSION"), staff);
    runTask(PermissionService::instance().initializeSession(staff));
    // Five milliseconds keep the wait after each realtime event short.
    PermissionRealtimeService::instance().setDebounceInterval(std::chrono::milliseconds(5));
    runTask(PermissionRealtimeService::instance().start(owner));
    // The slot has to be active before a case acts, otherwise a takeover would have nothing to
    // displace. A failure here leaves the lambda only.
    ASSERT_TRUE(waitFor(
        [] { return DeviceSlotService::instance().currentState() == DeviceSlotState::active(); }));
    store().setScope(owner);
    BusinessMutationOutbox unsent{
        .actorUid = staff,
        .commandType = QStringLiteral("party.create"),
        .payloadJson = QStringLiteral(R"({"partyId":"p-left","name":"Left Co"})"),
        .touchedEntitiesJson = QStringLiteral("[]")};
    store().upsertBusinessMutation(unsent);
  };
  // Turns a realtime event into an action to run later. The change is captured by value, because
  // the parameter is gone by the time the loop calls the action.
  const auto ownRow = [&](RealtimeChange change) {
    return [change] {
      PermissionRealtimeService::instance()._onAccessTableEvent("app_users", change);
    };
  };
  const QString unsentLine = QStringLiteral(" 1 change made on this device was not sent.");
  struct Case {
    const char* what;
    std::function<void()> act;
    bool signsOut;
    QString shown;
  };
  // The three sign-out cases differ in which rows the event carries: a role change shows in the
  // difference between old and new row ("sales" to "manager"), a deactivation in the new row's
  // is_active, and a deletion brings only the old row.
  const Case cases[] = {
      {"moved to another role",
       ownRow({.eventType = "UPDATE",
               .newRow = QJsonObject{{"user_id", staff}, {"role_id", "manager"}},
               .oldRow = QJsonObject{{"user_id", staff}, {"role_id", "sales"}}}),
       true,
       "Your access was changed by the owner. Ask for a new code to sign in again." + unsentLine},
      {"deactivated",
       ownRow({.eventType = "UPDATE",
               .newRow = QJsonObject{{"user_id", staff}, {"is_active", false}}}),
       true,
       "Your account was deactivated by the owner. Ask for a new code to sign in again." +
           unsentLine},
      {"deleted", ownRow({.eventType = "DELETE", .oldRow = QJsonObject{{"user_id", staff}}}), true,
       "Your account was removed by the owner. Ask for a new code to sign in again." + unsentLine},
      {"another device took the slot",
       [] { DeviceSlotService::instance().markDisplacedFromRealtime(); }, false,
       "Another device took over this account. Pending changes will sync once you reclaim."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Signing out keeps unsent changes, so the previous case's row would still be there; without
    // this the second case would report two changes instead of one.
    db().businessMutationOutboxs().clear();
    openStaffSession();
    // Made after the session opened and before the case acts, so it is present when the state
    // changes.
    DeviceSlotBanner banner;
    c.act();
    if (c.signsOut) {
      ASSERT_TRUE(waitFor([] { return !AuthService::instance().currentUser(); }));
      EXPECT_EQ(page_->accessEndedMessage(), c.shown);
      EXPECT_TRUE(banner.isHidden()) << "the slot banner blames another device";
      // The change must survive the sign-out, or the button below would have nothing to show.
      EXPECT_EQ(db().businessMutationOutboxs().count(), 1) << "the unsent change was dropped";

      // Pictures are taken for the first case alone.
      const bool pictures = &c == &cases[0];
      for (int width : {1280, 420}) {
        if (pictures) screenshot(QStringLiteral("qr_scanner_access_ended_%1").arg(width), width);
      }
      click(find<QPushButton>(QStringLiteral("viewUnsentButton")));
      auto* list = find<QListWidget>(QStringLiteral("unsentChangesList"));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->count(), 1);
      EXPECT_TRUE(list->item(0)->text().startsWith("Left Co"));
      EXPECT_TRUE(textOfEditor("unsentChangeContent").contains("Change: New party"));
      EXPECT_TRUE(textOfEditor("unsentChangeContent").contains("Party Name: Left Co"));
      for (int width : {1280, 420}) {
        if (pictures) screenshot(QStringLiteral("unsent_changes_dialog_%1").arg(width), width);
      }
      // Sets the wide size again, so that the next case does not start in a narrow window.
      window_->resize(1280, 900);
      // Closes the dialog, so the next case's lookup by object name does not find this list.
      click(buttonWithText(QStringLiteral("Close")));
    } else {
      processEvents();
      EXPECT_TRUE(AuthService::instance().currentUser()) << "a takeover signs nobody out";
      EXPECT_EQ(banner.message(), c.shown);
      EXPECT_TRUE(page_->accessEndedMessage().isEmpty());
      // A takeover leaves the user signed in, so the session is ended by hand and does not outlive
      // the case.
      runTask(AuthService::instance().signOut());
    }
  }
}

// The person at the device, on the login the ended sign-in left them at, may discard what that
// sign-in left unsent, one change at a time and after a confirmation that names it; changes of
// any other user stay.
TEST_F(StaffLoginScreen, WhatAnEndedSignInLeftCanBeDiscardedFromTheLogin) {
  const QString staff = QStringLiteral("qr_staff-1");
  const QString owner = QStringLiteral("owner-1");
  store().setScope(owner);
  // Stores one unsent change for a given user. The minute sets its creation time, 14:01 to 14:03
  // below, which gives the rows a fixed order.
  const auto keep = [&](const QString& actor, const QString& type, const QString& payload,
                        int minute) {
    BusinessMutationOutbox row{.actorUid = actor,
                               .commandType = type,
                               .payloadJson = payload,
                               .touchedEntitiesJson = QStringLiteral("[]"),
                               .createdAt = DateTime::local(2026, 3, 2, 14, minute)};
    store().upsertBusinessMutation(row);
  };
  keep(staff, "customer.create", R"({"name":"Ali Khan","phone":"0300","agentName":null})", 1);
  keep(staff, "party.create", R"({"partyId":"p-left","name":"Karachi Traders"})", 2);
  // Same owner but another user: it must be neither counted, listed nor discarded.
  keep(QStringLiteral("qr_other"), "party.create", R"({"partyId":"p-other"})", 3);
  // Recorded before the signal is sent, so the notice is already there when the page reacts to it.
  EndedAccessNotice::record(
      {.reason = AccessEndReason::revoked, .ownerUid = owner, .userId = staff});
  Q_EMIT AuthService::instance().staffAccessRevoked();
  processEvents();
  const QString ended = AccessNoticeTexts::endedAccess(AccessEndReason::revoked);
  // Two of the three stored changes belong to the user whose sign-in ended.
  EXPECT_EQ(page_->accessEndedMessage(), ended + " " + AccessNoticeTexts::unsentChanges(2));

  click(find<QPushButton>(QStringLiteral("viewUnsentButton")));
  auto* list = find<QListWidget>(QStringLiteral("unsentChangesList"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  // Clicks the second row, so the discard is seen to follow the selection and not simply take the
  // first entry.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  processEvents();
  EXPECT_TRUE(textOfEditor("unsentChangeContent").contains("Karachi Traders"));
  auto* discard = find<QPushButton>(QStringLiteral("discardUnsentButton"));
  ASSERT_NE(discard, nullptr) << "the list opened from the login offers only Close";
  click(discard);
  auto* question = find<QLabel>(QStringLiteral("dialogText"));
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->text().startsWith("Karachi Traders will be removed from this device."));
  click(buttonWithText(QStringLiteral("Discard")));

  // The dialog stays open and the same list shrinks from two rows to one.
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(list->item(0)->text().startsWith("Ali Khan"));
  // The remaining row is selected without a click and its content is shown, so the text and the
  // discard button refer to an entry that exists.
  EXPECT_TRUE(list->item(0)->isSelected());
  EXPECT_TRUE(textOfEditor("unsentChangeContent").contains("Customer Name: Ali Khan"));
  QStringList kept;
  for (const BusinessMutationOutbox& row : db().businessMutationOutboxs().findAll()) {
    kept << row.payloadJson;
  }
  // One of three rows is gone from the store itself, not just from the list: Ali Khan's change and
  // the other user's remain.
  EXPECT_EQ(kept.size(), 2);
  EXPECT_FALSE(kept.join(' ').contains("p-left"));
  EXPECT_TRUE(kept.join(' ').contains("p-other")) << "another user's change went too";
  click(buttonWithText(QStringLiteral("Close")));
  // The login counts again once the dialog closes, so its sentence goes from two changes to one.
  EXPECT_EQ(page_->accessEndedMessage(), ended + " " + AccessNoticeTexts::unsentChanges(1));
}

TEST_F(StaffLoginScreen, ScreenshotsOfTheLoginAndItsErrorAreNotBlank) {
  for (int width : {1280, 420}) {
    // A code with a wrong letter is refused without a cloud call, so the banner is up as soon as
    // submit returns. It is typed again for each width.
    submit("AB3D-7K9O");
    const QImage image = screenshot(QStringLiteral("qr_scanner_error_%1").arg(width), width);
    EXPECT_FALSE(isFlat(image));
  }
}

}  // namespace
