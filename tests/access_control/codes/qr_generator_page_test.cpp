// The login-code generator: what it offers, what a generation publishes and shows, the code's
// countdown and clipboard, and what a refused or failed generation leaves behind.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QScrollArea>

#include "access_control/application/credential_roles.h"
#include "access_control/codes/codes_fixture.h"
#include "access_control/presentation/pages/qr_generator_page.h"
#include "support/image_checks.h"
#include "widgets/qr_code_view.h"

namespace {

// Operates the generator through its widgets, found by object name, against a cloud double that
// records calls and gives prepared replies. A typical test stores roles, opens the page, picks a
// mode and role, generates, and then compares three places: the screen, the row sent to
// publish_login_credential and the local store. Roles are stored before the page opens. Expiry is
// reached by moving the fixture's clock, and closing is tested by popping the route and forcing
// the page's deletion.
class GeneratorScreen : public CodesScreensTest {
 protected:
  void SetUp() override {
    CodesScreensTest::SetUp();
    signInOwner();
  }
  QRGeneratorPage* openGenerator() {
    page_ = open(new QRGeneratorPage, QStringLiteral("qr_generator"));
    processEvents();
    return page_;
  }
  QComboBox* roleChoice() const { return find<QComboBox>(QStringLiteral("roleChoice")); }
  QPushButton* generateButton() const {
    return find<QPushButton>(QStringLiteral("generateButton"));
  }
  // Selects by the item's data, not its label. Qt emits activated only for a choice made by the
  // user, so setCurrentIndex alone would not reach a page that listens for it; the signal is
  // therefore sent by hand.
  void chooseRole(const QString& value) {
    QComboBox* choice = roleChoice();
    ASSERT_NE(choice, nullptr);
    const int index = choice->findData(value);
    // findData gives -1 for a value that is not offered; going on would clear the choice instead
    // of making one.
    ASSERT_GE(index, 0) << value.toStdString();
    choice->setCurrentIndex(index);
    Q_EMIT choice->activated(index);
    processEvents();
  }
  // Waits until the page is no longer generating, which holds after a success and after a failure
  // alike, so callers check the outcome themselves. A failed ASSERT leaves this helper, not the
  // test that called it.
  void generate() {
    click(generateButton());
    ASSERT_TRUE(waitFor([&] { return !page_->isGenerating(); }));
    processEvents();
  }
  QStringList roleLabels() const {
    QStringList labels;
    for (int i = 0; i < roleChoice()->count(); ++i) labels << roleChoice()->itemText(i);
    return labels;
  }

