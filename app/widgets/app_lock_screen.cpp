/*
 * Draws the lock screen and its recovery dialog and hands what is typed to the app lock
 * controller. Each attempt runs as a coroutine that turns exceptions into plain results and
 * reports back only while its widget still exists. The lock screen keeps little state of its own:
 * refresh() derives texts and enabled states from the controller, and runs on a timer, on change
 * notices and after each attempt. Nothing here removes the lock screen after a success; that is
 * left to whoever watches the controller's state.
 */
#include "widgets/app_lock_screen.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/detached.h"
#include "core/error_hooks.h"
#include "ports/screen_app_lock.h"
#include "ports/screen_ports.h"
#include "widgets/app_icons.h"
#include "widgets/navigator.h"

namespace {

QWidget* card(QWidget* parent, int maxWidth) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("lockCard"));
  // The name selector keeps the white background and round corners off the labels and fields
  // inside the card.
  frame->setStyleSheet(QStringLiteral("#lockCard { background: white; border-radius: 8px; }"));
  frame->setMaximumWidth(maxWidth);
  // The minimum must not exceed the maximum: a card of 420 gets 360, while one narrower than 360
  // would have a fixed width.
  frame->setMinimumWidth(qMin(maxWidth, 360));
  auto* shadow = new QGraphicsDropShadowEffect(frame);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 60));
  frame->setGraphicsEffect(shadow);
  return frame;
}

// A free function with its arguments by value, because the coroutine outlives the call that
// started it. The text is copied into its frame, and the screen is held by a guarded pointer since
// it can go away during the wait.
QCoro::Task<> runUnlock(QPointer<AppLockScreen> screen, QString text,
                        std::function<void(bool, std::optional<QString>)> done) {
  bool ok = false;
  std::optional<QString> failure;
  try {
    ok = co_await ScreenPorts::appLock().verifyUnlock(text);
  } catch (...) {
    // The details go to the log, and the screen gets a general sentence. Nothing is rethrown, so
    // done still runs after a failure.
    AppLog::instance().write(QStringLiteral("app lock: the check failed: ") +
                             ErrorHooks::describe(std::current_exception()));
    failure = QStringLiteral("Could not check the PIN or password.");
  }
  // The callback captures a bare this, so the pointer has to be tested here, after the wait and
  // right before the call. A successful unlock may already have taken the screen down.
  if (screen) done(ok, failure);
}

// Works like runUnlock(), but reports an exception as a flag apart from a plain refusal, because
// the dialog words the two differently.
QCoro::Task<> runRecovery(QPointer<AppLockRecoveryDialog> dialog, AppLockRecoveryDialog::Kind kind,
                          QString text, std::function<void(bool, bool)> done) {
  bool ok = false;
  bool raised = false;
  try {
    ScreenAppLock& controller = ScreenPorts::appLock();
    if (kind == AppLockRecoveryDialog::Kind::recoveryCode) {
      ok = co_await controller.recoverOffline(text);
    } else {
      ok = co_await controller.recoverCloudOwner(text);
    }
  } catch (...) {
    AppLog::instance().write(QStringLiteral("app lock: the recovery failed: ") +
                             ErrorHooks::describe(std::current_exception()));
    raised = true;
  }
  if (dialog) done(ok, raised);
}

}  // namespace

