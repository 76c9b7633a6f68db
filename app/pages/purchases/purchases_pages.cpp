// The purchase and expense screens take their places in the page registry when the screens
// library loads, replacing the placeholders the home page would otherwise open.

#include "pages/expenses/expense_page.h"
#include "pages/page_registry.h"
#include "pages/purchases/purchase_page.h"

namespace {
[[maybe_unused]] const bool registered = [] {
  PageRegistry::instance().registerPage(QStringLiteral("purchase"),
                                        [] { return new PurchasePage; });
  PageRegistry::instance().registerPage(QStringLiteral("expense"), [] { return new ExpensePage; });
  return true;
}();
}  // namespace
