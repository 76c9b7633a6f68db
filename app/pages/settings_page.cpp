/*
 * Builds the settings cards once, then lets access rights enable, disable or hide them each time
 * the permission state changes. Values go straight to the application state or to the cards' own
 * code, so there is no common save step. The slow actions (cloud login, reset, logout) are
 * coroutines started from button clicks; each holds a guarded pointer to the page and tests it
 * after waiting, since the page may be destroyed meanwhile. Flags keep a second login or reset
 * from starting while one runs. Leaving the page goes through one closing method, which can hand a
 * result to whoever opened it.
 */
#include "pages/settings_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "core/detached.h"
#include "core/errors.h"
#include "models/auth_user.h"
#include "pages/page_registry.h"
#include "pages/stamp/stamp_builder_page.h"
#include "state/app_state.h"
#include "state/reset_all_data_result.h"
#include "viewmodels/error_sentences.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_card.h"
#include "widgets/logout_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/settings_app_lock_card.h"
#include "widgets/settings_business_cards.h"
#include "widgets/settings_card.h"
#include "widgets/snack_bar_helper.h"

namespace {

const QColor kBlue(0x1E, 0x90, 0xFF);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGreen(0x43, 0xA0, 0x47);

QLabel* greyText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #757575;"));
  return label;
}

// What follows "Failed to save: ".
QString failureText(std::exception_ptr error) { return errorText(error); }

}  // namespace

// Offline mode is tested first and grants the right without consulting the permission state;
// online, the decision rests on the settings.edit permission.
bool SettingsPage::mayEditSettings() {
  if (AppState::instance().isOfflineMode()) return true;
  return PermissionService::instance().state().can(QStringLiteral("settings.edit"));
}

bool SettingsPage::mayReset() {
  // Only the business's owner may wipe it; a staff login or a user of another role may not.
  if (AppState::instance().isOfflineMode()) return true;
  // Ownership is asked for directly rather than through a permission key, so holding settings.edit
  // does not by itself allow a reset.
  return PermissionService::instance().isTenantOwner();
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsPage"));
  // Must be set before buildCards, which uses it to decide whether the cloud card exists and
  // whether the reset notes mention cloud data. It is not refreshed later, so the set of cards
  // stays as it was at opening.
  offline_ = AppState::instance().isOfflineMode();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(16);
  buildCards(column);
  scroll->setWidget(content);
  // Comes before the back button lookup below, which searches this page's children by name and
  // skips the rewiring if no such button is found.
  PageScaffold::wrap(this, QStringLiteral("Settings"), scroll);
  // The back button also asks for a sync a little later, so changes reach the cloud.
  if (auto* back = findChild<QToolButton*>(QStringLiteral("backButton"))) {
    // Only its own click: the style sheet's bookkeeping also listens to the button.
    QObject::disconnect(back, &QToolButton::clicked, nullptr, nullptr);
    // Takes the place of the click handlers just removed, so one click runs this handler alone:
    // the page closes first, then the sync is scheduled.
    connect(back, &QToolButton::clicked, this, [this] {
      close();
      AppState::instance().scheduleSyncAfterSave();
    });
  }
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &SettingsPage::applyAccess);
  // The signal above reports only later changes, so the present rights are applied by hand. This
  // has to follow buildCards, because applyAccess uses the cards and switches without null checks.
  applyAccess();
}

SettingsPage::~SettingsPage() = default;

// Pops the route that holds this page, passing on the result; without a navigator around the page
// it does nothing. Called with no argument it passes an invalid QVariant, which is how a plain
// close differs from a logout.
void SettingsPage::close(const QVariant& result) {
  if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this, result);
}

