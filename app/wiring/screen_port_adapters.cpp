/*
 * Forwards the screens' port calls to the font, app lock, update and stamp picture services. The
 * adapters hold no state: a call looks up the service it needs at that moment, and program hands
 * out pointers to one static adapter for each port. Change callbacks are connected to the service
 * instance that exists when the screen subscribes, with the receiver deciding how long the
 * connection lasts at most.
 */
#include "wiring/screen_port_adapters.h"

#include <QObject>
#include <chrono>

#include "ports/screen_app_lock.h"
#include "ports/screen_font_download.h"
#include "ports/screen_ports.h"
#include "ports/screen_stamp_pictures.h"
#include "ports/screen_update_check.h"
#include "services/app_lock_controller.h"
#include "services/app_update_service.h"
#include "services/backend/backend_client.h"
#include "services/jameel_font_service.h"
#include "services/stamp_image_loader.h"

namespace {

class FontDownloadAdapter final : public ScreenFontDownload {
 public:
  bool loaded() const override { return JameelFontService::instance().loaded(); }
  std::optional<double> progress() const override {
    return JameelFontService::instance().progress();
  }
  // The service's own task is passed on, so no second coroutine is made around it.
  QCoro::Task<> ensureDownloaded() override {
    return JameelFontService::instance().ensureDownloaded();
  }
  void whenLoadedChanged(QObject* receiver, std::function<void()> onChange) override {
    // The receiver is the connection's context: Qt drops the connection when it is destroyed, so a
    // callback that captured a screen is not run after that screen is gone. The lambda swallows
    // the signal's bool because the port's callback takes no argument; a screen reads loaded()
    // instead.
    QObject::connect(&JameelFontService::instance(), &JameelFontService::loadedChanged, receiver,
                     [onChange = std::move(onChange)](bool) { onChange(); });
  }
  void whenProgressChanged(QObject* receiver,
                           std::function<void(std::optional<double>)> onProgress) override {
    // Here the signal's value does reach the callback, so it is connected without a wrapper.
    QObject::connect(&JameelFontService::instance(), &JameelFontService::progressChanged, receiver,
                     std::move(onProgress));
  }
};

// The controller is replaced whenever start-up or a test configures it again, so every call asks
// for the current one.
class AppLockAdapter final : public ScreenAppLock {
 public:
  bool locked() const override { return controller().locked(); }
  bool busy() const override { return controller().busy(); }
  std::optional<QString> errorText() const override { return controller().errorText(); }
  AppLockFailureState failureState() const override { return controller().failureState(); }
  DateTime nowUtc() const override { return controller().nowUtc(); }
  bool isOfflineMode() const override { return controller().isOfflineMode(); }
  bool hasSignedInOwner() const override { return controller().hasSignedInOwner(); }
  QCoro::Task<bool> requireUnlockIfNeeded() override {
    return controller().requireUnlockIfNeeded();
  }
  // Text, codes and prepared credentials arrive by value and are moved on, which spares a further
  // copy in this layer.
  QCoro::Task<bool> verifyUnlock(QString text) override {
    return controller().verifyUnlock(std::move(text));
  }
  QCoro::Task<bool> recoverOffline(QString code) override {
    return controller().recoverOffline(std::move(code));
  }
  QCoro::Task<bool> recoverCloudOwner(QString password) override {
    return controller().recoverCloudOwner(std::move(password));
  }
  QCoro::Task<bool> verifyCurrentCredentialForSettings(QString text) override {
    return controller().verifyCurrentCredentialForSettings(std::move(text));
  }
  QCoro::Task<PreparedAppLockCredential> prepareCredential(QString secret, bool includeRecoveryCode,
                                                           AppLockTimeoutOption timeout) override {
    return controller().prepareCredential(std::move(secret), includeRecoveryCode, timeout);
  }
  QCoro::Task<> commitPreparedCredential(PreparedAppLockCredential prepared) override {
    return controller().commitPreparedCredential(std::move(prepared));
  }
  void whenChanged(QObject* receiver, std::function<void()> onChange) override {
    // The subscription is tied to the controller that is current at this call, unlike the other
    // methods, which look it up anew each time.
    QObject::connect(&controller(), &AppLockController::changed, receiver, std::move(onChange));
  }

 private:
  // Use the reference for the one call and do not store it, as it may be replaced later.
  static AppLockController& controller() { return AppLockController::instance(); }
};

class UpdateCheckAdapter final : public ScreenUpdateCheck {
 public:
  UpdateCheck checkUpdateFlag() override { return AppUpdateService::instance().checkUpdateFlag(); }
};

class StampPicturesAdapter final : public ScreenStampPictures {
 public:
  QUrl backendEndpoint() const override {
    // Checked before instance() is asked; without a backend the screen gets an empty URL.
    if (!BackendClient::isInitialized()) return {};
    return BackendClient::instance().config().endpoint;
  }
  QCoro::Task<QByteArray> loadWebPicture(QUrl url) override {
    StampSourceLimits limits;
    // Leaves the scheme, host and port of the picture's own URL. For host img.example on port 8443
    // with path /a/b.png and query v=2, the path and query go and the host and 8443 stay.
    limits.allowedOrigin =
        url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    limits.timeout = std::chrono::seconds(15);
    // Comes to 5,242,880 bytes.
    limits.maxBytes = 5 * 1024 * 1024;
    return loadStampBytes(url.toString(), limits);
  }
};

}  // namespace

namespace ScreenPortAdapters {

// The adapters are created on the first call, and later calls return the same pointers. The set
// itself is a plain copy, so a caller may keep it without owning anything.
ScreenPortSet program() {
  static FontDownloadAdapter fontDownload;
  static AppLockAdapter appLock;
  static UpdateCheckAdapter updateCheck;
  static StampPicturesAdapter stampPictures;
  return ScreenPortSet{.fontDownload = &fontDownload,
                       .appLock = &appLock,
                       .updateCheck = &updateCheck,
                       .stampPictures = &stampPictures};
}

}  // namespace ScreenPortAdapters
