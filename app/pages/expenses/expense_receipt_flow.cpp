/*
 * Turns one expense row into a one-line receipt, shows it in an overlay and, if the user chooses
 * to save, writes it as a JPG and reports the outcome on the page.
 */
#include "pages/expenses/expense_receipt_flow.h"

#include <QPointer>
#include <cmath>
#include <memory>

#include "pages/purchases/purchase_messages.h"
#include "state/app_state.h"
#include "viewmodels/receipt_file_names.h"
#include "widgets/expense_receipt.h"
#include "widgets/sale_receipt_overlay.h"
#include "widgets/share_service.h"

ExpenseReceiptInput expenseReceiptInputFor(const FactoryExpenseRowUI& row) {
  AppState& app = AppState::instance();
  ExpenseLine line;
  // The name as typed, trimmed but not cut; an amount that does not read counts 0.
  line.name = row.nameText.trimmed();
  const double value = row.value();
  line.expenseValue = std::isfinite(value) ? value : 0.0;
  line.isSaved = row.isSaved;
  line.dateTime = row.dateTime;
  ExpenseReceiptInput input;
  input.lines = {line};
  input.date = row.dateTime;
  input.stampImagePath = app.stampImagePath();
  input.appName = app.appName();
  return input;
}

QCoro::Task<> showExpenseReceiptFlow(QWidget* context, QString sheetId, FactoryExpenseRowUI row) {
  // The coroutine is suspended while the overlay is open and the page can be deleted meanwhile;
  // this pointer then reads null and the flow ends quietly.
  QPointer<QWidget> page(context);
  // Held by the coroutine, so the widget still exists after the overlay returns and can be
  // rendered into the file.
  auto receipt = std::make_unique<ExpenseReceipt>(expenseReceiptInputFor(row));
  const bool save = co_await showReceiptOverlay(page, receipt.get());
  if (!save || !page) co_return;
  const bool saved = ShareService::saveWidgetAsJpg(receipt.get(), expenseReceiptBaseName(sheetId));
  if (!page) co_return;
  showPurchaseMessage(
      page, saved ? QObject::tr("Receipt saved to file") : QObject::tr("Unable to save receipt"));
}
