/*
 * Runs the red lines under an item form's figure fields. While the user types, each edit re-checks
 * the whole row through figureRefusal; at Save, savedItemFigure gives either a number or nothing
 * with the reason shown.
 */
#include "pages/inventory/item_field_errors.h"

#include <QLabel>
#include <QLineEdit>

#include "viewmodels/item_list.h"
#include "widgets/unsigned_number_field.h"

QLabel* itemFieldError(const QString& name) {
  auto* line = new QLabel;
  line->setObjectName(name);
  line->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
  line->setWordWrap(true);
  line->hide();
  return line;
}

void showItemFieldError(QLabel* line, const std::optional<QString>& refusal) {
  line->setText(refusal.value_or(QString()));
  line->setVisible(refusal.has_value());
}

void followFigureRefusals(const QList<FigureLine>& row) {
  for (const FigureLine& shown : row) {
    for (const FigureLine& typed : row) {
      QObject::connect(typed.field, &QLineEdit::textChanged, shown.line,
                       [shown] { showItemFieldError(shown.line, figureRefusal(shown.field)); });
    }
  }
}

std::optional<double> savedItemFigure(QLineEdit* field, QLabel* line, const QString& fieldLabel,
                                      double blankValue) {
  std::optional<QString> refusal = figureRefusal(field);
  // A standing refusal skips the parse, so its own reason stays on the line; itemNumberRefusal
  // speaks only when figureRefusal was silent and the text still gave no number.
  const std::optional<double> figure =
      refusal ? std::nullopt : itemNumberField(field->text(), blankValue);
  if (!refusal && !figure) refusal = itemNumberRefusal(fieldLabel);
  showItemFieldError(line, refusal);
  return figure;
}
