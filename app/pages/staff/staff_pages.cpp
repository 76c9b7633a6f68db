// The staff screens take their place in the page registry when the screens library loads.

#include "pages/page_registry.h"
#include "pages/staff/employee_page.h"

namespace {
[[maybe_unused]] const bool registered = [] {
  PageRegistry::instance().registerPage(QStringLiteral("employee"),
                                        [] { return new EmployeePage; });
  return true;
}();
}  // namespace
