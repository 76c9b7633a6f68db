/*
 * Builds the staff login form and runs a typed code through StaffCodeLogin, first as a format
 * check and then as an awaited login. Three banners stand above a two-page stack that shows either
 * the form or a busy view, and processing_ decides which. The orange banner follows
 * EndedAccessNotice and is refreshed by AuthService signals and after the unsent-changes dialog
 * closes. Work that waits runs in detached coroutines that hold the page through a QPointer and
 * check it after each wait, because the page may be gone by then.
 */
#include "access_control/presentation/pages/qr_scanner_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/ended_access.h"
#include "access_control/application/staff_code_login.h"
#include "access_control/presentation/widgets/unsent_changes_dialog.h"
#include "core/detached.h"
#include "pages/page_registry.h"
#include "state/unsent_changes.h"
#include "viewmodels/access_notice_texts.h"
#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

namespace {
// Wraps the caller's label in a coloured box with an icon. Adding the label to the layout makes
// the box its parent, and the page relies on this: it shows, hides and tests a banner through the
// label's parentWidget(). Plain text format keeps markup inside a message from being rendered.
QWidget* banner(const QString& icon, const QString& style, QLabel* text) {
  auto* box = new QWidget;
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(style);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 12, 16, 12);
  auto* symbol = new QLabel;
  symbol->setPixmap(AppIcons::themed(icon).pixmap(20, 20));
  symbol->setStyleSheet(QStringLiteral("background: transparent;"));
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  row->addWidget(symbol, 0, Qt::AlignTop);
  row->addWidget(text, 1);
  return box;
}

// Prefers the navigator that holds the page and falls back to the application's own; with neither,
// nothing happens and the page stays as it is.
void openFreshHome(QWidget* page) {
  Navigator* navigator = Navigator::of(page);
  if (!navigator) navigator = appNavigator();
  if (!navigator) return;
  navigator->pushAsOnlyRoute(PageRegistry::instance().createHome({}), QStringLiteral("/home"));
}
}  // namespace