AppLockScreen::AppLockScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("appLockScreen"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#appLockScreen { background: #1E90FF; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->setAlignment(Qt::AlignCenter);
  QWidget* box = card(this, 420);
  outer->addWidget(box, 0, Qt::AlignCenter);

  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::lock(QColor(0x1E, 0x90, 0xFF), 48));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(tr("App Locked"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
  auto* label = new QLabel(tr("PIN or password"));
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("pinField"));
  field_->setEchoMode(QLineEdit::Password);
  field_->setPlaceholderText(tr("PIN or password"));
  auto* eye = field_->addAction(AppIcons::themed(QStringLiteral("view-reveal-symbolic")),
                                QLineEdit::TrailingPosition);
  eye->setToolTip(tr("Show or hide"));
  connect(eye, &QAction::triggered, this, [this] {
    field_->setEchoMode(field_->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                  : QLineEdit::Password);
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!inputDisabled()) unlock();
  });
  progress_ = new QProgressBar;
  // An empty range turns the bar into a moving busy indicator, as the check has no measurable
  // progress.
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(4);
  progress_->setTextVisible(false);
  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("lockMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  unlockButton_ = new QPushButton(tr("Unlock"));
  unlockButton_->setObjectName(QStringLiteral("primaryButton"));
  unlockButton_->setIcon(QIcon(AppIcons::lock(Qt::white, 18, true)));
  connect(unlockButton_, &QPushButton::clicked, this, &AppLockScreen::unlock);
  forgotButton_ = new QPushButton;
  forgotButton_->setObjectName(QStringLiteral("textButton"));
  connect(forgotButton_, &QPushButton::clicked, this, &AppLockScreen::openRecovery);

  layout->addWidget(icon);
  layout->addWidget(title);
  layout->addWidget(label);
  layout->addWidget(field_);
  layout->addWidget(progress_);
  layout->addWidget(message_);
  layout->addWidget(unlockButton_);
  layout->addWidget(forgotButton_, 0, Qt::AlignCenter);

  // The countdown depends on the clock, not on a notice from the controller, so both its text and
  // the moment the field opens again need a regular refresh.
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &AppLockScreen::refresh);
  tick_.start();
  ScreenPorts::appLock().whenChanged(this, [this] { refresh(); });
  // Sets the button text and the enabled states before the screen is first shown. It precedes
  // setFocus(), since a disabled field does not take the focus.
  refresh();
  field_->setFocus();
}

std::optional<qint64> AppLockScreen::remainingCooldownMs() const {
  const ScreenAppLock& controller = ScreenPorts::appLock();
  const std::optional<DateTime> until = controller.failureState().cooldownUntil;
  if (!until) return std::nullopt;
  const qint64 micros =
      until->microsecondsSinceEpoch() - controller.nowUtc().microsecondsSinceEpoch();
  // Tested in microseconds, before the division: -400 / 1000 truncates to 0 and would look like a
  // cooldown still running. A remainder of 0 to 999 microseconds gives 0, which is a value and so
  // still blocks input.
  if (micros < 0) return std::nullopt;
  return micros / 1000;
}

bool AppLockScreen::inputDisabled() const {
  return ScreenPorts::appLock().busy() || remainingCooldownMs().has_value();
}

void AppLockScreen::refresh() {
  const ScreenAppLock& controller = ScreenPorts::appLock();
  const bool disabled = inputDisabled();
  field_->setEnabled(!disabled);
  unlockButton_->setEnabled(!disabled);
  progress_->setVisible(controller.busy());
  // A running cooldown wins over this screen's own error, which wins over the controller's text.
  if (const auto remaining = remainingCooldownMs()) {
    // Whole seconds plus one, so 29,400 ms reads 30s and the last part of a second reads 1s
    // instead of 0s.
    message_->setText(tr("Too many attempts. Try again in %1s.").arg(*remaining / 1000 + 1));
  } else if (screenError_) {
    message_->setText(*screenError_);
  } else {
    message_->setText(controller.errorText().value_or(QString()));
  }
  message_->setVisible(!message_->text().isEmpty());
  const bool offline = controller.isOfflineMode();
  const bool owner = controller.hasSignedInOwner();
  // With neither an offline mode nor a signed-in owner there is no way to recover, so the button
  // is hidden. When both hold, the recovery code is offered, the same choice openRecovery() makes.
  forgotButton_->setVisible(offline || owner);
  forgotButton_->setText(offline ? tr("Forgot PIN? Use recovery code")
                                 : tr("Forgot PIN? Reset with cloud password"));
  // Only a running check blocks recovery; a cooldown does not, so someone locked out by wrong
  // attempts can still use it.
  forgotButton_->setEnabled(!controller.busy());
}