  QPointer<QRGeneratorPage> page_;
};

TEST_F(GeneratorScreen, OffersTheOwnersRolesButNeverAPerCredentialRole) {
  storeRole("cashier");
  storeRole("__qr_custom_lq2x3");
  storeRole("manager");
  openGenerator();
  // The stored role made for one credential is missing, and the two fixed choices follow the
  // owner's roles. Labels are in capitals, while the role line of a credential keeps "cashier" as
  // stored.
  EXPECT_EQ(roleLabels(), QStringList({"CASHIER", "MANAGER", "CUSTOM ROLE", "RETAIL"}));
  EXPECT_EQ(roleChoice()->currentText(), "CASHIER") << "the first listed role is chosen";
  EXPECT_TRUE(generateButton()->isEnabled());
  EXPECT_EQ(generateButton()->text(), "GENERATE QR CODE");
}

TEST_F(GeneratorScreen, WithoutRolesTheButtonWaitsForACustomRoleWithModules) {
  openGenerator();
  // With no stored role nothing is preselected: the fixed choices are offered but not taken by
  // default.
  EXPECT_EQ(roleChoice()->currentIndex(), -1);
  EXPECT_FALSE(generateButton()->isEnabled());
  chooseRole(QRGeneratorPage::kCustomRole);
  EXPECT_FALSE(generateButton()->isEnabled()) << "no module ticked";
  EXPECT_EQ(textOf("customAccessTitle"), "Custom Access (0/6 selected)");
  find<QCheckBox>("module_sales.access")->click();
  find<QCheckBox>("module_ledger.access")->click();
  processEvents();
  EXPECT_EQ(textOf("customAccessTitle"), "Custom Access (2/6 selected)");
  EXPECT_TRUE(generateButton()->isEnabled());
  // Two modules are still ticked from before, but they do not count for a retail role, so the
  // button goes back to disabled.
  chooseRole(QRGeneratorPage::kRetailRole);
  EXPECT_FALSE(generateButton()->isEnabled()) << "no retail row chosen";
  EXPECT_NE(find<QLabel>("noRetailRows"), nullptr);
}

TEST_F(GeneratorScreen, AQrTokenIsPublishedAndDrawnWithItsRoleAndDate) {
  const Role cashier = storeRole("cashier");
  openGenerator();
  find<QLineEdit>("employeeNameField")->setText("Ayesha Khan");
  generate();
  ASSERT_TRUE(page_->generatedToken());
  // The row as sent to the cloud, which is the reference for what the screen and the store show.
  const QJsonObject row = cloud_->argumentsOf("publish_login_credential").value("p_row").toObject();
  EXPECT_EQ(row.value("role_id").toString(), cashier.roleId);
  EXPECT_EQ(row.value("credential_type").toString(), "qr");
  EXPECT_EQ(row.value("name").toString(), "Ayesha Khan");
  auto* view = find<QrCodeView>("qrCode");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->data().startsWith("QU-"));
  EXPECT_EQ(view->data(), row.value("token").toString()) << "the code shows the published token";
  EXPECT_EQ(textOf("roleLine"), "Role: cashier");
  // The expiry is left at its default, which is seven days after today.
  const QDate inAWeek = QDate::currentDate().addDays(7);
  EXPECT_EQ(textOf("expiresOn"), "Expires: " + inAWeek.toString("yyyy-MM-dd"));
  // The device keeps only a marker, never the token it showed.
  const std::optional<QRLoginToken> kept =
      store().getQRLoginTokenById(page_->generatedToken()->tokenId);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->token.startsWith("QU-"));

  // Any change of an input takes the credential off the screen.
  QTest::keyClicks(find<QLineEdit>("employeeNameField"), "x");
  processEvents();
  EXPECT_FALSE(page_->generatedToken());
  EXPECT_EQ(find<QrCodeView>("qrCode"), nullptr);
}

TEST_F(GeneratorScreen, ACodeCountsDownIsCopiedAndLeavesTheClipboardWhenItExpires) {
  storeRole("cashier");
  openGenerator();
  click(find<QAbstractButton>("modeOtp"));
  EXPECT_EQ(generateButton()->text(), "GENERATE ONE-TIME CODE");
  generate();
  const QString code = textOf("otpCode");
  // Eight digits or capitals in two groups of four; the published row holds the same text, hyphen
  // included.
  EXPECT_TRUE(QRegularExpression("^[0-9A-Z]{4}-[0-9A-Z]{4}$").match(code).hasMatch())
      << code.toStdString();
  EXPECT_EQ(cloud_->argumentsOf("publish_login_credential").value("p_row").toObject().value("otp"),
            code);
  // The code lives for fifteen minutes, and some of the first second may have passed before the
  // text is read, so both 15:00 and 14:59 fit.
  EXPECT_TRUE(
      QRegularExpression("^Expires in: 1[45]:[0-5][0-9]$").match(textOf("expiresIn")).hasMatch())
      << textOf("expiresIn").toStdString();

  click(find<QAbstractButton>("copyCodeButton"));
  EXPECT_EQ(QApplication::clipboard()->text(), code);
  EXPECT_EQ(snackText(), "Code copied");

  // Fourteen minutes on, at most one is left: 15:00 becomes 01:00 and 14:59 becomes 00:59, so
  // either minute is accepted.
  clock.current = clock.current.addSeconds(14 * 60);
  ASSERT_TRUE(waitFor([&] {
    return textOf("expiresIn").startsWith("Expires in: 00:") ||
           textOf("expiresIn").startsWith("Expires in: 01:");
  }));
  // Sixteen minutes in all, past the end of the code. The page has to notice this by itself, since
  // nothing is clicked.
  clock.current = clock.current.addSeconds(2 * 60);
  ASSERT_TRUE(waitFor([&] { return !page_->generatedToken(); }));
  EXPECT_EQ(find<QLabel>("otpCode"), nullptr);
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << "the expired code left the clipboard";
}

