/*
 * Shows staff messages in the snack bar; an error gets its prefix and red colour here and then
 * takes the same route as a plain message.
 */
#include "pages/staff/staff_messages.h"

#include "core/errors.h"
#include "viewmodels/error_text.h"
#include "viewmodels/staff_texts.h"
#include "widgets/snack_bar_helper.h"

void showStaffMessage(QWidget* context, const QString& text, std::optional<QColor> background) {
  SnackBarHelper::show(context, SnackBar{.text = text, .background = background});
}

void showStaffError(QWidget* context, const std::exception& error) {
  showStaffMessage(context, QStringLiteral("Error: ") + errorText(error), StaffTexts::kAbsentRed);
}
