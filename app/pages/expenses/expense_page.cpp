/*
 * Wraps the expense list in the shared page scaffold and lets that list decide whether the page
 * may be left.
 */
#include "pages/expenses/expense_page.h"

#include "pages/expenses/factory_expense_list.h"
#include "state/app_state.h"
#include "widgets/page_scaffold.h"

ExpensePage::ExpensePage(QWidget* parent) : QWidget(parent), list_(new FactoryExpenseList) {
  setObjectName(QStringLiteral("expensePage"));
  // The page's own accent: deep orange over the app's theme.
  setStyleSheet(
      QStringLiteral("#expensePage #appBar { background: #FF5722; } "
                     "#expensePage #appBarTitle { color: white; font-size: 18px; "
                     "font-weight: 600; }"));
  PageScaffold::wrap(this, tr("Expenses"), list_);
}

bool ExpensePage::allowPop() {
  if (!list_->canPop()) return false;
  // Reached only when the list agreed to the pop, so a refused exit schedules no sync.
  AppState::instance().scheduleSyncAfterSave();
  return true;
}
