#include "pages/inventory/item_field_errors.h"

#include <QLabel>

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
