/*
 * Builds the form that issues a staff login credential and shows the result beneath it. Input
 * handlers store the choice, drop the credential on show through clearGeneratedToken and then call
 * refresh, which redraws labels, cards, button state and credential from the member fields.
 * Generating copies the inputs into a GenerationRequest, runs the service calls in a detached
 * coroutine, and writes the outcome back if the page still exists. The constructor builds the
 * widgets first, then loads roles and retail rows, refreshes, and last looks for a cached one-time
 * code. A one-second timer drives the countdown of a one-time code and removes it once expired.
 */
#include "access_control/presentation/pages/qr_generator_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <chrono>

#include "access_control/application/auth_service.h"
#include "access_control/application/credential_roles.h"
#include "access_control/application/credential_time_texts.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/presentation/widgets/create_retail_row_dialog.h"
#include "core/detached.h"
#include "core/errors.h"
#include "state/app_state.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/layout_clear.h"
#include "widgets/page_scaffold.h"
#include "widgets/qr_code_view.h"
#include "widgets/snack_bar_helper.h"

namespace {
const QString kManageUsers = QStringLiteral("admin.manage_users");

// Asks the permission state afresh on each call, so a right withdrawn while the page is open is
// noticed. It is checked when the button is pressed and again just before the credential is
// requested.
bool canManageUsers() { return PermissionService::instance().state().can(kManageUsers); }

void showMessage(QWidget* context, const QString& text, bool failure = false) {
  SnackBar bar{text};
  if (failure) bar.background = QColor(0xD3, 0x2F, 0x2F);
  SnackBarHelper::show(context, bar);
}

QLabel* boldTitle(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  return label;
}

// The name serves both as object name and as the #name selector, which keeps the background and
// border on this frame instead of letting them spread to the widgets inside it.
QFrame* card(const QString& name) {
  auto* frame = new QFrame;
  frame->setObjectName(name);
  frame->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 12px; "
                                      "border: 1px solid #E0E0E0; }")
                           .arg(name));
  return frame;
}

QLabel* badge(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("singleUseBadge"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral(
      "background: #FFF3E0; color: #E65100; border-radius: 8px; padding: 6px 10px;"));
  return label;
}

