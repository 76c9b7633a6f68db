// The sales screens take their places in the page registry when the screens library loads,
// replacing the placeholders the home page would otherwise open.

#include "pages/page_registry.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"

namespace {
[[maybe_unused]] const bool registered = [] {
  PageRegistry::instance().registerPage(QStringLiteral("sale"), [] { return new SalePage; });
  // Opened full screen on one sale (the retail-scoped home): neither embedded nor in retail mode.
  PageRegistry::instance().registerSaleForm(
      [](const Sale& sale) { return new SaleFormPage(sale, false, false); });
  return true;
}();
}  // namespace
