// The access-control screens take their places in the page registry when the screens library
// loads, replacing the placeholders the home and settings pages would otherwise open.

#include "access_control/presentation/guards/permission_guard.h"
#include "access_control/presentation/pages/credentials_page.h"
#include "access_control/presentation/pages/qr_generator_page.h"
#include "access_control/presentation/pages/qr_scanner_page.h"
#include "pages/page_registry.h"

namespace {
[[maybe_unused]] const bool registered = [] {
  PageRegistry& registry = PageRegistry::instance();
  registry.registerPage(QStringLiteral("qr_scanner"), [] { return new QRScannerPage; });
  // The credential pages hand out access: the owner, or a staff admin whose permissions the
  // server resolves to include managing users.
  registry.registerPage(QStringLiteral("qr_generator"), [] {
    return new PermissionGuard({QStringLiteral("admin.manage_users")}, new QRGeneratorPage);
  });
  registry.registerPage(QStringLiteral("credentials"), [] {
    return new PermissionGuard({QStringLiteral("admin.manage_users")}, new CredentialsPage);
  });
  return true;
}();
}  // namespace
