#include "startup.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <memory>

#include "access_control/application/auth_service.h"
#include "access_control/application/auth_service_account.h"
#include "access_control/application/owed_sign_out.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "core/app_log.h"
#include "core/capped_wait.h"
#include "core/detached.h"
#include "core/env.h"
#include "core/error_hooks.h"
#include "core/log_redaction.h"
#include "pages/my_app.h"
#include "pages/startup_error_page.h"
#include "platform/app_lifecycle.h"
#include "platform/connectivity.h"
#include "platform/deep_links.h"
#include "platform/file_dialogs.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/url_opener.h"
#include "platform/vector_animation.h"
#include "ports/screen_ports.h"
#include "services/app_lock_controller.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_config.h"
#include "services/backend/realtime_client.h"
#include "services/jameel_font_service.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "services/outbox_reopen.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/outbox_status.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "state/app_state_app_lock_store.h"
#include "widgets/snack_bar_helper.h"
#include "wiring/program_services.h"
#include "wiring/screen_port_adapters.h"

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtInfoMsg)

namespace {

// Times one step into the debug log.
class StepTimer {
 public:
  explicit StepTimer(const char* step) : step_(step) { timer_.start(); }
  ~StepTimer() { qCDebug(lcStartup) << "step" << step_ << "took" << timer_.elapsed() << "ms"; }

 private:
  const char* step_;
  QElapsedTimer timer_;
};

BackendConfig backendConfig() {
  BackendConfig config = BackendConfig::fromSettings(QSettings());
  // The environment wins over the preferences, so a run against a local backend needs no edit.
  const QString url = qEnvironmentVariable("QUORVANE_BACKEND_URL");
  if (!url.isEmpty()) config.endpoint = QUrl(url);
  const QString key = qEnvironmentVariable("QUORVANE_BACKEND_CLIENT_KEY");
  if (!key.isEmpty()) config.clientKey = key;
  // The authority of a backend with a certificate of its own (a local one from dev-up).
  const QString caFile = qEnvironmentVariable("QUORVANE_BACKEND_CA_FILE");
  if (!caFile.isEmpty()) config.caFile = caFile;
  return config;
}

QCoro::Task<> runSync(QString owner) {
  // Its answer only matters to callers that wait; a failure is logged by the sync run itself.
  co_await ProgramServices::instance().syncService().sync(owner);
}

// The four settings loads that both branches of start-up end with.
void loadBusinessSettings() {
  AppState& state = AppState::instance();
  state.loadAppName();
  state.loadFontSettings();
  state.loadStampImage();
  state.loadAppLockSettings();
}

QCoro::Task<> restoreSessions(std::chrono::milliseconds cap) {
  AuthService& auth = AuthService::instance();
  {
    StepTimer timer("11.1 restore session");
    const bool answered = co_await awaitAtMost(auth.restoreSession(), cap);
    if (!answered) {
      qCDebug(lcStartup) << "session restore continues in the background";
    }
  }
  if (!auth.currentUser()) {
    StepTimer timer("11.2 restore code-login session");
    try {
      co_await auth.restoreQrSession();
    } catch (...) {
      AppLog::instance().write(QStringLiteral("main: restoreQrSession failed, continuing: ") +
                               ErrorHooks::describe(std::current_exception()));
    }
  }
  if (const auto& user = auth.currentUser()) {
    StepTimer timer("11.3 bind user and permissions");
    const QString userId = user->uid;
    AppState::instance().bindUser(userId);
    co_await PermissionService::instance().initializeSession(userId);
  }
  {
    StepTimer timer("11.4-11.5 business state");
    AppState::instance().initializeFromStorage();
    loadBusinessSettings();
  }
  if (const std::optional<QString> owner = auth.syncOwnerUid()) {
    detached(runSync(*owner));
    detached(PermissionRealtimeService::instance().start(*owner));
  }
}

}  // namespace

void Startup::requirePlatformServices() {
  const PlatformServices& services = PlatformServices::instance();
  services.get<DeepLinks>();
  services.get<Connectivity>();
  services.get<FileDialogs>();
  services.get<PackageInfo>();
  services.get<VectorAnimation>();
  services.get<Preferences>();
  services.get<UrlOpener>();
  services.get<AppLifecycle>();
}