// Gives the calendar date in the local time zone, with month and day padded to two digits: 5 March
// 2031 becomes 2031-03-05. A credential without an expiry reads "Never".
QString expiryDate(const std::optional<DateTime>& expiry) {
  if (!expiry) return QStringLiteral("Never");
  const QDate date = expiry->toLocal().date();
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// A copy of the form's inputs taken when the button is pressed. The form stays editable during the
// run, so the coroutine works from this copy and not from the page's fields. Field order matters:
// the designated initialisers in generateCredential must follow it.
struct GenerationRequest {
  QRGeneratorPage::CredentialMode mode;
  QString selectedRoleId;
  QStringList modules;
  QString retailCustomerId;
  QString name;
  QString email;
  int qrValidityDays;
  int otpValidityMinutes;
};

// Outcome of one run. A set token means success, and code is filled for a one-time code only.
// Without a token, either permissionRevoked is true or error holds the text to show.
struct GenerationResult {
  std::optional<QRLoginToken> token;
  QString code;
  bool permissionRevoked = false;
  QString error;
};

// Turns a field left empty or holding just spaces into "not given". Trimming is used for the test
// alone: text with content is passed on exactly as typed, including spaces around it.
std::optional<QString> unlessBlank(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

// Steps of a generation after the checks; a role made here and then left without its
// credential is dropped again.
QCoro::Task<GenerationResult> runGeneration(GenerationRequest request) {
  using Mode = QRGeneratorPage::CredentialMode;
  GenerationResult result;
  // Owner and createdRole are declared outside the try block because the cleanup after it needs
  // both.
  QString owner;
  std::optional<QString> createdRole;
  try {
    if (!AuthService::instance().currentUser()) throw AppError(QStringLiteral("Not authenticated"));
    owner = AuthService::instance().syncOwnerUid().value_or(QString());
    QRAuthService& service = QRAuthService::instance();
    service.setOwnerUid(owner);
    QString roleId = request.selectedRoleId;
    // The two marker ids stand for roles that do not exist yet, so a real role is created first
    // and its id replaces the marker. createdRole is set once creation has succeeded; a role
    // picked from the list never sets it and so is never dropped below.
    if (roleId == QRGeneratorPage::kCustomRole) {
      roleId = co_await CredentialRoles::createCustomRole(owner, request.modules);
      createdRole = roleId;
    } else if (roleId == QRGeneratorPage::kRetailRole) {
      roleId = co_await CredentialRoles::createRetailRole(owner);
      createdRole = roleId;
    }
    // Checked again here because creating a role suspends the coroutine, and the permission may
    // have changed since the button was pressed. No token is requested in that case, so the
    // cleanup below also removes the role just made.
    if (!canManageUsers()) {
      result.permissionRevoked = true;
    } else {
      // The retail row goes along for the retail role alone. The page keeps its selected row when
      // another role is chosen, so without this test a leftover selection would be bound to an
      // ordinary credential.
      const std::optional<QString> retail = request.selectedRoleId == QRGeneratorPage::kRetailRole
                                                ? std::optional<QString>(request.retailCustomerId)
                                                : std::nullopt;
      if (request.mode == Mode::qr) {
        // Days become hours and then seconds: 7 days gives 168 hours, or 604800 seconds. The
        // one-time code branch does the same from minutes, so 15 gives 900 seconds.
        const std::chrono::seconds validity = std::chrono::hours(24 * request.qrValidityDays);
        result.token = co_await service.generateToken(unlessBlank(request.email), validity,
                                                      unlessBlank(request.name), retail, roleId);
      } else {
        const std::chrono::seconds validity = std::chrono::minutes(request.otpValidityMinutes);
        const GeneratedOtpCredential credential = co_await service.generateOtp(
            unlessBlank(request.email), validity, unlessBlank(request.name), retail, roleId);
        result.token = credential.token;
        result.code = credential.code;
      }
    }
  } catch (const std::exception& error) {
    result.error = errorText(error);
  }
  // Runs after the try block because co_await is not allowed inside a catch handler. It covers
  // both ways of ending without a token. For example, a custom role was created and generateOtp
  // then threw: createdRole is set, token is empty, and the role is dropped.
  if (createdRole && !result.token) co_await CredentialRoles::dropOrphanRole(owner, *createdRole);
  co_return result;
}
}  // namespace

QRGeneratorPage::QRGeneratorPage(QWidget* parent)
    : QWidget(parent),
      instructions_(new QLabel),
      modes_(new QButtonGroup(this)),
      name_(new QLineEdit),
      email_(new QLineEdit),
      role_(new QComboBox),
      customCard_(card(QStringLiteral("customAccessCard"))),
      customTitle_(boldTitle(QString())),
      retailCard_(card(QStringLiteral("retailCard"))),
      retailRows_(new QVBoxLayout),
      validityTitle_(boldTitle(QString())),
      generate_(new QPushButton),
      display_(new QVBoxLayout) {
  setObjectName(QStringLiteral("qrGeneratorPage"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(14);
  // The order of these calls is the order on screen. They must all run before the loading calls
  // further down, since refresh indexes the three validity buttons and rebuildRetailRows fills a
  // layout that addRetailCard places.
  addInstructions(column);
  addModeChoice(column);
  addEmployeeFields(column);
  addRoleChoice(column);
  addCustomAccessCard(column);
  addRetailCard(column);
  addValidityChoice(column);
  addGenerateButton(column);
  // The credential on show.
  column->addLayout(display_);
  column->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  PageScaffold::wrap(this, tr("Generate Employee Access"), scroll);
  connectToState();

  // Roles come first because refresh reads the role combo to decide which cards are visible and
  // whether the button is enabled. The cached code comes last, as it overwrites the mode and
  // redraws the page when it arrives.
  loadRoles();
  rebuildRetailRows();
  refresh();
  loadCachedOtp();
}

// How it works.
void QRGeneratorPage::addInstructions(QVBoxLayout* column) {
  QFrame* info = card(QStringLiteral("instructionsCard"));
  auto* infoColumn = new QVBoxLayout(info);
  auto* infoHead = new QHBoxLayout;
  auto* infoIcon = new QLabel;
  infoIcon->setPixmap(AppIcons::themed(QStringLiteral("dialog-information")).pixmap(20, 20));
  infoHead->addWidget(infoIcon);
  infoHead->addWidget(boldTitle(tr("How it works")), 1);
  infoColumn->addLayout(infoHead);
  instructions_->setObjectName(QStringLiteral("instructions"));
  instructions_->setWordWrap(true);
  infoColumn->addWidget(instructions_);
  column->addWidget(info);
}

// A QR code or a one-time code.
void QRGeneratorPage::addModeChoice(QVBoxLayout* column) {
  column->addWidget(boldTitle(tr("Access Method")));
  auto* modeRow = new QHBoxLayout;
  modeRow->setSpacing(0);
  const QList<std::tuple<QString, QString, QIcon, CredentialMode>> modes{
      {tr("QR Code"), QStringLiteral("modeQr"), QIcon(QrCodeView::symbol(18, Qt::black)),
       CredentialMode::qr},
      {tr("One-Time Code"), QStringLiteral("modeOtp"),
       AppIcons::themed(QStringLiteral("dialog-password-symbolic")), CredentialMode::otp}};
  for (const auto& [text, name, icon, value] : modes) {
    auto* button = new QPushButton(icon, text);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setMinimumHeight(38);
    // The button id is the numeric value of the CredentialMode, which the idClicked handler casts
    // back. Reordering the enum would therefore also change which button button(0) ticks at the
    // start.
    modes_->addButton(button, static_cast<int>(value));
    modeRow->addWidget(button, 1);
  }
  modes_->setExclusive(true);
  modes_->button(0)->setChecked(true);
  column->addLayout(modeRow);
  connect(modes_, &QButtonGroup::idClicked, this,
          [this](int id) { setMode(static_cast<CredentialMode>(id)); });
}

void QRGeneratorPage::addEmployeeFields(QVBoxLayout* column) {
  column->addWidget(boldTitle(tr("Employee Details (Optional)")));
  name_->setObjectName(QStringLiteral("employeeNameField"));
  name_->setPlaceholderText(tr("Employee Name  (e.g. Ayesha Khan)"));
  name_->addAction(AppIcons::themed(QStringLiteral("avatar-default")), QLineEdit::LeadingPosition);
  email_->setObjectName(QStringLiteral("employeeEmailField"));
  email_->setPlaceholderText(tr("Employee Email (Optional)  (e.g. ayesha@example.com)"));
  email_->addAction(AppIcons::themed(QStringLiteral("mail-unread")), QLineEdit::LeadingPosition);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  column->addWidget(name_);
  column->addWidget(email_);
  // Editing the name or email removes the credential on show, because it was issued for the
  // earlier details. textEdited fires for the user's typing and not for setText, so filling the
  // field from code would not trigger this.
  connect(name_, &QLineEdit::textEdited, this, [this] {
    clearGeneratedToken();
    refresh();
  });
  connect(email_, &QLineEdit::textEdited, this, [this] {
    clearGeneratedToken();
    refresh();
  });
}

void QRGeneratorPage::addRoleChoice(QVBoxLayout* column) {
  column->addWidget(boldTitle(tr("Select Role")));
  auto* roleRow = new QHBoxLayout;
  auto* roleIcon = new QLabel;
  roleIcon->setPixmap(AppIcons::themed(QStringLiteral("contact-new")).pixmap(20, 20));
  role_->setObjectName(QStringLiteral("roleChoice"));
  role_->setMinimumHeight(36);
  role_->setPlaceholderText(tr("Select a role"));
  roleRow->addWidget(roleIcon);
  roleRow->addWidget(role_, 1);
  column->addLayout(roleRow);
  // The activated signal reports a choice made by the user. Filling the combo or setting its index
  // in loadRoles does not emit it, so loading the roles clears nothing.
  connect(role_, &QComboBox::activated, this, [this] {
    clearGeneratedToken();
    refresh();
  });
}

// The home-screen modules a custom role may be given, one ticked box each.
void QRGeneratorPage::addCustomAccessCard(QVBoxLayout* column) {
  auto* customColumn = new QVBoxLayout(customCard_);
  customTitle_->setObjectName(QStringLiteral("customAccessTitle"));
  customColumn->addWidget(customTitle_);
  auto* customNote = new QLabel(
      tr("Select from six Home-screen modules. Each access grants the full module, not partial "
         "internal permissions."));
  customNote->setWordWrap(true);
  customNote->setStyleSheet(QStringLiteral("color: #616161;"));
  customColumn->addWidget(customNote);
  for (const PermissionModuleDefinition& module : PermissionModules::definitions()) {
    addModuleRow(module, customColumn);
  }
  column->addWidget(customCard_);
}

void QRGeneratorPage::addModuleRow(const PermissionModuleDefinition& module,
                                   QVBoxLayout* customColumn) {
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::tinted(AppIcons::forModuleGlyph(module.icon), module.color, 24));
  auto* box = new QCheckBox(module.title);
  box->setObjectName(QStringLiteral("module_") + module.accessPermission);
  box->setStyleSheet(QStringLiteral("font-weight: 600;"));
  box->setToolTip(module.description);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(box);
  auto* description = new QLabel(module.description);
  description->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  description->setWordWrap(true);
  texts->addWidget(description);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  customColumn->addLayout(row);
  moduleBoxes_ << box;
  // Copied into a local so that the lambda owns its string; the module reference is not kept
  // beyond this call.
  const QString access = module.accessPermission;
  connect(box, &QCheckBox::toggled, this, [this, access](bool on) {
    // Removing before adding keeps each permission in the list at most once. The list follows the
    // order of ticking: tick A, tick B, untick A, tick A again gives B, A.
    customModuleAccess_.removeAll(access);
    if (on) customModuleAccess_ << access;
    clearGeneratedToken();
    refresh();
  });
}

// The retail row a retail credential is bound to, with a way to create one.
void QRGeneratorPage::addRetailCard(QVBoxLayout* column) {
  auto* retailColumn = new QVBoxLayout(retailCard_);
  auto* retailHead = new QHBoxLayout;
  auto* cart = new QLabel;
  cart->setPixmap(AppIcons::themed(QStringLiteral("emblem-shared")).pixmap(22, 22));
  auto* create = new QPushButton(AppIcons::themed(QStringLiteral("list-add")), tr("CREATE NEW"));
  create->setObjectName(QStringLiteral("createRetailRowButton"));
  retailHead->addWidget(cart);
  retailHead->addWidget(boldTitle(tr("Retail Row")), 1);
  retailHead->addWidget(create);
  retailColumn->addLayout(retailHead);
  auto* retailNote = new QLabel(tr("Pick the retail row this QR user will be bound to."));
  retailNote->setStyleSheet(QStringLiteral("color: #616161;"));
  retailColumn->addWidget(retailNote);
  retailColumn->addLayout(retailRows_);
  column->addWidget(retailCard_);
  connect(create, &QPushButton::clicked, this, &QRGeneratorPage::createRetailRow);
}

// Three validity choices: days for a QR code, minutes for a one-time code.
void QRGeneratorPage::addValidityChoice(QVBoxLayout* column) {
  column->addWidget(validityTitle_);
  auto* validityRow = new QHBoxLayout;
  validityRow->setSpacing(0);
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("validity%1").arg(i));
    button->setCheckable(true);
    button->setMinimumHeight(34);
    validityRow->addWidget(button, 1);
    validityButtons_ << button;
    // The button's index picks the value for the current mode: the middle button means 7 days for
    // a QR code and 30 minutes for a one-time code. Each mode keeps its own value, so switching
    // back and forth loses neither. These arrays must match the labels and values in
    // rebuildValidity, or the ticked button would not show what is used.
    connect(button, &QPushButton::clicked, this, [this, i] {
      static const int kDays[] = {1, 7, 30};
      static const int kMinutes[] = {15, 30, 60};
      if (mode_ == CredentialMode::qr) {
        qrValidityDays_ = kDays[i];
      } else {
        otpValidityMinutes_ = kMinutes[i];
      }
      clearGeneratedToken();
      // The buttons are checkable but belong to no exclusive group, so a click just toggles the
      // one pressed. The refresh sets all three from the stored value, which also ticks a current
      // choice again after it was clicked off.
      refresh();
    });
  }
  column->addLayout(validityRow);
}

