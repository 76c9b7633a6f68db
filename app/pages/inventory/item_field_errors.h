#pragma once
// The red line under an item's quantity or price that refuses what was typed.

#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

// A hidden red line named `name`, to be placed under its field.
QLabel* itemFieldError(const QString& name);
// Shows `refusal` on the line, or hides the line when there is none.
void showItemFieldError(QLabel* line, const std::optional<QString>& refusal);

// One figure field of a form and the red line under it.
struct FigureLine {
  QLineEdit* field;
  QLabel* line;
};
// Keeps each line showing why its field refuses the figure it holds, as any field of the row is
// typed: a quantity refuses the stock value a price typed beside it carries past the ceiling.
void followFigureRefusals(const QList<FigureLine>& row);
// The figure of `field` at Save (`blankValue` when blank), or none with the refusal shown on
// `line`: a figure past a bound, or a text that is no number, is never saved.
std::optional<double> savedItemFigure(QLineEdit* field, QLabel* line, const QString& fieldLabel,
                                      double blankValue);
