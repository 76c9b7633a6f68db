// The inventory screens take their places in the page registry when the screens library loads,
// replacing the placeholders the home page would otherwise open.

#include "pages/inventory/add_item_page.h"
#include "pages/inventory/ledger_page.h"
#include "pages/page_registry.h"

namespace {
[[maybe_unused]] const bool registered = [] {
  PageRegistry::instance().registerPage(QStringLiteral("items"), [] { return new AddItemPage; });
  PageRegistry::instance().registerPage(QStringLiteral("ledger"), [] { return new LedgerPage; });
  return true;
}();
}  // namespace
