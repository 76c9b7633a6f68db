/*
 * Turns a text or a caught exception into one default-styled snack bar, errors going through the
 * plain-text function.
 */
#include "pages/sales/sales_messages.h"

#include "viewmodels/error_text.h"
#include "widgets/snack_bar_helper.h"

void showSalesMessage(QWidget* context, const QString& text) {
  SnackBarHelper::show(context, SnackBar{text});
}

void showSalesError(QWidget* context, const std::exception& error) {
  showSalesMessage(context, errorText(error));
}
