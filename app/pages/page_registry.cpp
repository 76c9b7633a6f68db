/*
 * Maps string keys to page factories and builds a page when one is asked for by key; a key without
 * a factory gets a titled placeholder. Home and the sale form have separate factories because they
 * take arguments. The single shared instance is handed to the navigator during static
 * initialisation, and since factories are looked up when a page is opened, those registered later
 * are still found.
 */
#include "pages/page_registry.h"

#include "access_control/presentation/pages/access_denied_page.h"
#include "pages/home_page.h"
#include "pages/placeholder_page.h"

namespace {
// The navigator opens pages by key through the registry from the moment the screens load.
[[maybe_unused]] const bool kInstalledInTheNavigator = [] {
  Navigator::setPageSource(&PageRegistry::instance());
  return true;
}();
}  // namespace

PageRegistry::PageRegistry() {
  registerPage(QStringLiteral("/access-denied"), [] { return new AccessDeniedPage; });
}

// Built on the first call, so the static initialiser above can use it whatever order the statics
// of other files are set up in.
PageRegistry& PageRegistry::instance() {
  static PageRegistry registry;
  return registry;
}

void PageRegistry::registerPage(const QString& key, Factory factory) {
  // Registering a key again replaces its earlier factory.
  factories_[key] = std::move(factory);
}

QWidget* PageRegistry::create(const QString& key) const {
  const auto found = factories_.find(key);
  if (found != factories_.end()) return (*found)();
  return new PlaceholderPage(titleOf(key));
}

QWidget* PageRegistry::createHome(const HomeArguments& arguments) const {
  if (home_) return home_(arguments);
  return new HomePage(arguments);
}

QWidget* PageRegistry::createSaleForm(const Sale& sale) const {
  if (saleForm_) return saleForm_(sale);
  return new PlaceholderPage(titleOf(QStringLiteral("sale_form")));
}

QString PageRegistry::titleOf(const QString& key) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("sale"), QStringLiteral("Sales")},
      {QStringLiteral("purchase"), QStringLiteral("Purchases")},
      {QStringLiteral("expense"), QStringLiteral("Factory Expenses")},
      {QStringLiteral("items"), QStringLiteral("Items")},
      {QStringLiteral("employee"), QStringLiteral("Employees")},
      {QStringLiteral("ledger"), QStringLiteral("Inventory Ledger")},
      {QStringLiteral("settings"), QStringLiteral("Settings")},
      {QStringLiteral("sale_form"), QStringLiteral("Sale")},
      {QStringLiteral("qr_scanner"), QStringLiteral("Staff Login")},
      {QStringLiteral("pending_approvals"), QStringLiteral("Pending Approvals")},
      {QStringLiteral("access_control_settings"), QStringLiteral("Access Control")},
      {QStringLiteral("user_management"), QStringLiteral("User Management")},
      {QStringLiteral("qr_generator"), QStringLiteral("Generate Employee Access")},
      {QStringLiteral("credentials"), QStringLiteral("Active Credentials")},
      {QStringLiteral("devices"), QStringLiteral("Devices")},
      {QStringLiteral("stamp_builder"), QStringLiteral("Create Stamp")},
  };
  // A key missing from the table is its own title, so "abc" gives "abc".
  return titles.value(key, key);
}
