#pragma once
// The red line under an item's quantity or price that refuses what was typed.

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

// A hidden red line named `name`, to be placed under its field.
QLabel* itemFieldError(const QString& name);
// Shows `refusal` on the line, or hides the line when there is none.
void showItemFieldError(QLabel* line, const std::optional<QString>& refusal);

// Keeps `line` showing why `field` refuses the figure it holds, as it is typed.
void followFigureRefusal(QLineEdit* field, QLabel* line);
// The figure of `field` at Save (`blankValue` when blank), or none with the refusal shown on
// `line`: a figure past a bound, or a text that is no number, is never saved.
std::optional<double> savedItemFigure(QLineEdit* field, QLabel* line, const QString& fieldLabel,
                                      double blankValue);