// The order of the addWidget calls is the order on screen. Online the cloud card is never built,
// so cloudCard_ and the other cloud widgets stay null; code reaching for them must run only from
// that card.
void SettingsPage::buildCards(QVBoxLayout* column) {
  if (offline_) {
    cloudCard_ = buildCloudCard();
    column->addWidget(cloudCard_);
  }
  appName_ = new AppNameCard;
  column->addWidget(appName_);
  appLock_ = new AppLockCard;
  column->addWidget(appLock_);
  stamp_ = new StampCard(openStampBuilder);
  column->addWidget(stamp_);
  tax_ = new TaxCard;
  column->addWidget(tax_);
  font_ = new FontCard;
  column->addWidget(font_);
  column->addWidget(buildSalesCard());
  column->addWidget(buildAccessControlCard());
  dangerZone_ = buildDangerZoneCard();
  column->addWidget(dangerZone_);
  aboutReset_ = buildAboutResetCard();
  column->addWidget(aboutReset_);

  auto* logout = new QPushButton(QStringLiteral("Log Out"));
  logout->setObjectName(QStringLiteral("settingsLogout"));
  logout->setIcon(QIcon(AppIcons::tinted(QStringLiteral("system-log-out-symbolic"), kRed, 18)));
  logout->setCursor(Qt::PointingHandCursor);
  logout->setStyleSheet(
      QStringLiteral("QPushButton { background: white; color: #B71C1C; border: 1px solid #EF9A9A;"
                     " border-radius: 8px; padding: 12px; font-weight: 600; }"));
  connect(logout, &QPushButton::clicked, this, [this] { detached(confirmAndLogout()); });
  column->addWidget(logout);
  auto* credit = new QLabel(QStringLiteral("Quorvane — books for small traders and makers"));
  credit->setAlignment(Qt::AlignCenter);
  credit->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 12px;"));
  column->addWidget(credit);
  column->addStretch(1);
}

// Safe to repeat, since it only sets states from the current rights. Editing rights disable
// controls but leave them visible, while the two reset cards disappear entirely for a user who may
// not reset. The app lock card receives no editing flag and settles its access itself.
void SettingsPage::applyAccess() {
  const bool edit = mayEditSettings();
  appName_->applyAccess(edit);
  stamp_->applyAccess(edit);
  tax_->applyAccess(edit);
  font_->applyAccess(edit);
  appLock_->applyAccess();
  independentSales_->setEnabled(edit);
  salesAgents_->setEnabled(edit);
  const bool reset = mayReset();
  dangerZone_->setVisible(reset);
  aboutReset_->setVisible(reset);
}

// ---- Connect to Cloud

SettingsCard* SettingsPage::buildCloudCard() {
  auto* card =
      new SettingsCard(QStringLiteral("cloudCard"), QStringLiteral("network-offline-symbolic"),
                       QStringLiteral("Connect to Cloud"), kBlue);
  card->body()->addWidget(greyText(QStringLiteral(
      "You're using the local offline app. Log in only when you want cloud sync; your local data "
      "will sync after a successful login.")));
  cloudEmail_ = new QLineEdit;
  cloudEmail_->setObjectName(QStringLiteral("cloudEmail"));
  cloudEmail_->setPlaceholderText(QStringLiteral("Email"));
  cloudEmail_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  card->body()->addWidget(cloudEmail_);
  cloudPassword_ = new QLineEdit;
  cloudPassword_->setObjectName(QStringLiteral("cloudPassword"));
  cloudPassword_->setPlaceholderText(QStringLiteral("Password"));
  cloudPassword_->setEchoMode(QLineEdit::Password);
  QAction* eye = cloudPassword_->addAction(
      AppIcons::themed(QStringLiteral("view-conceal-symbolic")), QLineEdit::TrailingPosition);
  // The field's echo mode is itself the state, so no separate flag can drift from it. For example,
  // a click while the mode is Password switches to Normal and shows the reveal icon; the next
  // click reverses both.
  connect(eye, &QAction::triggered, this, [this, eye] {
    const bool hidden = cloudPassword_->echoMode() == QLineEdit::Password;
    cloudPassword_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    eye->setIcon(AppIcons::themed(hidden ? QStringLiteral("view-reveal-symbolic")
                                         : QStringLiteral("view-conceal-symbolic")));
  });
  card->body()->addWidget(cloudPassword_);
  cloudError_ = new QLabel;
  cloudError_->setObjectName(QStringLiteral("cloudError"));
  cloudError_->setWordWrap(true);
  cloudError_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
  cloudError_->hide();
  card->body()->addWidget(cloudError_);
  connectButton_ = new QPushButton(QStringLiteral("Connect to Cloud"));
  connectButton_->setObjectName(QStringLiteral("connectToCloud"));
  connectButton_->setIcon(AppIcons::themed(QStringLiteral("send-to-symbolic")));
  connectButton_->setStyleSheet(filledButtonStyle());
  connectButton_->setCursor(Qt::PointingHandCursor);
  connect(connectButton_, &QPushButton::clicked, this,
          [this] { detached(handleConnectToCloud()); });
  // Return goes through the button's click rather than calling the login directly, so it has no
  // effect while the button is disabled during a login.
  connect(cloudPassword_, &QLineEdit::returnPressed, connectButton_, &QPushButton::click);
  card->body()->addWidget(connectButton_);
  return card;
}