TEST_F(GeneratorScreen, ClosingThePageTakesTheCopiedCodeButNotOtherTextOffTheClipboard) {
  storeRole("cashier");
  openGenerator();
  click(find<QAbstractButton>("modeOtp"));
  generate();
  click(find<QAbstractButton>("copyCodeButton"));
  navigator_->popRouteOf(page_);
  // A popped page is deleted later, through an event; sending those events now makes its
  // destruction, and the clipboard cleanup with it, happen before the checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page_.isNull());
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());

  openGenerator();
  click(find<QAbstractButton>("modeOtp"));
  generate();
  click(find<QAbstractButton>("copyCodeButton"));
  // Stands for a copy made after the code's own. The page may clear the clipboard only while it
  // still holds the code.
  QApplication::clipboard()->setText("an address the user copied since");
  navigator_->popRouteOf(page_);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QApplication::clipboard()->text(), "an address the user copied since");
}

TEST_F(GeneratorScreen, TheLastValidCodeShowsAgainWhenTheScreenReopens) {
  storeRole("cashier");
  openGenerator();
  click(find<QAbstractButton>("modeOtp"));
  generate();
  const QString code = textOf("otpCode");
  navigator_->popRouteOf(page_);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  openGenerator();
  // The code comes back some time after the page opens, so it is waited for.
  ASSERT_TRUE(waitFor([&] { return page_->generatedToken().has_value(); }));
  // A new page starts in QR mode, so the mode too has to follow the restored credential.
  EXPECT_EQ(page_->mode(), QRGeneratorPage::CredentialMode::otp);
  EXPECT_EQ(textOf("otpCode"), code);
  EXPECT_EQ(textOf("roleLine"), "Role: cashier");
}

TEST_F(GeneratorScreen, RefusalsChangeNothingAndSayWhy) {
  storeRole("cashier");
  openGenerator();
  // The permission went away while the screen was open.
  publish({});
  // A plain click instead of generate(): the refusal comes at once and no generation starts.
  click(generateButton());
  EXPECT_EQ(snackText(), "You no longer have permission to manage users.");
  EXPECT_TRUE(cloud_->calls.isEmpty());

  // Gives the permission back, so that the next failure can only come from the cloud's refusal.
  publish({"admin.manage_users"});
  cloud_->replies["publish_login_credential"] = QJsonObject{{"ok", false}, {"reason", "forbidden"}};
  generate();
  EXPECT_EQ(snackText(),
            "Error generating QR: Unable to publish QR token to cloud. Check internet and try "
            "again.");
  EXPECT_FALSE(page_->generatedToken());
  EXPECT_TRUE(store().loadQRLoginTokens().isEmpty()) << "nothing unpublished is kept";
}

TEST_F(GeneratorScreen, ACustomRoleWhoseCredentialFailsIsDroppedAgain) {
  openGenerator();
  click(find<QAbstractButton>("modeOtp"));
  chooseRole(QRGeneratorPage::kCustomRole);
  find<QCheckBox>("module_sales.access")->click();
  processEvents();
  // The double answers no table call, so publishing the new role fails.
  generate();
  EXPECT_TRUE(snackText().startsWith("Error generating code: ")) << snackText().toStdString();
  EXPECT_FALSE(page_->generatedToken());
  QList<Role> made;
  // Searches the whole local store, since the role was made under a generated name the test does
  // not know.
  for (const Role& role : store().loadRoles()) {
    if (CredentialRoles::isPerCredentialRole(role.name)) made << role;
  }
  EXPECT_TRUE(made.isEmpty()) << "the role made for the failed credential is deleted";
  // The role may have reached the cloud before the failure was reported, so its removal is
  // requested there as well as locally.
  EXPECT_TRUE(cloud_->calls.contains("soft_delete_role"));
  // The role is published first; when that fails, no credential pointing at it may be sent.
  EXPECT_FALSE(cloud_->calls.contains("publish_login_credential"));
}

