#include "pages/staff/staff_messages.h"

#include "core/errors.h"
#include "viewmodels/staff_texts.h"
#include "widgets/snack_bar_helper.h"

void showStaffMessage(QWidget* context, const QString& text, std::optional<QColor> background) {
  SnackBarHelper::show(context, SnackBar{.text = text, .background = background});
}

void showStaffError(QWidget* context, const std::exception& error) {
  const auto* app = dynamic_cast<const AppError*>(&error);
  const QString message = app ? app->message() : QString::fromUtf8(error.what());
  showStaffMessage(context, QStringLiteral("Error: ") + message, StaffTexts::kAbsentRed);
}