// Keeps the flag, the button's enabled state and its caption in step. Every call with true needs a
// matching call with false, or the login stays blocked.
void SettingsPage::setConnecting(bool connecting) {
  connecting_ = connecting;
  connectButton_->setEnabled(!connecting);
  connectButton_->setText(connecting ? QStringLiteral("Connecting…")
                                     : QStringLiteral("Connect to Cloud"));
}

// Checks the fields, locks the button, awaits the sign-in and then either shows the failure in the
// card or closes the page. Success and failure both pass through the same page check and unlocking
// after the await.
QCoro::Task<> SettingsPage::handleConnectToCloud() {
  if (connecting_) co_return;
  // The password goes as typed; only one of blanks alone counts as missing.
  const QString email = cloudEmail_->text().trimmed();
  const QString password = cloudPassword_->text();
  // One helper both shows and clears the error: an empty text hides the label, so it takes no room
  // in the card. It captures the bare page pointer and may be called only while the page is known
  // to exist.
  auto showError = [this](const QString& text) {
    cloudError_->setText(text);
    cloudError_->setVisible(!text.isEmpty());
  };
  if (email.isEmpty() || password.trimmed().isEmpty()) {
    showError(QStringLiteral("Please enter email and password."));
    co_return;
  }
  setConnecting(true);
  showError(QString());
  // The page can be destroyed while the sign-in is awaited. The guarded pointer then becomes null,
  // and the coroutine leaves before touching any member.
  QPointer<SettingsPage> self(this);
  QString failure;
  try {
    co_await AuthService::instance().signInWithEmailAndPassword(email, password);
  } catch (const AuthException& e) {
    // Only an authentication error is shown in its own words; any other exception gets the general
    // sentence below, so technical details do not reach the card.
    failure = errorText(e);
  } catch (...) {
    failure = QStringLiteral("Unable to connect. Please try again.");
  }
  if (!self) co_return;
  setConnecting(false);
  if (!failure.isEmpty()) {
    showError(failure);
    co_return;
  }
  // The typed credentials are dropped from the fields before the page closes, and not after a
  // failure, so the user can correct them and try again.
  cloudEmail_->clear();
  cloudPassword_->clear();
  close();
}

// ---- Sales Independence

