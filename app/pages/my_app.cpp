#include "pages/my_app.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "access_control/application/auth_service.h"
#include "pages/page_registry.h"
#include "pages/splash_screen.h"
#include "ports/screen_font_download.h"
#include "ports/screen_ports.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "widgets/app_lock_gate.h"
#include "widgets/app_theme.h"
#include "widgets/navigator.h"

MyApp::MyApp(RootHooks hooks, std::chrono::milliseconds splashPause, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), navigator_(new Navigator) {
  setObjectName(QStringLiteral("myApp"));
  setWindowTitle(QStringLiteral("Quorvane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator_);
  setAppNavigator(navigator_);

  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { handleBack(); });
  }
  qApp->installEventFilter(this);

  navigator_->push(new SplashScreen(splashPause), QStringLiteral("/"));
  // A new font choice restyles every open screen, from the event loop: the notifier also fires
  // inside a sign-out's reset, while screens are being rebuilt or taken down, and restyling the
  // whole application there reaches widgets half gone.
  connect(&AppState::instance().fontSettingsNotifier, &ChangeNotifier::changed, this,
          &MyApp::scheduleFonts);
  // So does the Nastaliq face arriving: open Urdu text takes it up without a restart.
  ScreenPorts::fontDownload().whenLoadedChanged(this, [this] { scheduleFonts(); });
  applyFonts();
  // A staff device whose access the owner ended lands on the staff login, above a fresh home;
  // the login says why and what this device did not send.
  connect(&AuthService::instance(), &AuthService::staffAccessRevoked, this, [this] {
    navigator_->pushAsOnlyRoute(PageRegistry::instance().createHome({}), QStringLiteral("/home"));
    navigator_->pushPage(QStringLiteral("qr_scanner"));
  });
  // Every page is behind the lock: the gate keeps the lock route above whatever is shown.
  new AppLockGate(navigator_, this);
}

MyApp::~MyApp() { qApp->removeEventFilter(this); }

void MyApp::applyFonts() {
  const FontSettings& fonts = AppState::instance().fontSettingsNotifier.value();
  AppTheme::applyFonts(FontFallbacks::englishFamily(fonts.english),
                       FontFallbacks::urduFallback(fonts.urdu));
}

void MyApp::scheduleFonts() {
  if (fontsPending_) return;
  fontsPending_ = true;
  QTimer::singleShot(0, this, [this] {
    fontsPending_ = false;
    applyFonts();
  });
}

bool MyApp::handleBack() {
  // While locked the back action is swallowed: the lock route must stay on top.
  if (hooks_.isLocked()) return true;
  return navigator_->maybePop();
}

void MyApp::onConnectivityChanged(const QStringList& kinds) {
  if (hooks_.isOfflineMode()) return;
  const std::optional<QString> owner = hooks_.syncOwnerUid();
  if (!owner) return;
  const bool online = std::any_of(kinds.begin(), kinds.end(), [](const QString& kind) {
    return kind != QLatin1String("none");
  });
  if (!online) return;
  const QDateTime now = hooks_.now();
  if (lastConnectivitySync_ &&
      lastConnectivitySync_->msecsTo(now) <= qint64(kConnectivitySyncGap.count()) * 1000) {
    return;
  }
  lastConnectivitySync_ = now;
  hooks_.startSync(*owner);
}

void MyApp::onLifecycleChanged(AppLifecycleState state) {
  if (state == AppLifecycleState::paused || state == AppLifecycleState::hidden) {
    hooks_.lockDidEnterBackground();
  } else if (state == AppLifecycleState::resumed) {
    hooks_.lockDidResume();
  }
  if (hooks_.isOfflineMode()) return;
  if (state == AppLifecycleState::resumed) {
    if (const std::optional<QString> owner = hooks_.syncOwnerUid()) {
      hooks_.startSync(*owner);
      hooks_.startRealtime(*owner);
    }
  } else if (state == AppLifecycleState::paused || state == AppLifecycleState::detached) {
    hooks_.stopRealtime();
  }
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (mouse->button() == Qt::BackButton && widget && widget->window() == window()) {
      handleBack();
      return true;
    }
  }
  if (event->type() == QEvent::Paint && !homeAnnounced_) {
    Route* top = navigator_->top();
    if (top && top->name() == QLatin1String("/home") && watched == top->content()) {
      homeAnnounced_ = true;
      Q_EMIT homeShown();
    }
  }
  return QWidget::eventFilter(watched, event);
}