void QRGeneratorPage::addGenerateButton(QVBoxLayout* column) {
  generate_->setObjectName(QStringLiteral("generateButton"));
  generate_->setMinimumHeight(46);
  generate_->setProperty("class", QStringLiteral("primary"));
  generate_->setStyleSheet(QStringLiteral(
      "QPushButton { background: #1565C0; color: white; border-radius: 8px; font-weight: 600; }"
      "QPushButton:disabled { background: #BDBDBD; }"));
  column->addWidget(generate_);
  connect(generate_, &QPushButton::clicked, this, &QRGeneratorPage::generateCredential);
}

// Sets up what reaches the page from outside its own inputs: the countdown tick, permission
// changes and customer changes. The timer is only configured here; startCountdown starts it when a
// credential has an expiry.
void QRGeneratorPage::connectToState() {
  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, &QRGeneratorPage::countdownTick);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &QRGeneratorPage::refresh);
  connect(&AppState::instance().customersVersion, &VersionCounter::changed, this,
          &QRGeneratorPage::rebuildRetailRows);
}

// A code copied from this page should not outlive it on the clipboard.
QRGeneratorPage::~QRGeneratorPage() { forgetCopiedCode(); }

// Keeps two lists: roles_ fills the combo, while allRoles_ is used to word the role line of a
// credential. If reading either one throws, both are emptied, so the page never works with half a
// load.
void QRGeneratorPage::loadRoles() {
  try {
    if (const std::optional<QString> owner = AuthService::instance().syncOwnerUid()) {
      QRAuthService::instance().setOwnerUid(*owner);
    }
    roles_ = CredentialRoles::selectableRoles();
    allRoles_ = CredentialRoles::allRoles();
  } catch (const std::exception& error) {
    // Without an owner scope there are no roles to offer; custom and retail remain.
    qWarning("generator: roles not loaded: %s", qPrintable(errorText(error)));
    roles_.clear();
    allRoles_.clear();
  }
  rebuildRoleChoice();
  // The first role is preselected when there is one. With no roles, index 0 would be the custom
  // role entry, so the index is set to -1 instead: the placeholder shows, selectedRoleId is empty
  // and the generate button stays disabled.
  role_->setCurrentIndex(roles_.isEmpty() ? -1 : 0);
}

