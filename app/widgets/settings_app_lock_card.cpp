/*
 * Shows the state of the app lock and runs the dialogs that change it. The card keeps the last
 * loaded settings plus a busy flag, and redraw() derives the look of the widgets from them, so
 * code that changes a field calls redraw() afterwards. The buttons start detached coroutines that
 * open a dialog; its submit button starts a second coroutine that checks the input, waits for the
 * lock controller and closes the dialog. After a successful change the settings are loaded again
 * from the state instead of being assumed.
 */
#include "widgets/settings_app_lock_card.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/detached.h"
#include "ports/screen_app_lock.h"
#include "ports/screen_ports.h"
#include "state/app_state.h"
#include "viewmodels/error_sentences.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_card.h"
#include "widgets/snack_bar_helper.h"

namespace {

// The position in this list is also the combo box index, in both directions: index 2 is
// fiveMinutes. Code that fills a box, selects in it or reads it must go through this list.
const QList<AppLockTimeoutOption> kOptions = {
    AppLockTimeoutOption::immediate, AppLockTimeoutOption::oneMinute,
    AppLockTimeoutOption::fiveMinutes, AppLockTimeoutOption::launchOnly};

void fillOptions(QComboBox* box, AppLockTimeoutOption current) {
  for (AppLockTimeoutOption option : kOptions) {
    box->addItem(AppLockTimeoutOptionX::label(option), int(option));
  }
  // A value missing from kOptions gives index -1, which leaves the box without a selection.
  box->setCurrentIndex(int(kOptions.indexOf(current)));
}

QLineEdit* secretField(const QString& objectName, const QString& label, bool withEye) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setPlaceholderText(label);
  field->setEchoMode(QLineEdit::Password);
  if (withEye) {
    QAction* eye = field->addAction(AppIcons::themed(QStringLiteral("view-conceal-symbolic")),
                                    QLineEdit::TrailingPosition);
    // The field owns the action and is also the receiver, so the lambda cannot run after the field
    // is gone.
    QObject::connect(eye, &QAction::triggered, field, [field] {
      field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                  : QLineEdit::Password);
    });
  }
  return field;
}

QLabel* errorLabel() {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("dialogError"));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
  label->hide();
  return label;
}

// An empty text hides the label, so passing an empty string is how a submit clears the message of
// the previous try.
void showError(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

AppLockCard::AppLockCard(QWidget* parent)
    : SettingsCard(QStringLiteral("appLockCard"), QStringLiteral("system-lock-screen-symbolic"),
                   QStringLiteral("App Lock"), QColor(0x3F, 0x51, 0xB5), parent) {
  chip_ = new QLabel;
  chip_->setObjectName(QStringLiteral("appLockChip"));
  header()->addWidget(chip_);
  description_ = new QLabel;
  description_->setWordWrap(true);
  description_->setStyleSheet(QStringLiteral("color: #757575;"));
  body()->addWidget(description_);
  body()->addWidget(new QLabel(QStringLiteral("Require unlock after")));
  timeout_ = new QComboBox;
  timeout_->setObjectName(QStringLiteral("appLockTimeout"));
  fillOptions(timeout_, option_);
  // The activated signal comes from a choice by the user, not from setCurrentIndex(), so the
  // selection made in redraw() does not come back here as a save.
  connect(timeout_, &QComboBox::activated, this,
          [this](int index) { saveTimeout(kOptions.value(index)); });
  body()->addWidget(timeout_);
  ownerNote_ = new QLabel(QStringLiteral("Only the owner can change app lock settings."));
  ownerNote_->setObjectName(QStringLiteral("appLockOwnerNote"));
  ownerNote_->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  body()->addWidget(ownerNote_);
  buttons_ = new QWidget;
  buttonLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, buttons_);
  buttonLayout_->setContentsMargins(0, 0, 0, 0);
  buttonLayout_->setSpacing(12);
  enable_ = new QPushButton;
  enable_->setObjectName(QStringLiteral("appLockEnable"));
  enable_->setStyleSheet(filledButtonStyle(QStringLiteral("#3F51B5")));
  disable_ = new QPushButton(QStringLiteral("Disable"));
  disable_->setObjectName(QStringLiteral("appLockDisable"));
  disable_->setStyleSheet(outlinedButtonStyle(QStringLiteral("#D32F2F")));
  buttonLayout_->addWidget(enable_, 1);
  buttonLayout_->addWidget(disable_, 1);
  body()->addWidget(buttons_);
  // The flag is read at the click, so the dialog asks for the current secret if the lock has been
  // turned on since the card was built.
  connect(enable_, &QPushButton::clicked, this, [this] { detached(showSetupDialog(enabled_)); });
  connect(disable_, &QPushButton::clicked, this, [this] { detached(showDisableDialog()); });
  // Must stay last: it ends in redraw(), which uses the widgets created above.
  loadSettings();
}

