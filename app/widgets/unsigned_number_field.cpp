#include "widgets/unsigned_number_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolTip>
#include <QValidator>

#include "viewmodels/unsigned_number_input.h"

namespace {

class UnsignedNumberValidator : public QValidator {
 public:
  explicit UnsignedNumberValidator(QLineEdit* field) : QValidator(field), field_(field) {}

  State validate(QString& input, int&) const override {
    const std::optional<QString> refusal = UnsignedNumberInput::refusal(input);
    if (!refusal) return Acceptable;
    // Only a person typing is told; a stored value put in the field is not theirs to explain.
    if (field_ && field_->hasFocus()) {
      QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), *refusal, field_);
    }
    return Invalid;
  }

 private:
  QPointer<QLineEdit> field_;
};

}  // namespace

void acceptUnsignedNumbersOnly(QLineEdit* field) {
  field->setValidator(new UnsignedNumberValidator(field));
}
