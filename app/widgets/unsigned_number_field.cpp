#include "widgets/unsigned_number_field.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

void acceptUnsignedNumbersOnly(QLineEdit* field) {
  // The exponent may carry a sign (1e-3 is still above 0), so a stored tiny value shown in
  // exponent form stays editable.
  static const QRegularExpression kUnsignedNumber(
      QStringLiteral("[0-9]*[.]?[0-9]*([eE][+-]?[0-9]*)?"));
  field->setValidator(new QRegularExpressionValidator(kUnsignedNumber, field));
}