void QRGeneratorPage::loadCachedOtp() {
  if (!AuthService::instance().currentUser()) return;
  // The page is handed over as a parameter and not captured. Parameters are copied into the
  // coroutine's frame, while captures live in the lambda object, which is gone once this statement
  // ends. The QPointer turns null if the page is destroyed during the wait.
  detached([](QPointer<QRGeneratorPage> self) -> QCoro::Task<> {
    QRAuthService& service = QRAuthService::instance();
    service.setOwnerUid(AuthService::instance().syncOwnerUid().value_or(QString()));
    std::optional<GeneratedOtpCredential> cached;
    try {
      cached = co_await service.loadCachedGeneratedOtp();
    } catch (const std::exception& error) {
      qWarning("generator: last code not read: %s", qPrintable(errorText(error)));
    }
    if (!self || !cached) co_return;
    // Sets the mode directly instead of through setMode, which would clear the credential about to
    // be shown. Checking the button from code does not emit idClicked, so that path is not taken
    // indirectly either.
    self->mode_ = CredentialMode::otp;
    self->modes_->button(static_cast<int>(CredentialMode::otp))->setChecked(true);
    self->generatedToken_ = cached->token;
    self->generatedCode_ = cached->code;
    // The module count is known only for a custom credential generated on this page, so one read
    // from the cache is shown without it.
    self->customModuleCount_.reset();
    self->refresh();
    self->startCountdown();
  }(this));
}