SettingsCard* SettingsPage::buildSalesCard() {
  auto* card = new SettingsCard(QStringLiteral("salesCard"), QStringLiteral("printer-symbolic"),
                                QStringLiteral("Sales Independence"), kGreen);
  AppState& state = AppState::instance();
  independentSales_ = addSwitchRow(
      card->body(), QStringLiteral("independentSalesSwitch"),
      QStringLiteral("Independent Sales — Sell without purchase"),
      QStringLiteral("Allow selling any item even if it isn't in inventory; profit counts the full "
                     "sale for those items. Items that are in inventory still deduct stock and use "
                     "their cost."));
  salesAgents_ = addSwitchRow(
      card->body(), QStringLiteral("salesAgentsSwitch"),
      QStringLiteral("Sales Agents — Track who brought each customer"),
      QStringLiteral(
          "Add an \"Agent\" field when creating a wholesale customer. Customers an agent "
          "brings are grouped under that agent in the retail multi-row list, and the "
          "agent shows in the customer khata (never on receipts)."));
  // Read once per opening; a failed read leaves the switch off.
  try {
    independentSales_->setChecked(state.getIndependentSales());
  } catch (...) {
  }
  // A separate try block, so a failed read of the first setting does not keep this one from being
  // loaded.
  try {
    salesAgents_->setChecked(state.getSalesAgents());
  } catch (...) {
  }
  // Uses clicked, not toggled: clicked comes from the user's action, while setChecked does not
  // emit it. Loading the values above and reverting in saveSwitch therefore never trigger another
  // save.
  connect(independentSales_, &QCheckBox::clicked, this, [this](bool value) {
    saveSwitch(independentSales_, value,
               [](bool v) { AppState::instance().setIndependentSales(v); });
  });
  connect(salesAgents_, &QCheckBox::clicked, this, [this](bool value) {
    saveSwitch(salesAgents_, value, [](bool v) { AppState::instance().setSalesAgents(v); });
  });
  return card;
}

// The checkbox has already changed when this runs, so a setter that throws must be answered by
// undoing it. If the user turns a switch on, value is true; on failure the box returns to false
// and the snack bar gives the reason.
void SettingsPage::saveSwitch(QCheckBox* toggle, bool value,
                              const std::function<void(bool)>& setter) {
  try {
    setter(value);
  } catch (...) {
    const QString text = failureText(std::current_exception());
    toggle->setChecked(!value);
    SnackBarHelper::show(this, SnackBar{.text = QStringLiteral("Failed to save: ") + text});
  }
}

// ---- Access Control

QWidget* SettingsPage::buildAccessControlCard() {
  auto* card =
      new SettingsCard(QStringLiteral("accessControlCard"), QStringLiteral("system-users-symbolic"),
                       QStringLiteral("Access Control"), QColor(0x3F, 0x51, 0xB5));
  card->body()->addWidget(
      greyText(QStringLiteral("Manage user roles and permissions for your team.")));
  auto* manage = new QPushButton(QStringLiteral("Manage Access Control"));
  manage->setObjectName(QStringLiteral("manageAccessControl"));
  manage->setStyleSheet(filledButtonStyle(QStringLiteral("#3F51B5")));
  manage->setCursor(Qt::PointingHandCursor);
  connect(manage, &QPushButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->push(PageRegistry::instance().create(QStringLiteral("access_control_settings")),
                      QStringLiteral("access_control_settings"));
    }
  });
  card->body()->addWidget(manage);
  // The gate wraps the whole card and ties it to the settings.manage_users permission, which is
  // why applyAccess does not deal with it and the method returns a plain QWidget.
  return new PermissionGate(QStringLiteral("settings.manage_users"), card);
}

// ---- Danger Zone and About Reset

SettingsCard* SettingsPage::buildDangerZoneCard() {
  auto* card =
      new SettingsCard(QStringLiteral("dangerZoneCard"), QStringLiteral("dialog-warning-symbolic"),
                       QStringLiteral("Danger Zone"), kRed);
  card->setBackground(QStringLiteral("#FFEBEE"));
  auto* text = new QLabel(QStringLiteral("These actions are permanent and cannot be undone."));
  text->setWordWrap(true);
  card->body()->addWidget(text);
  resetButton_ = new QPushButton(QStringLiteral("Reset All Data"));
  resetButton_->setObjectName(QStringLiteral("resetAllData"));
  resetButton_->setIcon(
      QIcon(AppIcons::tinted(QStringLiteral("edit-delete-symbolic"), Qt::white, 18)));
  resetButton_->setStyleSheet(filledButtonStyle(QStringLiteral("#D32F2F")) +
                              QStringLiteral(" QPushButton { padding: 16px; }"));
  resetButton_->setCursor(Qt::PointingHandCursor);
  connect(resetButton_, &QPushButton::clicked, this, [this] { detached(showResetConfirmation()); });
  card->body()->addWidget(resetButton_);
  return card;
}

