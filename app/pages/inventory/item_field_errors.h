#pragma once
// The red line under an item's quantity or price that refuses what was typed.

#include <QString>
#include <optional>

class QLabel;

// A hidden red line named `name`, to be placed under its field.
QLabel* itemFieldError(const QString& name);
// Shows `refusal` on the line, or hides the line when there is none.
void showItemFieldError(QLabel* line, const std::optional<QString>& refusal);
