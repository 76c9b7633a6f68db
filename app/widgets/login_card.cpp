/*
 * Builds a card with two text fields and three main buttons, and runs the ways to start from it: a
 * cloud sign-in as a coroutine, an offline start as a direct call, and a scanner page pushed on
 * the navigator. Sign-in and offline start both switch the three main buttons off while they run,
 * and both report failure through one error line. A change of that line is announced by a signal,
 * so the card can be given a new height. The card may be destroyed while either start runs, so
 * each holds a guarded pointer and tests it before using members again.
 */
#include "widgets/login_card.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "core/detached.h"
#include "models/auth_user.h"
#include "state/app_state.h"
#include "viewmodels/error_text.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/button_text.h"
#include "widgets/dialog_card.h"
#include "widgets/navigator.h"

namespace {

// The button has no parent yet; the layout it is added to gives it one.
QPushButton* wideButton(const QString& text, const QString& style) {
  auto* button = new QPushButton(ButtonText::plain(text));
  button->setMinimumHeight(42);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(style);
  return button;
}

const QString kFilled = QStringLiteral(
    "QPushButton { background: #1E90FF; color: white; border: none; border-radius: 8px;"
    " font-weight: 600; } QPushButton:disabled { background: #90C4F5; }");
const QString kOutlined = QStringLiteral(
    "QPushButton { background: white; color: #1E90FF; border: 1px solid #1E90FF;"
    " border-radius: 8px; } QPushButton:disabled { color: #9E9E9E; border-color: #BDBDBD; }");
const QString kTonal = QStringLiteral(
    "QPushButton { background: #E3F0FF; color: #0D47A1; border: none; border-radius: 8px; }"
    " QPushButton:disabled { color: #9E9E9E; background: #EEEEEE; }");

// A white card with a soft shadow under it.
void styleAsCard(QFrame* card) {
  card->setObjectName(QStringLiteral("loginCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the background and the rounded corners on the card itself,
  // away from the frames and labels inside it.
  card->setStyleSheet(QStringLiteral("#loginCard { background: white; border-radius: 8px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 6);
  shadow->setColor(QColor(0, 0, 0, 90));
  card->setGraphicsEffect(shadow);
}

void addHeading(QVBoxLayout* layout) {
  auto* title = new QLabel(QStringLiteral("Cloud Sync Login"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  layout->addWidget(title);
  auto* intro = new QLabel(QStringLiteral(
      "Login is only needed for cloud sync. You can use the offline app without an account."));
  intro->setWordWrap(true);
  intro->setStyleSheet(QStringLiteral("color: #757575;"));
  layout->addWidget(intro);
}

// "or" between two grey rules.
void addOrDivider(QVBoxLayout* layout) {
  auto* orRow = new QHBoxLayout;
  // Each call makes a new rule, since one widget cannot stand in two places of a row.
  auto line = [] {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return rule;
  };
  auto* orLabel = new QLabel(QStringLiteral("or"));
  orLabel->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
  orRow->addWidget(line(), 1);
  orRow->addWidget(orLabel);
  orRow->addWidget(line(), 1);
  layout->addLayout(orRow);
}

}  // namespace

// The calls run in the order the parts appear from top to bottom. The password field must also
// exist before the log-in button is added, because that step connects the field's Return key to
// the button.
LoginCard::LoginCard(QWidget* parent) : QFrame(parent) {
  styleAsCard(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(10);
  addHeading(layout);
  addEmailField(layout);
  addPasswordField(layout);
  addErrorLine(layout);
  addLogInButton(layout);
  addSignUpLink(layout);
  addOrDivider(layout);
  addOfflineButton(layout);
  addScanButton(layout);
}

void LoginCard::addEmailField(QVBoxLayout* layout) {
  email_ = new QLineEdit;
  email_->setObjectName(QStringLiteral("loginEmail"));
  email_->setPlaceholderText(QStringLiteral("Email"));
  // This is only a hint to input methods, such as an on-screen keyboard; it does not check the
  // address.
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  email_->addAction(AppIcons::themed(QStringLiteral("mail-unread-symbolic")),
                    QLineEdit::LeadingPosition);
  email_->setMinimumHeight(38);
  layout->addWidget(email_);
}

// The password field, with an eye that shows or hides what is typed.
void LoginCard::addPasswordField(QVBoxLayout* layout) {
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("loginPassword"));
  password_->setPlaceholderText(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMinimumHeight(38);
  password_->addAction(AppIcons::themed(QStringLiteral("system-lock-screen-symbolic")),
                       QLineEdit::LeadingPosition);
  eye_ = password_->addAction(AppIcons::themed(QStringLiteral("view-conceal-symbolic")),
                              QLineEdit::TrailingPosition);
  eye_->setToolTip(QStringLiteral("Show password"));
  connect(eye_, &QAction::triggered, this, [this] {
    // The echo mode itself is the state, so no separate flag can drift from it. The value is read
    // before the switch: when it is true the password is about to be shown, and the icon and
    // tooltip change to offer hiding it.
    const bool hidden = password_->echoMode() == QLineEdit::Password;
    password_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    eye_->setIcon(AppIcons::themed(hidden ? QStringLiteral("view-reveal-symbolic")
                                          : QStringLiteral("view-conceal-symbolic")));
    eye_->setToolTip(hidden ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
  });
  layout->addWidget(password_);
}

void LoginCard::addErrorLine(QVBoxLayout* layout) {
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("loginError"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12pt;"));
  // Hidden, the line takes no room in the layout until there is an error to show.
  error_->hide();
  layout->addWidget(error_);
}

// The log-in button, with a spinner inside it while signing in; Return in the password logs in.
void LoginCard::addLogInButton(QVBoxLayout* layout) {
  logIn_ = wideButton(QStringLiteral("Log In"), kFilled);
  logIn_->setObjectName(QStringLiteral("loginButton"));
  // The button gets a layout of its own just to centre the spinner. The button paints its text
  // independently of that layout, which is why the text is emptied while the spinner shows.
  auto* logInLayout = new QHBoxLayout(logIn_);
  logInLayout->setContentsMargins(0, 0, 0, 0);
  logInSpinner_ = new BusySpinner(18, Qt::white);
  logInSpinner_->hide();
  logInLayout->addWidget(logInSpinner_, 0, Qt::AlignCenter);
  // A click has no caller that could await the coroutine, so it is started detached.
  connect(logIn_, &QPushButton::clicked, this, [this] { detached(handleLogin()); });
  // Return goes through click(), which does nothing on a disabled button, so it cannot start a
  // second sign-in while one runs.
  connect(password_, &QLineEdit::returnPressed, logIn_, &QPushButton::click);
  layout->addWidget(logIn_);
}

void LoginCard::addSignUpLink(QVBoxLayout* layout) {
  // The link is not kept as a member and is not among the buttons switched off during a start, so
  // the contact dialog stays within reach.
  auto* signUp = new QPushButton(QStringLiteral("No account? Sign Up"));
  signUp->setFlat(true);
  signUp->setCursor(Qt::PointingHandCursor);
  signUp->setStyleSheet(QStringLiteral("QPushButton { color: #1E90FF; border: none; }"));
  connect(signUp, &QPushButton::clicked, this, &LoginCard::showNewAccountDialog);
  layout->addWidget(signUp, 0, Qt::AlignRight);
}

void LoginCard::addOfflineButton(QVBoxLayout* layout) {
  offline_ = wideButton(QStringLiteral("Use Offline App"), kOutlined);
  offline_->setObjectName(QStringLiteral("useOfflineButton"));
  offline_->setIcon(AppIcons::themed(QStringLiteral("network-offline-symbolic")));
  connect(offline_, &QPushButton::clicked, this, &LoginCard::handleUseOffline);
  layout->addWidget(offline_);
}

void LoginCard::addScanButton(QVBoxLayout* layout) {
  scan_ = wideButton(QStringLiteral("Scan QR / enter code"), kTonal);
  scan_->setObjectName(QStringLiteral("scanCodeButton"));
  scan_->setIcon(AppIcons::themed(QStringLiteral("camera-photo-symbolic")));
  connect(scan_, &QPushButton::clicked, this, &LoginCard::openQrScanner);
  layout->addWidget(scan_);
}

// isVisible() also needs the card and its parents to be shown, so a hidden card reports no error
// even if the line holds text.
QString LoginCard::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

void LoginCard::clearError() { setError(QString()); }

void LoginCard::setError(const QString& text) {
  // Compares both text and visibility with what is asked for. isVisibleTo(this) leaves out whether
  // the card itself is shown, so the answer is right before the first show as well. Clearing a
  // line that is already empty and hidden counts as the same and sends no signal.
  const bool same = error_->text() == text && error_->isVisibleTo(this) == !text.isEmpty();
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  // Sent after the label has changed, so a receiver that measures the card sees the new content.
  if (!same) Q_EMIT heightChanged();
}

void LoginCard::setButtonsEnabled(bool enabled) {
  logIn_->setEnabled(enabled);
  offline_->setEnabled(enabled);
  scan_->setEnabled(enabled);
}

// Keeps the flag, the buttons, the button text and the spinner in step; sign-in changes them only
// through here.
void LoginCard::setSigningIn(bool signingIn) {
  signingIn_ = signingIn;
  setButtonsEnabled(!signingIn);
  logIn_->setText(signingIn ? QString() : QStringLiteral("Log In"));
  logInSpinner_->setVisible(signingIn);
}

// Checks the input, switches to the busy state, awaits the service and then restores the card.
// Success sends no signal from here: the fields are emptied and the buttons come back. A failure
// leaves both fields filled, so the person can correct them and try again.
QCoro::Task<> LoginCard::handleLogin() {
  // Guards the coroutine itself, whatever state the button is in.
  if (signingIn_) co_return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // Blanks may belong to a password: it is sent as typed, and only a password of blanks alone
  // counts as missing.
  const QString email = email_->text().trimmed();
  const QString password = password_->text();
  // The trimmed copy serves only this test: a password of three blanks is refused, while one with
  // a blank at its end passes and keeps it.
  if (email.isEmpty() || password.trimmed().isEmpty()) {
    setError(QStringLiteral("Please enter email and password."));
    co_return;
  }
  setSigningIn(true);
  // An error from an earlier attempt goes away before the new one starts.
  setError(QString());
  // The card can be deleted while the coroutine is suspended. The pointer and the failure text
  // live in the coroutine's frame, so both can still be used afterwards.
  QPointer<LoginCard> self(this);
  QString failure;
  try {
    co_await AuthService::instance().signInWithEmailAndPassword(email, password);
    if (self) {
      self->email_->clear();
      self->password_->clear();
    }
  } catch (const AuthException& e) {
    // The leading :: picks the free function; without it the name would find the card's own
    // errorText(), which takes no argument.
    failure = ::errorText(e);
  } catch (...) {
    failure = QStringLiteral("Unable to sign in. Please try again.");
  }
  // Both handlers only store their text, so this one test covers success and failure before
  // members are used again.
  if (!self) co_return;
  if (!failure.isEmpty()) setError(failure);
  setSigningIn(false);
}

void LoginCard::handleUseOffline() {
  // The buttons stay off while the offline start runs, so it cannot start twice.
  setButtonsEnabled(false);
  // Guards against the card being deleted during the call below, even though nothing is awaited
  // here.
  QPointer<LoginCard> self(this);
  bool started = false;
  try {
    AppState::instance().enableOfflineMode();
    started = true;
  } catch (...) {
    started = false;
  }
  if (!self) return;
  // The buttons come back before the result is looked at, so a failed start can be tried again.
  setButtonsEnabled(true);
  if (!started) {
    setError(QStringLiteral("Unable to start offline mode. Please try again."));
    return;
  }
  setError(QString());
  // Comes last, because a receiver may remove the card in answer to it and no member is used
  // afterwards.
  Q_EMIT offlineStarted();
}

void LoginCard::openQrScanner() {
  // If no navigator is found for the card, the click has no effect.
  if (Navigator* navigator = Navigator::of(this)) navigator->pushPage(QStringLiteral("qr_scanner"));
}

// Shows whom to ask for an account; nothing is created here. The name has a fallback text when the
// setting is absent, while the phone number has none and may be empty.
void LoginCard::showNewAccountDialog() {
  const QSettings settings;
  const QString name =
      settings
          .value(QStringLiteral("product/contact_name"), QStringLiteral("Your Quorvane reseller"))
          .toString();
  const QString phone = settings.value(QStringLiteral("product/contact_phone")).toString();
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("newAccountDialog"));
  card->setTitle(QStringLiteral("New Account"),
                 AppIcons::themed(QStringLiteral("contact-new-symbolic")));
  auto* text = new QLabel(QStringLiteral("To create an account, please contact:"));
  text->setStyleSheet(QStringLiteral("color: #757575;"));
  card->body()->addWidget(text);
  // With a phone number the two are joined by two blanks; without one the name stands alone, with
  // no trailing gap.
  auto* contact = new QLabel(phone.isEmpty() ? name : name + QStringLiteral("  ") + phone);
  contact->setObjectName(QStringLiteral("newAccountContact"));
  contact->setStyleSheet(QStringLiteral("font-weight: bold;"));
  auto* contactRow = new QHBoxLayout;
  auto* phoneIcon = new QLabel;
  phoneIcon->setPixmap(AppIcons::themed(QStringLiteral("call-start-symbolic")).pixmap(20, 20));
  contactRow->addWidget(phoneIcon);
  contactRow->addWidget(contact, 1);
  card->body()->addLayout(contactRow);
  QPushButton* ok = card->addAction(QStringLiteral("OK"), DialogCard::ActionStyle::filled);
  // The dialog only informs, so it closes with an empty value.
  connect(ok, &QPushButton::clicked, card, [card] { card->finish(QVariant()); });
  Dialogs::open(this, card, true, QStringLiteral("new_account"));
}