SettingsCard* SettingsPage::buildAboutResetCard() {
  auto* card = new SettingsCard(QStringLiteral("aboutResetCard"),
                                QStringLiteral("dialog-information-symbolic"),
                                QStringLiteral("About Reset"), kBlue);
  auto* lead = new QLabel(QStringLiteral("Reset All Data will:"));
  lead->setStyleSheet(QStringLiteral("font-weight: 600;"));
  card->body()->addWidget(lead);
  QStringList lines = {QStringLiteral("• Clear all in-memory data"),
                       QStringLiteral("• Clear all local app data and settings"),
                       QStringLiteral("• Clear app lock, recovery code, and cooldown state"),
                       QStringLiteral("• Reset all sync metadata")};
  // Added only when the page was opened online, as an offline reset has no cloud data to wipe.
  if (!offline_) lines.append(QStringLiteral("• Wipe all cloud data"));
  for (const QString& line : lines) {
    auto* label = new QLabel(line);
    label->setObjectName(QStringLiteral("aboutResetLine"));
    label->setWordWrap(true);
    card->body()->addWidget(label);
  }
  return card;
}

// Asks before anything is deleted and starts the reset only on an explicit yes. The resetting_
// test keeps the question from being opened again while a reset is running.
QCoro::Task<> SettingsPage::showResetConfirmation() {
  if (resetting_) co_return;
  // The mode is read afresh here instead of using offline_, so the warning matches the mode at the
  // moment of the click.
  const bool offline = AppState::instance().isOfflineMode();
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("resetDialog"));
  card->setTitle(QStringLiteral("Reset All Data"),
                 QIcon(AppIcons::tinted(QStringLiteral("dialog-warning-symbolic"), kRed, 24)));
  auto* lead = new QLabel(
      offline ? QStringLiteral("This will permanently delete ALL your local data:")
              : QStringLiteral("This will permanently delete ALL your data (local + cloud):"));
  lead->setObjectName(QStringLiteral("resetLead"));
  lead->setWordWrap(true);
  lead->setStyleSheet(QStringLiteral("font-weight: bold;"));
  card->body()->addWidget(lead);
  QStringList lines = {QStringLiteral("• All parties, purchases, payments"),
                       QStringLiteral("• All sales and customer data"),
                       QStringLiteral("• All items and inventory"),
                       QStringLiteral("• All expenses"),
                       QStringLiteral("• All local app data and settings"),
                       QStringLiteral("• App lock, recovery code, and cooldown settings")};
  if (!offline) lines.append(QStringLiteral("• All cloud-synced data in the cloud"));
  for (const QString& line : lines) {
    auto* label = new QLabel(line);
    label->setObjectName(QStringLiteral("resetDialogLine"));
    card->body()->addWidget(label);
  }
  auto* warning = new QLabel(QStringLiteral("This action cannot be undone!"));
  warning->setStyleSheet(QStringLiteral(
      "background: #FFEBEE; border: 1px solid #D32F2F; border-radius: 8px; padding: 8px;"
      " color: #D32F2F; font-size: 12px; font-weight: 600;"));
  card->body()->addWidget(warning);
  QPushButton* cancel = card->addAction(QStringLiteral("Cancel"), DialogCard::ActionStyle::text);
  QPushButton* confirm =
      card->addAction(QStringLiteral("Reset All Data"), DialogCard::ActionStyle::filled);
  confirm->setObjectName(QStringLiteral("confirmReset"));
  connect(cancel, &QPushButton::clicked, card, [card] { card->finish(false); });
  connect(confirm, &QPushButton::clicked, card, [card] { card->finish(true); });
  QPointer<SettingsPage> self(this);
  const QVariant answer = co_await Dialogs::exec(this, card, true, QStringLiteral("reset_dialog"));
  // Only the confirm button finishes the card with true. Cancel gives false, and an invalid
  // QVariant also converts to false, so a dialog that ends without an answer deletes nothing.
  if (!self || !answer.toBool()) co_return;
  co_await resetAllData();
}

