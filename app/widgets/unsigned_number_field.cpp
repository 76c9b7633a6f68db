#include "widgets/unsigned_number_field.h"

#include <QEvent>
#include <QFocusEvent>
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

// A click into a filled field selects its text, as coming to it with Tab does, so a typed figure
// replaces the one shown instead of joining it: a filled "50" and a typed 9 never make "509".
// So does a click while all of it is selected (a figure the screen filled and selected). A click
// into a field whose text is not wholly selected places the cursor as usual, and a drag keeps
// the part it selected.
class SelectOnClick : public QObject {
 public:
  explicit SelectOnClick(QLineEdit* field) : QObject(field), field_(field) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
        // The focus comes before the press that brought it.
        focusedByClick_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        break;
      case QEvent::MouseButtonPress: {
        const QString text = field_->text();
        selectOnRelease_ = !text.isEmpty() && (focusedByClick_ || field_->selectedText() == text);
        focusedByClick_ = false;
        break;
      }
      case QEvent::MouseButtonRelease:
        if (selectOnRelease_ && !field_->hasSelectedText()) field_->selectAll();
        selectOnRelease_ = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QLineEdit* field_;
  bool focusedByClick_ = false;
  bool selectOnRelease_ = false;
};

}  // namespace

void acceptUnsignedNumbersOnly(QLineEdit* field) {
  field->setValidator(new UnsignedNumberValidator(field));
  new SelectOnClick(field);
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