void AppLockCard::loadSettings() {
  try {
    // Both fields are assigned after the load has returned, so a throwing load cannot leave one
    // new and one old value. The redraw below runs in either case.
    const AppLockSettings settings = AppState::instance().loadAppLockSettings();
    enabled_ = settings.enabled;
    option_ = settings.timeout;
  } catch (...) {
    // The card keeps what it showed.
  }
  redraw();
}

void AppLockCard::applyAccess() {
  mayManage_ = AppState::instance().canManageAppLock();
  redraw();
}

void AppLockCard::redraw() {
  // The permission is asked for again on each redraw, so a redraw after a save or a busy change
  // also picks up a changed right. Without the right the buttons are hidden and the owner note
  // takes their place, while the timeout stays visible but disabled.
  mayManage_ = AppState::instance().canManageAppLock();
  chip_->setText(enabled_ ? QStringLiteral("On") : QStringLiteral("Off"));
  chip_->setStyleSheet(
      QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 1px 10px;")
          .arg(enabled_ ? QStringLiteral("#43A047") : QStringLiteral("#9E9E9E")));
  description_->setText(
      enabled_ ? QStringLiteral("The app will ask for your PIN or password on launch and after "
                                "the selected resume timeout.")
               : QStringLiteral("Protect this app with a local PIN or password."));
  timeout_->setCurrentIndex(int(kOptions.indexOf(option_)));
  timeout_->setEnabled(mayManage_ && !busy_);
  ownerNote_->setVisible(!mayManage_);
  buttons_->setVisible(mayManage_);
  enable_->setText(enabled_ ? QStringLiteral("Change Lock") : QStringLiteral("Enable Lock"));
  enable_->setEnabled(!busy_);
  // Disable needs a lock that is on as well as an idle card. This is why setBusy() goes through
  // redraw() instead of enabling the buttons directly.
  disable_->setEnabled(!busy_ && enabled_);
}

void AppLockCard::setBusy(bool busy) {
  busy_ = busy;
  redraw();
}

void AppLockCard::resizeEvent(QResizeEvent* event) {
  SettingsCard::resizeEvent(event);
  // From a width of 420 the buttons stand side by side with a gap of 12; at 419 they stack with a
  // gap of 8.
  const bool row = width() >= 420;
  buttonLayout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  buttonLayout_->setSpacing(row ? 12 : 8);
}

void AppLockCard::saveTimeout(AppLockTimeoutOption option) {
  if (!enabled_) {
    // Nothing is stored while the lock is off; the choice starts the next enable dialog.
    option_ = option;
    // The choice lives in option_ alone here, so the next loadSettings() that succeeds replaces it
    // with the stored value.
    return;
  }
  // The new value is set before the update and put back if the update throws. With oneMinute
  // stored and a refused fiveMinutes, the redraw in the catch block returns the box to oneMinute.
  // A failed read inside loadSettings() is swallowed there and does not undo the choice.
  const AppLockTimeoutOption previous = option_;
  option_ = option;
  try {
    AppState::instance().updateAppLockTimeout(option);
    loadSettings();
  } catch (...) {
    option_ = previous;
    redraw();
    SnackBarHelper::show(this, SnackBar{.text = QStringLiteral("Could not save lock timeout: ") +
                                                errorText(std::current_exception())});
  }
}

