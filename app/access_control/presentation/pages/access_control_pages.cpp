// The access-control screens take their places in the page registry when the screens library
// loads. Each page stands behind its guard here, so every way of opening it is guarded.

#include "access_control/presentation/guards/permission_guard.h"
#include "access_control/presentation/pages/access_control_settings_page.h"
#include "access_control/presentation/pages/credentials_page.h"
#include "access_control/presentation/pages/devices_page.h"
#include "access_control/presentation/pages/pending_approvals_page.h"
#include "access_control/presentation/pages/qr_generator_page.h"
#include "access_control/presentation/pages/qr_scanner_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "pages/page_registry.h"

namespace {
const QString kManageUsers = QStringLiteral("admin.manage_users");

[[maybe_unused]] const bool registered = [] {
  PageRegistry& registry = PageRegistry::instance();
  registry.registerPage(QStringLiteral("access_control_settings"), [] {
    return new PermissionGuard({QStringLiteral("settings.manage_users")},
                               new AccessControlSettingsPage);
  });
  registry.registerPage(QStringLiteral("user_management"),
                        [] { return new PermissionGuard({kManageUsers}, new UserManagementPage); });
  registry.registerPage(QStringLiteral("devices"),
                        [] { return new PermissionGuard({kManageUsers}, new DevicesPage); });
  // Owner sessions only; the page shows the refusal to a code-login session itself.
  registry.registerPage(QStringLiteral("pending_approvals"),
                        [] { return new PendingApprovalsPage; });
  // The credential pages hand out access: the owner, or a staff admin whose permissions the
  // server resolves to include managing users.
  registry.registerPage(QStringLiteral("qr_generator"),
                        [] { return new PermissionGuard({kManageUsers}, new QRGeneratorPage); });
  registry.registerPage(QStringLiteral("credentials"),
                        [] { return new PermissionGuard({kManageUsers}, new CredentialsPage); });
  // The staff login: reached from the home page's login card, before anyone is signed in.
  registry.registerPage(QStringLiteral("qr_scanner"), [] { return new QRScannerPage; });
  return true;
}();
}  // namespace