TEST_F(GeneratorScreen, ARetailRowCreatedFromTheDialogIsChosenAndAFailedOneKeepsTheEntries) {
  grant({"customers.create"});
  openGenerator();
  chooseRole(QRGeneratorPage::kRetailRole);
  click(find<QAbstractButton>("createRetailRowButton"));
  auto* name = find<QLineEdit>("retailRowName");
  auto* number = find<QLineEdit>("retailRowNumber");
  ASSERT_NE(name, nullptr);
  // No name: the business state refuses, the dialog stays with what was typed.
  QTest::keyClicks(number, "03001234567");
  click(buttonWithText("OK"));
  EXPECT_FALSE(snackText().isEmpty());
  ASSERT_NE(find<QLineEdit>("retailRowNumber"), nullptr);
  EXPECT_EQ(find<QLineEdit>("retailRowNumber")->text(), "03001234567");

  // The field is looked up afresh, so the check does not rely on the dialog keeping the same
  // widgets after a refusal.
  QTest::keyClicks(find<QLineEdit>("retailRowName"), "Counter 2");
  click(buttonWithText("OK"));
  // The field's disappearance is the sign that the dialog accepted the entries and closed.
  ASSERT_TRUE(waitFor([&] { return find<QLineEdit>("retailRowName") == nullptr; }));
  auto* row = find<QCheckBox>("retailRow");
  ASSERT_NE(row, nullptr);
  // The new row arrives ticked, which is why the button below is enabled without another click.
  EXPECT_TRUE(row->isChecked());
  EXPECT_TRUE(row->text().startsWith("Counter 2"));
  EXPECT_TRUE(generateButton()->isEnabled());
  EXPECT_TRUE(AppState::instance().saleRetailMultiRowNotifier.value());
}

TEST_F(GeneratorScreen, ACodeIsGeneratedAndCopiedWithTheKeyboardAlone) {
  storeRole("cashier");
  openGenerator();
  // Presses a button as a keyboard user would. The focus policy is checked on its own because
  // setFocus works from code even on a button that Tab cannot reach.
  const auto press = [&](const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << name.toStdString();
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    processEvents();
  };
  press("modeOtp");
  press("generateButton");
  ASSERT_TRUE(waitFor([&] { return page_->generatedToken().has_value(); }));
  press("copyCodeButton");
  EXPECT_EQ(QApplication::clipboard()->text(), textOf("otpCode"));
}

TEST_F(GeneratorScreen, ScreenshotsOfBothCredentialDisplaysAreNotBlank) {
  storeRole("cashier");
  openGenerator();
  // Takes one display at both widths. In the narrow window the card can lie below the visible
  // part, so it is scrolled into view before each picture.
  const auto shoot = [&](const QString& name) {
    for (int width : {1280, 420}) {
      window_->resize(width, 900);
      processEvents();
      // The credential is what the picture is for.
      page_->findChild<QScrollArea*>()->ensureWidgetVisible(find<QWidget>("credentialCard"));
      EXPECT_FALSE(isFlat(screenshot(name + QStringLiteral("_%1").arg(width), width)));
    }
  };
  generate();
  shoot("qr_generator_qr");
  // Switching the mode replaces the QR display, so the second set of pictures needs a new
  // generation.
  click(find<QAbstractButton>("modeOtp"));
  generate();
  shoot("qr_generator_code");
}

}  // namespace