// The dialogs' widgets are held by guarded pointers: a coroutine outlives a dialog that
// closed while it waited.
void AppLockCard::SetupDialog::setBusy(bool busy) const {
  // The other widgets live inside the dialog's card, so this one check covers them. The loop still
  // tests each field because current is null when no current secret is asked for.
  if (!dialog) return;
  for (QLineEdit* field : {current.data(), fresh.data(), confirm.data()}) {
    if (field) field->setEnabled(!busy);
  }
  timeout->setEnabled(!busy);
  cancel->setEnabled(!busy);
  submit->setEnabled(!busy);
}

// Static, with the context taken by value: the coroutine keeps its own guarded pointers and does
// not depend on the card or on the lambda that started it. Each pointer has to be tested again
// after a co_await, since the dialog or the page may have closed meanwhile.
QCoro::Task<> AppLockCard::submitSetup(SetupDialog context) {
  if (!context.dialog) co_return;
  const QString currentText = context.current ? context.current->text().trimmed() : QString();
  // Blanks at the ends do not count: four typed characters made of two digits between two spaces
  // leave a size of 2 and are refused below. The current secret is trimmed in the same way, so it
  // can match one that was set here.
  const QString newText = context.fresh->text().trimmed();
  const QString confirmText = context.confirm->text().trimmed();
  if (context.requireCurrent && currentText.isEmpty()) {
    showError(context.error, QStringLiteral("Enter the current PIN or password."));
    co_return;
  }
  if (newText.size() < 4) {
    showError(context.error, QStringLiteral("Use at least 4 characters."));
    co_return;
  }
  if (newText != confirmText) {
    showError(context.error, QStringLiteral("The confirmation does not match."));
    co_return;
  }
  // Set before the first co_await, so that neither the button nor the Enter key can start a second
  // submit while this one waits.
  context.setBusy(true);
  showError(context.error, QString());
  const AppLockTimeoutOption chosen = kOptions.value(context.timeout->currentIndex());
  ScreenAppLock& controller = ScreenPorts::appLock();
  try {
    if (context.requireCurrent) {
      const bool ok = co_await controller.verifyCurrentCredentialForSettings(currentText);
      if (!ok) {
        // Makes the form usable again for another try. setBusy() tests the dialog itself, but
        // showError() takes a plain label and needs the test below.
        context.setBusy(false);
        if (context.dialog) {
          showError(context.error, QStringLiteral("Current PIN or password is wrong."));
        }
        co_return;
      }
    }
    // Preparing and committing are separate steps. The result is handed to
    // commitPreparedCredential() further down, after any recovery code has been accepted, so the
    // early returns in between end without a commit.
    const PreparedAppLockCredential prepared = co_await controller.prepareCredential(
        newText, AppState::instance().isOfflineMode(), chosen);
    // Closing the dialog during the preparation counts as giving up.
    if (!context.dialog) co_return;
    context.dialog->finish(true);
    if (prepared.recoveryCode) {
      if (!context.page) co_return;
      // The setup dialog has been told to finish before this second dialog opens. Anything but an
      // accepted code ends the setup before the commit.
      const bool saved = co_await context.page->confirmRecoveryCode(*prepared.recoveryCode);
      if (!saved) co_return;
    }
    // The page becomes busy only after the last early return. From here on both success and
    // failure reach the setBusy(false) at the end, so the card cannot stay locked.
    if (context.page) context.page->setBusy(true);
    co_await controller.commitPreparedCredential(prepared);
    if (context.page) {
      // The reload has already replaced enabled_ with the new state, so the message is chosen by
      // wasOn, which was taken when the dialog was opened.
      context.page->loadSettings();
      SnackBarHelper::show(context.page,
                           SnackBar{.text = context.wasOn ? QStringLiteral("App lock updated.")
                                                          : QStringLiteral("App lock enabled.")});
    }
  } catch (...) {
    const QString text = errorText(std::current_exception());
    if (context.dialog) {
      context.setBusy(false);
      showError(context.error, QStringLiteral("Could not save app lock: ") + text);
    }
  }
  if (context.page) context.page->setBusy(false);
}

void AppLockCard::DisableDialog::setBusy(bool busy) const {
  if (!dialog) return;
  current->setEnabled(!busy);
  cancel->setEnabled(!busy);
  submit->setEnabled(!busy);
}