void QRGeneratorPage::setMode(CredentialMode mode) {
  mode_ = mode;
  clearGeneratedToken();
  refresh();
}

// Clears the clipboard only while it still holds the code this page put there, so anything the
// user has copied since is left alone. Does nothing when no code was copied, and can be called
// repeatedly.
void QRGeneratorPage::forgetCopiedCode() {
  if (copiedCode_.isEmpty()) return;
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard && clipboard->text() == copiedCode_) clipboard->clear();
  copiedCode_.clear();
}

// Resets everything tied to the credential on show, including the copied code and the timer. It
// changes page state only and does not redraw, so callers follow it with refresh to remove the
// card.
void QRGeneratorPage::clearGeneratedToken() {
  countdown_.stop();
  generatedToken_.reset();
  generatedCode_.clear();
  customModuleCount_.reset();
  forgetCopiedCode();
}

// Stopping first makes this usable when a countdown is already running. A credential without an
// expiry leaves the timer stopped.
void QRGeneratorPage::startCountdown() {
  countdown_.stop();
  if (generatedToken_ && generatedToken_->expiresAt) countdown_.start();
}

void QRGeneratorPage::countdownTick() {
  if (!generatedToken_ || !generatedToken_->expiresAt) {
    countdown_.stop();
    return;
  }
  // The comparison is strict: a code expiring at 10:15:00 is still shown at exactly that moment
  // and goes at the first tick after it. Clearing also takes a copied code off the clipboard.
  if (*generatedToken_->expiresAt < AppState::instance().now()) {
    clearGeneratedToken();
    refresh();
    return;
  }
  // Changes the text of the existing label instead of rebuilding the card each second, which
  // would, for one, lose a text selection in the code. The label is found by the object name given
  // in rebuildCredentialDisplay, so the two names must stay the same.
  if (auto* remaining = findChild<QLabel*>(QStringLiteral("expiresIn"))) {
    remaining->setText(tr("Expires in: ") +
                       formatRemaining(generatedToken_->expiresAt, AppState::instance().now()));
  }
}