QCoro::Task<> SettingsPage::resetAllData() {
  // Tested again because the confirmation was awaited in between; the flag is set right after,
  // with no suspension point between test and set, so two resets cannot both pass.
  if (resetting_) co_return;
  resetting_ = true;
  resetButton_->setEnabled(false);
  auto* progress = new DialogCard;
  progress->setObjectName(QStringLiteral("resetProgress"));
  auto* row = new QHBoxLayout;
  row->addWidget(new BusySpinner(24));
  row->addWidget(new QLabel(QStringLiteral("Resetting all data...")), 1);
  progress->body()->addLayout(row);
  // Both the route and the navigator are held by guarded pointers, since either may be gone by the
  // time the reset finishes.
  QPointer<Route> progressRoute =
      Dialogs::open(this, progress, false, QStringLiteral("reset_progress"));
  // The messages outlive this page: they show over the home page.
  QPointer<Navigator> navigator = Navigator::of(this);
  QPointer<SettingsPage> self(this);
  // Removes this particular route rather than whatever is on top, so another page or dialog opened
  // meanwhile is not closed by mistake.
  auto closeProgress = [navigator, progressRoute] {
    if (navigator && progressRoute) navigator->remove(progressRoute);
  };
  try {
    const ResetAllDataResult result = co_await AppState::instance().resetAllData();
    if (!self) co_return;
    closeProgress();
    // The page closes before the message is built, so the snack bar is attached to the navigator,
    // which remains, and not to this page.
    close();
    SnackBar bar{.background = kGreen};
    // The order of the tests matters: a completed cloud deletion wins over a pending one, and only
    // when neither is reported does the message speak of local data alone. The two longer messages
    // about unfinished or local-only work stay five seconds instead of three.
    if (result.cloudDeleted) {
      bar.text = QStringLiteral("All data reset successfully (local + cloud)");
      bar.duration = std::chrono::seconds(3);
    } else if (result.cloudResetPending) {
      bar.text = QStringLiteral(
          "Local data reset successfully. Cloud reset is queued and will run before the next "
          "sync.");
      bar.duration = std::chrono::seconds(5);
    } else {
      bar.text = QStringLiteral("Local data reset successfully.");
      bar.duration = std::chrono::seconds(5);
    }
    if (navigator) SnackBarHelper::show(navigator, bar);
  } catch (...) {
    const QString text = errorText(std::current_exception());
    // After a failure the page stays open, so the message is shown on the page itself, once the
    // progress dialog is out of the way.
    if (self) {
      closeProgress();
      SnackBarHelper::show(this, SnackBar{.text = QStringLiteral("Error resetting data: ") + text,
                                          .background = kRed,
                                          .duration = std::chrono::seconds(5)});
    }
  }
  // Needed above all after a failure, where the user may try again. After a success the page may
  // still exist for a moment, and resetting the state then does no harm.
  if (self) {
    resetting_ = false;
    resetButton_->setEnabled(true);
  }
}

// ---- Log Out

QCoro::Task<> SettingsPage::confirmAndLogout() {
  QPointer<SettingsPage> self(this);
  const bool confirmed = co_await LogoutDialog::ask(this, QStringLiteral("settingsLogoutDialog"));
  if (!self || !confirmed) co_return;
  // Signs nobody out here: the text is the route's result, and whoever opened the page has to act
  // on it.
  close(QStringLiteral("logout"));
}