QCoro::Task<> AppLockCard::submitDisable(DisableDialog context) {
  if (!context.dialog) co_return;
  const QString text = context.current->text().trimmed();
  if (text.isEmpty()) {
    showError(context.error, QStringLiteral("Enter the current PIN or password."));
    co_return;
  }
  context.setBusy(true);
  showError(context.error, QString());
  try {
    const bool ok = co_await ScreenPorts::appLock().verifyCurrentCredentialForSettings(text);
    // A dialog closed during the check leaves the lock on, even if the secret turns out to be
    // right.
    if (!context.dialog) co_return;
    if (!ok) {
      context.setBusy(false);
      showError(context.error, QStringLiteral("Current PIN or password is wrong."));
      co_return;
    }
    // Done before the dialog is finished, so that if it throws, the catch block still has an open
    // dialog in which to show the error.
    AppState::instance().disableAppLockFromUser();
    context.dialog->finish(true);
    if (context.page) {
      context.page->loadSettings();
      SnackBarHelper::show(context.page, SnackBar{.text = QStringLiteral("App lock disabled.")});
    }
  } catch (...) {
    const QString message = errorText(std::current_exception());
    if (context.dialog) {
      context.setBusy(false);
      showError(context.error, QStringLiteral("Could not save app lock: ") + message);
    }
  }
}

QCoro::Task<> AppLockCard::showSetupDialog(bool requireCurrent) {
  if (!AppState::instance().canManageAppLock()) co_return;
  // An active lock asks for its current secret whatever the caller passed.
  requireCurrent = requireCurrent || enabled_;
  const bool wasOn = enabled_;
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("appLockSetupDialog"));
  card->setTitle(wasOn ? QStringLiteral("Change App Lock") : QStringLiteral("Enable App Lock"));
  QLineEdit* current = nullptr;
  if (requireCurrent) {
    current = secretField(QStringLiteral("currentSecret"),
                          QStringLiteral("Current PIN or password"), true);
    card->body()->addWidget(current);
  }
  QLineEdit* fresh =
      secretField(QStringLiteral("newSecret"), QStringLiteral("New PIN or password"), true);
  QLineEdit* confirm = secretField(QStringLiteral("confirmSecret"),
                                   QStringLiteral("Confirm PIN or password"), false);
  // The confirmation shows and hides together with the new secret.
  connect(fresh, &QLineEdit::textChanged, confirm,
          [fresh, confirm] { confirm->setEchoMode(fresh->echoMode()); });
  card->body()->addWidget(fresh);
  card->body()->addWidget(confirm);
  card->body()->addWidget(new QLabel(QStringLiteral("Require unlock after")));
  auto* timeout = new QComboBox;
  timeout->setObjectName(QStringLiteral("dialogTimeout"));
  fillOptions(timeout, option_);
  card->body()->addWidget(timeout);
  QLabel* error = errorLabel();
  card->body()->addWidget(error);
  QPushButton* cancel = card->addAction(QStringLiteral("Cancel"), DialogCard::ActionStyle::text);
  QPushButton* submit = card->addAction(wasOn ? QStringLiteral("Update") : QStringLiteral("Enable"),
                                        DialogCard::ActionStyle::filled);
  submit->setObjectName(QStringLiteral("appLockSubmit"));
  SetupDialog context{.dialog = card,
                      .page = this,
                      .current = current,
                      .fresh = fresh,
                      .confirm = confirm,
                      .timeout = timeout,
                      .error = error,
                      .cancel = cancel,
                      .submit = submit,
                      .requireCurrent = requireCurrent,
                      .wasOn = wasOn};
  connect(cancel, &QPushButton::clicked, card, [card] { card->finish(false); });
  // The lambda holds a copy of the guarded pointers and hands another copy to the coroutine, so a
  // submit that is still waiting does not need the lambda.
  connect(submit, &QPushButton::clicked, card, [context] { detached(submitSetup(context)); });
  // The Enter key does not pass through the button, so the button's state is tested here. It is
  // disabled while a submit is running, which keeps Enter from starting another.
  connect(confirm, &QLineEdit::returnPressed, card, [context] {
    if (context.submit && context.submit->isEnabled()) detached(submitSetup(context));
  });
  // The answer is not used: submitSetup() does the work and reports the result itself. This
  // co_await ends when the dialog does, possibly before the commit.
  co_await Dialogs::exec(this, card, false, QStringLiteral("app_lock_setup"));
}