QCoro::Task<> Startup::runSteps(StartupOptions options) {
  requirePlatformServices();
  // The screens reach the font download, the app lock, the updater's note and the stamp
  // pictures through these; each forwards to its service's current instance.
  ScreenPorts::install(ScreenPortAdapters::program());
  PlatformServices& services = PlatformServices::instance();
  {
    StepTimer timer("2 vector animation");
    services.get<VectorAnimation>().initialize();
  }
  {
    StepTimer timer("3 backend client");
    BackendClient& client = BackendClient::initialize(backendConfig(), SecureStore::instance());
    const bool answered = co_await awaitAtMost(client.auth().restoreSession(), options.networkCap);
    if (!answered) qCDebug(lcStartup) << "backend session restore continues in the background";
  }
  {
    StepTimer timer("4 local database");
    LocalDatabaseService::instance().open();
  }
  {
    StepTimer timer("5 local store");
    LocalStorageService::instance().init();
    // Commands an older version marked refused when the cloud only failed to answer.
    const int reopened = reopenUnansweredBusinessMutations(LocalDatabaseService::instance().open());
    if (reopened > 0) qCInfo(lcStartup) << reopened << "unanswered commands go out again";
  }
  ErrorHooks::installPlatformHook();
  {
    // The cloud service, the engine and the sync run behind the hooks of access control and
    // the ports of the business state; everything after this step uses them.
    StepTimer timer("6 services");
    co_await ProgramServices::wire(BackendClient::instance(), LocalStorageService::instance());
  }
  {
    StepTimer timer("7 environment");
    co_await EnvService::instance().loadForStartup();
  }
  const bool offline = LocalStorageService::instance().loadAppSetting(
                           QStringLiteral("offline_mode")) == QStringLiteral("true");
  {
    StepTimer timer("9 version");
    AppState::instance().appVersion = services.get<PackageInfo>().version();
  }
  bool online = !offline;
  if (offline) {
    StepTimer timer("10 offline mode");
    // False sends start-up down the online branch, as a failed offline start must.
    online = !AppState::instance().initOfflineMode();
    if (!online) loadBusinessSettings();
  }
  if (online) co_await restoreSessions(options.networkCap);
  // A sign-out made while the cloud was out of reach still owes its calls.
  if (online) OwedSignOut::sendOwedSoon();
  {
    StepTimer timer("12 Urdu font");
    JameelFontService& fonts = JameelFontService::instance();
    fonts.setSource(FontSource::fromSettings(QSettings(), backendConfig().endpoint));
    fonts.setOfflineCheck([] { return AppState::instance().isOfflineMode(); });
    co_await fonts.loadFromCacheIfPresent();
  }
  {
    StepTimer timer("13 app lock");
    // The lock reads and writes through the business state; the old store (of an earlier
    // attempt) goes only once the controller that used it has been replaced.
    static std::unique_ptr<AppStateAppLockStore> lockStore;
    auto store = std::make_unique<AppStateAppLockStore>(AppState::instance());
    AppLockController::configure(store.get(), std::make_unique<AuthServiceAccount>());
    lockStore = std::move(store);
    AppLockController::instance().initialize();
  }
}

RootHooks Startup::rootHooks() {
  RootHooks hooks;
  hooks.isOfflineMode = [] { return AppState::instance().isOfflineMode(); };
  hooks.syncOwnerUid = [] { return AuthService::instance().syncOwnerUid(); };
  hooks.startSync = [](const QString& owner) { detached(runSync(owner)); };
  hooks.startRealtime = [](const QString& owner) {
    detached(PermissionRealtimeService::instance().start(owner));
  };
  hooks.stopRealtime = [] { detached(PermissionRealtimeService::instance().stop()); };
  hooks.isLocked = [] { return AppLockController::instance().locked(); };
  hooks.lockDidEnterBackground = [] { AppLockController::instance().didEnterBackground(); };
  hooks.lockDidResume = [] { detached(AppLockController::instance().didResume()); };
  return hooks;
}

namespace {
// A failed sync waits for its retry, unless the network or the realtime socket comes back first.
void connectRetryTriggers(Connectivity& connectivity, QObject* context) {
  const auto retryNow = [] {
    if (ProgramServices::isWired()) ProgramServices::instance().syncService().retryNow();
  };
  QObject::connect(&connectivity, &Connectivity::changed, context,
                   [retryNow](const QStringList& kinds) {
                     if (kinds.size() == 1 && kinds.front() == QLatin1String("none")) return;
                     if (!kinds.isEmpty()) retryNow();
                   });
  if (BackendClient::isInitialized()) {
    QObject::connect(&BackendClient::instance().realtime(), &RealtimeClient::connected, context,
                     retryNow);
  }
}

QCoro::Task<> attempt(QPointer<QMainWindow> window, StartupOptions options,
                      std::function<void(MyApp*)> onRoot, std::function<void(QString)> onFailure) {
  try {
    co_await Startup::runSteps(options);
  } catch (...) {
    const QString cause = ErrorHooks::describe(std::current_exception());
    ErrorHooks::reportZoneError(cause);
    if (!window) co_return;
    auto* page = new StartupErrorPage(redactSecrets(cause));
    QObject::connect(page, &StartupErrorPage::retryRequested, window,
                     [window, options, onRoot, onFailure] {
                       detached(Startup::start(window, options, onRoot, onFailure));
                     });
    window->setCentralWidget(page);
    if (onFailure) onFailure(redactSecrets(cause));
    co_return;
  }
  if (!window) co_return;
  auto* root = new MyApp(Startup::rootHooks(), options.splashPause);
  PlatformServices& services = PlatformServices::instance();
  QObject::connect(&services.get<Connectivity>(), &Connectivity::changed, root,
                   &MyApp::onConnectivityChanged);
  QObject::connect(&services.get<AppLifecycle>(), &AppLifecycle::stateChanged, root,
                   &MyApp::onLifecycleChanged);
  connectRetryTriggers(services.get<Connectivity>(), root);
  // A command the cloud refused (a sale with too little stock, say) is told to the person at the
  // device; its reason code stays in the outbox row and the log.
  if (ProgramServices::isWired()) {
    QObject::connect(&ProgramServices::instance().engine().outboxStatus(), &OutboxStatus::refused,
                     root, [root](const QString& text) {
                       SnackBarHelper::show(
                           root, SnackBar{.text = text, .duration = std::chrono::seconds(8)});
                     });
  }
  // Becoming the central widget must not change the window's restored size.
  const QRect frame = window->geometry();
  window->setCentralWidget(root);
  window->setGeometry(frame);
  if (onRoot) onRoot(root);
}
}  // namespace

QCoro::Task<> Startup::start(QMainWindow* window, StartupOptions options,
                             std::function<void(MyApp*)> onRoot,
                             std::function<void(QString)> onFailure) {
  return attempt(QPointer<QMainWindow>(window), options, std::move(onRoot), std::move(onFailure));
}