QRScannerPage::QRScannerPage(QWidget* parent)
    : QWidget(parent),
      error_(new QLabel),
      code_(new QLineEdit),
      login_(new QPushButton(tr("LOGIN"))),
      stack_(new QStackedWidget) {
  setObjectName(QStringLiteral("qrScannerPage"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* info = new QLabel(tr("Ask your admin for a one-time code or QU session code."));
  info->setObjectName(QStringLiteral("infoBanner"));
  column->addWidget(banner(QStringLiteral("dialog-information"),
                           QStringLiteral("background: #E3F2FD; color: #0D47A1;"), info));
  column->addWidget(buildAccessEndedBanner());
  error_->setObjectName(QStringLiteral("errorBanner"));
  QWidget* errorBox = banner(QStringLiteral("dialog-error"),
                             QStringLiteral("background: #FFEBEE; color: #B71C1C;"), error_);
  errorBox->setObjectName(QStringLiteral("errorBox"));
  // Hidden explicitly, so errorMessage() returns an empty string until showError() is given some
  // text.
  errorBox->hide();
  column->addWidget(errorBox);

  auto* busy = new QWidget;
  auto* busyColumn = new QVBoxLayout(busy);
  busyColumn->setAlignment(Qt::AlignCenter);
  busyColumn->addWidget(new BusySpinner(40), 0, Qt::AlignHCenter);
  auto* busyText = new QLabel(tr("Logging in..."));
  busyText->setObjectName(QStringLiteral("busyText"));
  busyColumn->addWidget(busyText, 0, Qt::AlignHCenter);

  auto* entry = new QWidget;
  auto* entryOuter = new QVBoxLayout(entry);
  entryOuter->setContentsMargins(16, 16, 16, 16);
  auto* form = new QWidget;
  // As wide as the window allows, up to 520 pixels, in the middle.
  form->setMaximumWidth(520);
  form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* formColumn = new QVBoxLayout(form);
  formColumn->setSpacing(12);
  auto* label = new QLabel(tr("Access Code"));
  code_->setObjectName(QStringLiteral("accessCodeField"));
  code_->setPlaceholderText(tr("XXXX-XXXX or QU-..."));
  code_->addAction(AppIcons::themed(QStringLiteral("input-keyboard")), QLineEdit::LeadingPosition);
  code_->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
  code_->setMinimumHeight(40);
  label->setBuddy(code_);
  login_->setObjectName(QStringLiteral("primaryButton"));
  login_->setIcon(AppIcons::themed(QStringLiteral("system-log-out")));
  login_->setMinimumHeight(44);
  formColumn->addWidget(label);
  formColumn->addWidget(code_);
  formColumn->addWidget(login_);
  // The form's stretch of 100 against 1 on each side gives it nearly the whole width until its
  // maximum stops it. In a 700 pixel window the margins leave 668, the form takes 520 and the two
  // sides share the other 148.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(form, 100);
  centred->addStretch(1);
  entryOuter->addStretch(1);
  entryOuter->addLayout(centred);
  entryOuter->addStretch(2);

  // The order matters: setProcessing() selects the form as index 0 and the busy view as index 1.
  stack_->addWidget(entry);
  stack_->addWidget(busy);
  column->addWidget(stack_, 1);
  PageScaffold::wrap(this, tr("Enter Access Code"), body);

  connect(code_, &QLineEdit::returnPressed, this, &QRScannerPage::submitManualCode);
  connect(login_, &QPushButton::clicked, this, &QRScannerPage::submitManualCode);
  code_->setFocus();
}

// Creates accessEnded_ and viewUnsent_, which refreshAccessEnded() uses without a null check, so
// both must exist before the first refresh at the end.
QWidget* QRScannerPage::buildAccessEndedBanner() {
  accessEnded_ = new QLabel;
  accessEnded_->setObjectName(QStringLiteral("accessEndedMessage"));
  QWidget* box = banner(QStringLiteral("dialog-warning"),
                        QStringLiteral("background: #FFF3E0; color: #E65100;"), accessEnded_);
  box->setObjectName(QStringLiteral("accessEndedBanner"));
  viewUnsent_ = new QPushButton(tr("View unsent changes"));
  viewUnsent_->setObjectName(QStringLiteral("viewUnsentButton"));
  viewUnsent_->setFlat(true);
  viewUnsent_->setCursor(Qt::PointingHandCursor);
  // The cast holds because banner() gives its box a QHBoxLayout.
  static_cast<QHBoxLayout*>(box->layout())->addWidget(viewUnsent_, 0, Qt::AlignVCenter);
  connect(viewUnsent_, &QPushButton::clicked, this, [this] {
    // Read at the click and copied, so the dialog keeps working on this sign-in even if the notice
    // changes while it is open.
    const std::optional<EndedAccess> ended = EndedAccessNotice::current();
    if (ended) detached(showUnsentLeftBy(this, *ended));
  });
  connect(&AuthService::instance(), &AuthService::staffAccessRevoked, this,
          &QRScannerPage::refreshAccessEnded);
  // A new session makes the last ended one old news.
  connect(&AuthService::instance(), &AuthService::authStateChanges, this,
          &QRScannerPage::refreshAccessEnded);
  // The signals report only later changes; this call picks up a notice that was already there when
  // the page was built.
  refreshAccessEnded();
  return box;
}

// A static coroutine with by-value parameters: both live in the coroutine's own frame, so neither
// the page nor the notice has to outlast the wait.
QCoro::Task<> QRScannerPage::showUnsentLeftBy(QPointer<QRScannerPage> self, EndedAccess ended) {
  if (!self) co_return;
  // No session is bound here: what is discarded is that ended sign-in's, named outright. The
  // rows and the discarder are built before the wait, so the awaited call holds no temporary
  // that carries a copy of the sign-in across it.
  UnsentChangesDialog::RowPages rows =
      UnsentChangesDialog::entriesOf(UnsentChangePages::of(ended.ownerUid, ended.userId));
  UnsentChangesDialog::Discarder discard = [ended](const QString& commandUuid) {
    return UnsentChanges::discardLeftBy(ended.ownerUid, ended.userId, commandUuid);
  };
  co_await UnsentChangesDialog::show(self, std::move(rows), std::move(discard));
  // Entries may have been discarded in the dialog, so the count and the button are worked out
  // again.
  if (self) self->refreshAccessEnded();
}

// Brings the whole banner in line with the current notice. Without a notice it is hidden and its
// old text stays in the label, which is why accessEndedMessage() tests the box first. With 3
// unsent changes the reason is followed by a space and the unsent text, and the button shows; with
// 0 the reason stands alone and the button is hidden.
void QRScannerPage::refreshAccessEnded() {
  const std::optional<EndedAccess>& ended = EndedAccessNotice::current();
  QWidget* box = accessEnded_->parentWidget();
  box->setVisible(ended.has_value());
  if (!ended) return;
  const qsizetype unsent = UnsentChanges::countOf(ended->ownerUid, ended->userId);
  QString text = AccessNoticeTexts::endedAccess(ended->reason);
  if (unsent > 0) text += QLatin1Char(' ') + AccessNoticeTexts::unsentChanges(unsent);
  accessEnded_->setText(text);
  viewUnsent_->setVisible(unsent > 0);
}

// isHidden() tells whether the box itself was hidden, so the answer is also right while the page
// is not yet on screen, when isVisible() would be false.
QString QRScannerPage::accessEndedMessage() const {
  return accessEnded_->parentWidget()->isHidden() ? QString() : accessEnded_->text();
}

QString QRScannerPage::errorMessage() const {
  return error_->parentWidget()->isHidden() ? QString() : error_->text();
}

void QRScannerPage::setProcessing(bool processing) {
  processing_ = processing;
  login_->setEnabled(!processing);
  stack_->setCurrentIndex(processing ? 1 : 0);
  // Focus can return to the field only after the stack shows the form again.
  if (!processing) code_->setFocus();
}

void QRScannerPage::showError(const QString& message) {
  error_->setText(message);
  error_->parentWidget()->setVisible(!message.isEmpty());
}

// Shared by Enter and the button. Input that the check ignores changes nothing, not even an error
// already on display; a bad format shows its message; anything else clears the error and starts
// the login.
void QRScannerPage::submitManualCode() {
  // Disabling the button does not cover the Enter key, so the flag is what prevents a second login
  // during the first.
  if (processing_) return;
  const QString input = code_->text().trimmed();
  const StaffCodeLoginOutcome check = StaffCodeLogin::checkInput(input);
  if (check.kind == StaffCodeLoginOutcome::Kind::ignored) return;
  if (check.kind == StaffCodeLoginOutcome::Kind::badFormat) {
    // The typed text stays so that it can be corrected.
    showError(check.message);
    return;
  }
  showError(QString());
  setProcessing(true);
  // The lambda captures nothing and takes its values as parameters. Parameters are copied into the
  // coroutine frame, while captures would die with the temporary lambda at the end of this
  // statement.
  detached([](QPointer<QRScannerPage> self, QString input) -> QCoro::Task<> {
    const StaffCodeLoginOutcome outcome = co_await StaffCodeLogin::run(input);
    if (!self) co_return;
    if (outcome.kind == StaffCodeLoginOutcome::Kind::signedIn) {
      // The credential is used up; it does not stay on screen behind the home page.
      self->code_->clear();
      openFreshHome(self);
      co_return;
    }
    // Reached for any outcome but a sign-in. After a success the busy view is left on until the
    // home page takes over.
    self->setProcessing(false);
    self->showError(outcome.message);
  }(this, input));
}