// Gives true only when the user ticks the box and accepts. The code is taken by value, so the
// coroutine has its own copy.
QCoro::Task<bool> AppLockCard::confirmRecoveryCode(QString code) {
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("recoveryCodeDialog"));
  card->setTitle(QStringLiteral("Save Recovery Code"));
  auto* text = new QLabel(QStringLiteral(
      "Write this down now. This is the only way to recover if you forget your PIN while using "
      "the offline app."));
  text->setWordWrap(true);
  card->body()->addWidget(text);
  auto* codeLabel = new QLabel(code);
  codeLabel->setObjectName(QStringLiteral("recoveryCode"));
  codeLabel->setAlignment(Qt::AlignCenter);
  codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = codeLabel->font();
  font.setPixelSize(28);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  codeLabel->setFont(font);
  card->body()->addWidget(codeLabel);
  auto* written = new QCheckBox(QStringLiteral("I have written down this code."));
  written->setObjectName(QStringLiteral("recoveryWritten"));
  card->body()->addWidget(written);
  QPushButton* cancel = card->addAction(QStringLiteral("Cancel"), DialogCard::ActionStyle::text);
  QPushButton* accept =
      card->addAction(QStringLiteral("Enable Lock"), DialogCard::ActionStyle::filled);
  accept->setObjectName(QStringLiteral("recoveryAccept"));
  accept->setEnabled(false);
  // Follows the box both ways: removing the tick disables the button again.
  connect(written, &QCheckBox::toggled, accept, &QPushButton::setEnabled);
  connect(cancel, &QPushButton::clicked, card, [card] { card->finish(false); });
  connect(accept, &QPushButton::clicked, card, [card] { card->finish(true); });
  const QVariant answer =
      co_await Dialogs::exec(this, card, false, QStringLiteral("recovery_code"));
  // A dialog closed without an answer gives an invalid value, which reads as false, and
  // submitSetup() then stops before the commit.
  co_return answer.toBool();
}

QCoro::Task<> AppLockCard::showDisableDialog() {
  // Both conditions are tested again at the click, since the card may have been drawn before they
  // changed.
  if (!AppState::instance().canManageAppLock() || !enabled_) co_return;
  auto* card = new DialogCard;
  card->setObjectName(QStringLiteral("appLockDisableDialog"));
  card->setTitle(QStringLiteral("Disable App Lock"));
  auto* text = new QLabel(QStringLiteral("Enter the current PIN or password to disable app lock."));
  text->setWordWrap(true);
  card->body()->addWidget(text);
  QLineEdit* current = secretField(QStringLiteral("disableSecret"),
                                   QStringLiteral("Current PIN or password"), false);
  card->body()->addWidget(current);
  QLabel* error = errorLabel();
  card->body()->addWidget(error);
  QPushButton* cancel = card->addAction(QStringLiteral("Cancel"), DialogCard::ActionStyle::text);
  QPushButton* submit = card->addAction(QStringLiteral("Disable"), DialogCard::ActionStyle::filled);
  submit->setObjectName(QStringLiteral("appLockDisableSubmit"));
  DisableDialog context{.dialog = card,
                        .page = this,
                        .current = current,
                        .error = error,
                        .cancel = cancel,
                        .submit = submit};
  connect(cancel, &QPushButton::clicked, card, [card] { card->finish(false); });
  connect(submit, &QPushButton::clicked, card, [context] { detached(submitDisable(context)); });
  // The same rule as in the setup dialog: Enter works only while the submit button is enabled.
  connect(current, &QLineEdit::returnPressed, card, [context] {
    if (context.submit && context.submit->isEnabled()) detached(submitDisable(context));
  });
  co_await Dialogs::exec(this, card, false, QStringLiteral("app_lock_disable"));
}
