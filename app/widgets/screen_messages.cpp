/*
 * Errors are turned into text first and then take the same snack bar path as plain messages.
 */
#include "widgets/screen_messages.h"

#include "viewmodels/error_text.h"
#include "widgets/snack_bar_helper.h"

void showScreenMessage(QWidget* context, const QString& text) {
  SnackBarHelper::show(context, SnackBar{text});
}

void showScreenError(QWidget* context, const std::exception& error) {
  showScreenMessage(context, errorText(error));
}