QString QRGeneratorPage::selectedRoleId() const {
  return role_->currentIndex() < 0 ? QString() : role_->currentData().toString();
}

QString QRGeneratorPage::roleLine() const {
  if (!generatedToken_) return {};
  return CredentialRoles::roleLine(generatedToken_->roleId, customModuleCount_, allRoles_);
}

// Shows role names in capitals and keeps the role id as item data, which selectedRoleId reads
// back. The two special entries come after the owner's roles. Clearing the combo loses the
// selection, so the caller sets the index afterwards.
void QRGeneratorPage::rebuildRoleChoice() {
  role_->clear();
  for (const Role& role : roles_) role_->addItem(role.name.toUpper(), role.roleId);
  role_->addItem(
      AppIcons::tinted(QStringLiteral("preferences-other-symbolic"), QColor(0x5E, 0x35, 0xB1), 18),
      tr("CUSTOM ROLE"), kCustomRole);
  role_->addItem(AppIcons::themed(QStringLiteral("emblem-shared")), tr("RETAIL"), kRetailRole);
}

void QRGeneratorPage::rebuildRetailRows() {
  clearLayout(retailRows_);
  const QList<Customer> customers = AppState::instance().getRetailCustomers();
  if (customers.isEmpty()) {
    auto* empty = new QLabel(tr("No retail rows yet. Tap CREATE NEW to add one."));
    empty->setObjectName(QStringLiteral("noRetailRows"));
    empty->setStyleSheet(QStringLiteral("color: #757575;"));
    retailRows_->addWidget(empty);
    return;
  }
  for (const Customer& customer : customers) {
    auto* box = new QCheckBox(customer.name + QStringLiteral("  —  ") +
                              (customer.phone.isEmpty() ? tr("No phone") : customer.phone));
    box->setObjectName(QStringLiteral("retailRow"));
    box->setChecked(customer.customerId == selectedRetailCustomerId_);
    const QString id = customer.customerId;
    // The boxes act as a single choice: ticking one stores its id, and the rebuild in
    // selectRetailRow unticks the others. Unticking the current one stores an empty id, meaning no
    // row. clicked is used because, unlike toggled, it is not emitted by setChecked.
    connect(box, &QCheckBox::clicked, this,
            [this, id](bool on) { selectRetailRow(on ? id : QString()); });
    retailRows_->addWidget(box);
  }
}

// The id is stored before the rebuild, which compares each customer against it to decide the tick.
// The refresh then enables or disables the generate button to match.
void QRGeneratorPage::selectRetailRow(const QString& customerId) {
  selectedRetailCustomerId_ = customerId;
  clearGeneratedToken();
  rebuildRetailRows();
  refresh();
}

void QRGeneratorPage::rebuildValidity() {
  const bool qr = mode_ == CredentialMode::qr;
  validityTitle_->setText(qr ? tr("QR Validity") : tr("Code Validity"));
  const QStringList labels = qr ? QStringList{tr("1 Day"), tr("7 Days"), tr("30 Days")}
                                : QStringList{tr("15 Min"), tr("30 Min"), tr("60 Min")};
  const QList<int> values = qr ? QList<int>{1, 7, 30} : QList<int>{15, 30, 60};
  const int current = qr ? qrValidityDays_ : otpValidityMinutes_;
  for (int i = 0; i < 3; ++i) {
    validityButtons_[i]->setText(labels[i]);
    validityButtons_[i]->setChecked(values[i] == current);
  }
}

