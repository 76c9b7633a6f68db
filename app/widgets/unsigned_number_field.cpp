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
    std::optional<QString> refusal = UnsignedNumberInput::refusal(input);
    if (!refusal) refusal = rowTotalRefusal(input);
    if (!refusal) return Acceptable;
    // Only a person typing is told; a stored value put in the field is not theirs to explain.
    if (field_ && field_->hasFocus()) {
      QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), *refusal, field_);
    }
    return Invalid;
  }

  void setRowPartners(const QList<QLineEdit*>& partners, AddedTotal addedTotal) {
    inRow_ = true;
    partners_.clear();
    for (QLineEdit* partner : partners) partners_ << QPointer<QLineEdit>(partner);
    addedTotal_ = std::move(addedTotal);
  }

 private:
  // The row's total with `input` in this field and the partners as they read; a blank or a lone
  // point reads 0.
  std::optional<QString> rowTotalRefusal(const QString& input) const {
    if (!inRow_) return std::nullopt;
    double product = input.toDouble();
    for (const QPointer<QLineEdit>& partner : partners_) {
      if (partner) product *= partner->text().toDouble();
    }
    if (std::optional<QString> own = UnsignedNumberInput::totalRefusal(product)) return own;
    if (!addedTotal_.with) return std::nullopt;
    return UnsignedNumberInput::addedTotalRefusal(addedTotal_.name, addedTotal_.with(product));
  }

  QPointer<QLineEdit> field_;
  bool inRow_ = false;
  QList<QPointer<QLineEdit>> partners_;
  AddedTotal addedTotal_;
};

}  // namespace

void acceptUnsignedNumbersOnly(QLineEdit* field) {
  field->setValidator(new UnsignedNumberValidator(field));
}

void limitRowTotal(const QList<QLineEdit*>& factors, AddedTotal addedTotal) {
  for (QLineEdit* field : factors) {
    UnsignedNumberValidator* validator = nullptr;
    for (QObject* child : field->children()) {
      if (auto* found = dynamic_cast<UnsignedNumberValidator*>(child)) validator = found;
    }
    if (!validator) continue;
    QList<QLineEdit*> partners = factors;
    partners.removeOne(field);
    validator->setRowPartners(partners, addedTotal);
  }
}
