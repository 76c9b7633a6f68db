/*
 * Runs the program inside the test process and drives it through its widgets. start() has to come
 * first: it builds the window and receives the root page that the navigator, and through it each
 * lookup, depends on. Lookups search beneath the top route alone, so a page covered by another is
 * out of reach. Waits poll a condition while the event loop turns, which lets start-up and syncs
 * move on in between.
 */
#include "access_control/end_to_end/program_on_screen.h"

#include <QApplication>

#include "access_control/end_to_end/remembered_secrets.h"
#include "core/detached.h"
#include "main_window.h"
#include "pages/my_app.h"
#include "platform/platform_services.h"
#include "platform_registration.h"
#include "services/sync/sync_service.h"
#include "startup.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"
#include "wiring/program_services.h"

ProgramOnScreen::ProgramOnScreen() = default;
// Defined here, where MainWindow is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
ProgramOnScreen::~ProgramOnScreen() = default;

QString ProgramOnScreen::start() {
  Motion::setEnabled(false);
  PlatformServices::resetForTests();
  registerPlatformServices();
  // Set after the reset and the registration, so neither can displace this store, and before
  // start-up runs.
  if (!secretsFile_.isEmpty()) {
    SecureStore::setInstance(std::make_unique<RememberedSecrets>(secretsFile_));
  }
  window_ = std::make_unique<MainWindow>();
  window_->resize(1280, 900);
  window_->show();
  QString failure;
  detached(Startup::start(
      window_.get(), StartupOptions{.splashPause = std::chrono::milliseconds(0)},
      [this](MyApp* shown) { root_ = shown; }, [&failure](QString cause) { failure = cause; }));
  // Start-up runs detached, so either callback ends this wait: a root page shown or a cause given.
  if (!waitFor([&] { return root_ || !failure.isEmpty(); }, std::chrono::seconds(60))) {
    return QStringLiteral("start-up did not end");
  }
  if (!failure.isEmpty()) return failure;
  if (!waitFor([this] { return find<QWidget>(QStringLiteral("homePage")) != nullptr; })) {
    return QStringLiteral("no home page");
  }
  return {};
}

// Needs a root page, so call it only after start() has succeeded; top() answers null without one.
Navigator& ProgramOnScreen::navigator() const { return root_->navigator(); }

Route* ProgramOnScreen::top() const { return root_ ? root_->navigator().top() : nullptr; }

QWidget* ProgramOnScreen::window() const { return window_.get(); }

QWidget* ProgramOnScreen::searchRoot() const { return top(); }

QAbstractButton* ProgramOnScreen::button(const QString& text) const {
  QWidget* root = searchRoot();
  if (!root) return nullptr;
  const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
  // Two full passes, so a button with this text wins over an earlier one that merely has it as
  // accessible name.
  for (QAbstractButton* b : buttons) {
    if (b->isVisibleTo(root) && b->text() == text) return b;
  }
  for (QAbstractButton* b : buttons) {
    if (b->isVisibleTo(root) && b->accessibleName() == text) return b;
  }
  return nullptr;
}

void ProgramOnScreen::click(QWidget* widget) const {
  if (!widget) return;
  // A widget rebuilt a moment ago is laid out first, so the click lands inside it.
  settle();
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  settle();
}

void ProgramOnScreen::settle() {
  QCoreApplication::processEvents();
  // processEvents() can leave deleteLater() objects alive when no outer event loop runs, so their
  // deletion is forced; the second pass handles what that queued.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

bool ProgramOnScreen::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Asked once more at the deadline; a limit of 0 still gets an answer without waiting.
    if (std::chrono::steady_clock::now() >= end) return done();
    QTest::qWait(20);
  }
  return true;
}

QString ProgramOnScreen::snackText() {
  QWidget* bar = SnackBarHelper::current();
  if (!bar) return {};
  QStringList texts;
  for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

QString ProgramOnScreen::describeTop() const {
  QWidget* root = searchRoot();
  if (!root) return QStringLiteral("no route");
  QStringList shown;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) shown << label->text();
  }
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(root)) continue;
    // A checked, disabled button "Save" reads "[Save off on]"; one without text shows its object
    // name.
    shown << QStringLiteral("[%1%2%3]")
                 .arg(b->text().isEmpty() ? b->objectName() : b->text(),
                      b->isEnabled() ? QString() : QStringLiteral(" off"),
                      b->isChecked() ? QStringLiteral(" on") : QString());
  }
  return shown.join(QStringLiteral(" | "));
}

bool ProgramOnScreen::waitForSyncsToEnd(std::chrono::milliseconds limit) {
  if (!ProgramServices::isWired()) return true;
  SyncService& sync = ProgramServices::instance().syncService();
  const auto end = std::chrono::steady_clock::now() + limit;
  // Quiet for a few short pauses in a row: a run that ends often starts a follow-up.
  for (int quiet = 0; quiet < 3;) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QTest::qWait(150);
    // A running sync sets the count back to 0, so success takes three idle looks in a row, at
    // least about 450 ms.
    quiet = sync.isRunning() ? 0 : quiet + 1;
  }
  return true;
}