// Brings the widgets in line with the member fields and can be called at any time after
// construction. It leaves the role combo and the retail rows alone; those have their own rebuild
// methods.
void QRGeneratorPage::refresh() {
  const bool qr = mode_ == CredentialMode::qr;
  instructions_->setText(
      qr ? tr("1. Select a role for the employee\n2. Generate a QR code\n3. Employee scans QR to "
              "login instantly\n4. No email/password needed!")
         : tr("1. Select a role for the employee\n2. Generate a short one-time code\n3. Employee "
              "enters it to create a secure session\n4. No camera or email/password needed!"));
  customCard_->setVisible(isCustomRoleSelected());
  customTitle_->setText(tr("Custom Access (%1/%2 selected)")
                            .arg(customModuleAccess_.size())
                            .arg(PermissionModules::definitions().size()));
  retailCard_->setVisible(isRetailRoleSelected());
  rebuildValidity();
  if (generating_) {
    generate_->setText(tr("Generating..."));
  } else {
    generate_->setText(qr ? tr("GENERATE QR CODE") : tr("GENERATE ONE-TIME CODE"));
  }
  generate_->setIcon(
      qr ? QIcon(QrCodeView::symbol(18, Qt::white))
         : QIcon(AppIcons::tinted(QStringLiteral("dialog-password-symbolic"), Qt::white, 18)));
  // A role must be chosen, a custom role needs at least one ticked module, and a retail role needs
  // a row. For example, the custom role with 0 modules ticked leaves the button disabled.
  // generateCredential repeats these tests and explains a refusal with a message.
  const bool ready = !selectedRoleId().isEmpty() &&
                     !(isCustomRoleSelected() && customModuleAccess_.isEmpty()) &&
                     !(isRetailRoleSelected() && selectedRetailCustomerId_.isEmpty());
  generate_->setEnabled(!generating_ && ready);
  rebuildCredentialDisplay();
}

