#include "platform_registration.h"

#include "platform/connectivity.h"
#include "platform/deep_links.h"
#include "platform/device_info.h"
#include "platform/keychain_secure_store.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "platform/preferences.h"
#include "platform/report_printer.h"
#include "platform/secure_store.h"
#include "platform/url_opener.h"
#include "platform/vector_animation.h"
#include "widget_file_dialogs.h"
#include "widget_report_printer.h"
#include "window_lifecycle.h"

WindowLifecycle& registerPlatformServices() {
  SecureStore::setInstance(std::make_unique<KeychainSecureStore>());
  PlatformServices& services = PlatformServices::instance();
  // 1. deep links
  services.registerService<DeepLinks>(std::make_unique<DeepLinks>());
  // 2. connectivity
  services.registerService<Connectivity>(std::make_unique<SystemConnectivity>());
  // 3. device info
  DeviceInfo::setInstance(std::make_unique<SystemDeviceInfo>());
  services.registerExternal<DeviceInfo>(DeviceInfo::instance());
  // 4. file dialogs
  services.registerService<FileDialogs>(std::make_unique<WidgetFileDialogs>());
  // 5. local database: SQLite is linked into App, nothing to register at run time.
  // 6. barcode scanner: nothing calls it, so it is not registered.
  // 7. package info
  services.registerService<PackageInfo>(std::make_unique<ApplicationPackageInfo>());
  // 8. printing: the ledger and stock report previews print through it.
  services.registerService<ReportPrinter>(std::make_unique<WidgetReportPrinter>());
  // 9. vector animation
  services.registerService<VectorAnimation>(std::make_unique<RlottieVectorAnimation>());
  // 10. sharing: nothing calls it, so it is not registered.
  // 11. preferences
  services.registerService<Preferences>(std::make_unique<SettingsPreferences>());
  // 12. URL opening
  services.registerService<UrlOpener>(std::make_unique<DesktopUrlOpener>());
  // The window's lifecycle, which the root follows.
  auto lifecycle = std::make_unique<WindowLifecycle>();
  WindowLifecycle& result = *lifecycle;
  services.registerService<AppLifecycle>(std::move(lifecycle));
  return result;
}