void AppLockScreen::unlock() {
  // Drops the error of the previous attempt, so it does not stay up while the new check runs.
  screenError_.reset();
  const QString text = field_->text();
  detached(runUnlock(QPointer<AppLockScreen>(this), text,
                     [this](bool ok, std::optional<QString> failure) {
                       // Holds no value unless the check itself failed; for a wrong PIN the
                       // message comes from the controller through refresh().
                       screenError_ = failure;
                       field_->clear();
                       refresh();
                       // Comes after refresh(), which may have enabled the field again. If this
                       // attempt started a cooldown, the field is disabled and the focus is left
                       // alone.
                       if (!ok && !inputDisabled()) field_->setFocus();
                     }));
}

void AppLockScreen::openRecovery() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // Decided when the button is pressed, from the controller's current mode, and then fixed for the
  // life of the dialog.
  const auto kind = ScreenPorts::appLock().isOfflineMode()
                        ? AppLockRecoveryDialog::Kind::recoveryCode
                        : AppLockRecoveryDialog::Kind::cloudPassword;
  navigator->pushDialog(new AppLockRecoveryDialog(kind));
}

AppLockRecoveryDialog::AppLockRecoveryDialog(Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  const bool code = kind == Kind::recoveryCode;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QWidget* box = card(this, 440);
  outer->addWidget(box);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(12);
  auto* title = new QLabel(code ? tr("Recover App Lock") : tr("Reset App Lock"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  auto* text = new QLabel(code ? tr("Enter the recovery code shown when this lock was created.")
                               : tr("Enter your cloud account password to reset the app lock."));
  text->setWordWrap(true);
  auto* label = new QLabel(code ? tr("Recovery code") : tr("Cloud password"));
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("recoveryField"));
  if (code) {
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& typed) {
      const int cursor = field_->cursorPosition();
      // Recovery codes are shown and sent in capitals. setText() does not emit textEdited, so this
      // does not repeat itself, but it moves the cursor to the end; restoring it allows typing in
      // the middle of the code.
      field_->setText(typed.toUpper());
      field_->setCursorPosition(cursor);
    });
  } else {
    field_->setEchoMode(QLineEdit::Password);
  }
  connect(field_, &QLineEdit::returnPressed, this, &AppLockRecoveryDialog::submit);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("recoveryError"));
  error_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
  error_->setWordWrap(true);
  error_->hide();
  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(tr("Cancel"));
  cancel_->setObjectName(QStringLiteral("textButton"));
  confirm_ = new QPushButton(code ? tr("Recover") : tr("Reset"));
  confirm_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
  });
  connect(confirm_, &QPushButton::clicked, this, &AppLockRecoveryDialog::submit);

  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(label);
  layout->addWidget(field_);
  layout->addWidget(error_);
  layout->addLayout(buttons);
  field_->setFocus();
}

// The confirm button's enabled state also serves as the "in progress" mark that submit() tests, so
// the two must change together.
void AppLockRecoveryDialog::setBusy(bool busy) {
  field_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  confirm_->setEnabled(!busy);
}

void AppLockRecoveryDialog::submit() {
  // Enter in the field arrives here without passing through the button, so the running attempt is
  // checked for explicitly.
  if (!confirm_->isEnabled()) return;
  // Set before the coroutine starts: if the answer is ready at once, the callback may release the
  // controls before this method returns, and a later call would lock them for good.
  setBusy(true);
  error_->hide();
  const bool code = kind_ == Kind::recoveryCode;
  detached(runRecovery(QPointer<AppLockRecoveryDialog>(this), kind_, field_->text(),
                       [this, code](bool ok, bool raised) {
                         // The controls stay disabled on success, so nothing more can be sent
                         // while the dialog is being taken down.
                         if (ok) {
                           if (Navigator* navigator = Navigator::of(this)) {
                             navigator->popRouteOf(this);
                           }
                           return;
                         }
                         setBusy(false);
                         const auto& controllerError = ScreenPorts::appLock().errorText();
                         QString text =
                             code ? tr("Invalid recovery code.") : tr("Unable to reset app lock.");
                         // After an exception the general sentence is used whatever text the
                         // controller holds. After a plain refusal the controller's text comes
                         // first, and the default for this kind of dialog is used only when it has
                         // none.
                         if (raised) {
                           text = tr("Unable to reset app lock.");
                         } else if (controllerError) {
                           text = *controllerError;
                         }
                         error_->setText(text);
                         error_->show();
                       }));
}