// Throws away the old card and builds a new one if there is a credential. The layout follows the
// token's own kind and not mode_, so a result is drawn correctly even if the mode was switched
// while it was being generated.
void QRGeneratorPage::rebuildCredentialDisplay() {
  clearLayout(display_);
  if (!generatedToken_) return;
  QFrame* frame = card(QStringLiteral("credentialCard"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  auto* role = new QLabel(tr("Role: ") + roleLine());
  role->setObjectName(QStringLiteral("roleLine"));
  role->setAlignment(Qt::AlignCenter);
  if (generatedToken_->isOtp()) {
    auto* title = boldTitle(tr("One-Time Code"));
    title->setAlignment(Qt::AlignCenter);
    auto* code = new QLabel(generatedCode_);
    code->setObjectName(QStringLiteral("otpCode"));
    code->setAlignment(Qt::AlignCenter);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setStyleSheet(
        QStringLiteral("font-size: 34px; font-weight: 700; letter-spacing: 4px; "
                       "font-family: monospace;"));
    auto* copy = new QPushButton(AppIcons::themed(QStringLiteral("edit-copy")), tr("COPY CODE"));
    copy->setObjectName(QStringLiteral("copyCodeButton"));
    copy->setEnabled(!generatedCode_.isEmpty());
    connect(copy, &QPushButton::clicked, this, &QRGeneratorPage::copyCode);
    auto* remaining = new QLabel(tr("Expires in: ") + formatRemaining(generatedToken_->expiresAt,
                                                                      AppState::instance().now()));
    remaining->setObjectName(QStringLiteral("expiresIn"));
    remaining->setAlignment(Qt::AlignCenter);
    remaining->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    column->addWidget(title);
    column->addWidget(code);
    column->addWidget(copy, 0, Qt::AlignCenter);
    column->addWidget(role);
    column->addWidget(remaining);
    column->addWidget(badge(tr("SINGLE USE - Code is consumed after login")), 0, Qt::AlignCenter);
  } else {
    auto* title = boldTitle(tr("Scan this QR to Login"));
    title->setAlignment(Qt::AlignCenter);
    auto* view = new QrCodeView;
    view->setObjectName(QStringLiteral("qrCode"));
    view->setData(generatedToken_->token);
    auto* expires = new QLabel(tr("Expires: ") + expiryDate(generatedToken_->expiresAt));
    expires->setObjectName(QStringLiteral("expiresOn"));
    expires->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(view, 0, Qt::AlignCenter);
    column->addWidget(role);
    column->addWidget(expires);
    column->addWidget(badge(tr("SINGLE USE - Can only be scanned once")), 0, Qt::AlignCenter);
  }
  display_->addWidget(frame);
}

void QRGeneratorPage::copyCode() {
  if (generatedCode_.isEmpty()) return;
  QApplication::clipboard()->setText(generatedCode_);
  // Remembers what was placed on the clipboard, so that forgetCopiedCode can recognise it later.
  copiedCode_ = generatedCode_;
  showMessage(this, tr("Code copied"));
}

void QRGeneratorPage::createRetailRow() {
  detached([](QPointer<QRGeneratorPage> self) -> QCoro::Task<> {
    const std::optional<Customer> created = co_await showCreateRetailRowDialog(self);
    // The dialog is awaited, so the page may be gone by the time it returns. Without a created
    // customer the current selection stays as it was.
    if (!self || !created) co_return;
    self->selectRetailRow(created->customerId);
  }(this));
}

// Checks the inputs, locks the button, and hands the work to runGeneration. The generating_ flag
// admits one run at a time; it is set before the coroutine starts and cleared once the result is
// back.
void QRGeneratorPage::generateCredential() {
  const QString selected = selectedRoleId();
  if (selected.isEmpty() || generating_) return;
  const bool qr = mode_ == CredentialMode::qr;
  if (!canManageUsers()) {
    showMessage(this, tr("You no longer have permission to manage users."), true);
    return;
  }
  if (isCustomRoleSelected() && customModuleAccess_.isEmpty()) {
    showMessage(this, tr("Select at least one access module for the custom role."), true);
    return;
  }
  if (isRetailRoleSelected() && selectedRetailCustomerId_.isEmpty()) {
    showMessage(this,
                qr ? tr("Create or select a retail row before generating the QR.")
                   : tr("Create or select a retail row before generating the code."),
                true);
    return;
  }
  // The earlier credential is dropped before the run, so a failure cannot leave it on show as if
  // it were the new one. The refresh then displays "Generating..." and disables the button.
  clearGeneratedToken();
  generating_ = true;
  refresh();
  const GenerationRequest request{.mode = mode_,
                                  .selectedRoleId = selected,
                                  .modules = customModuleAccess_,
                                  .retailCustomerId = selectedRetailCustomerId_,
                                  .name = name_->text(),
                                  .email = email_->text(),
                                  .qrValidityDays = qrValidityDays_,
                                  .otpValidityMinutes = otpValidityMinutes_};
  detached([](QPointer<QRGeneratorPage> self, GenerationRequest request) -> QCoro::Task<> {
    const GenerationResult result = co_await runGeneration(request);
    if (!self) co_return;
    // Read from the request, since mode_ may have changed during the wait and the messages must
    // fit what was actually asked for.
    const bool qr = request.mode == CredentialMode::qr;
    // Must come before any of the refresh calls below, which would otherwise leave the button
    // disabled with its "Generating..." text.
    self->generating_ = false;
    if (result.permissionRevoked) {
      self->refresh();
      showMessage(self,
                  qr ? tr("Permission revoked — QR was not generated.")
                     : tr("Permission revoked - code was not generated."),
                  true);
      co_return;
    }
    if (!result.token) {
      self->refresh();
      showMessage(self,
                  (qr ? tr("Error generating QR: ") : tr("Error generating code: ")) + result.error,
                  true);
      co_return;
    }
    self->generatedToken_ = result.token;
    self->generatedCode_ = result.code;
    // Counted from the request, not from the current ticks, which may have changed since. With 3
    // modules sent, the role line is given 3.
    if (request.selectedRoleId == kCustomRole) {
      self->customModuleCount_ = static_cast<int>(request.modules.size());
    }
    // The new per-credential role is named on the credential's role line.
    try {
      // A failure here is only logged: the credential has already been issued and is still shown,
      // with the role line worked out from the older list.
      self->allRoles_ = CredentialRoles::allRoles();
    } catch (const std::exception& error) {
      qWarning("generator: roles not reloaded: %s", qPrintable(errorText(error)));
    }
    self->refresh();
    // A QR code shows a fixed expiry date, so only the one-time code needs a running countdown.
    if (!qr) self->startCountdown();
  }(this, request));
}
