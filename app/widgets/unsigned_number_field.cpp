#include "widgets/unsigned_number_field.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <cmath>

#include "viewmodels/unsigned_number_input.h"
#include "widgets/screen_messages.h"

namespace {

// The order in which the person last typed into the number fields.
const char* const kTypedAt = "figureTypedAt";

class UnsignedNumberValidator : public QValidator {
 public:
  explicit UnsignedNumberValidator(QLineEdit* field) : QValidator(field), field_(field) {}

  State validate(QString& input, int&) const override {
    // A character no number has is refused at the key; a figure past a bound is kept whole, so
    // the field never holds a figure the person did not type, and is refused at Save.
    const bool characters = UnsignedNumberInput::refusesCharacters(input);
    const std::optional<QString> refusal = refusalOf(input);
    if (!refusal) return Acceptable;
    // Only a person typing is told at once; a stored value put in the field is not theirs to
    // explain until they save.
    if (field_ && field_->hasFocus()) {
      QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), *refusal, field_);
    }
    return characters ? Invalid : Intermediate;
  }

  std::optional<QString> refusalOf(const QString& input) const {
    if (std::optional<QString> own = UnsignedNumberInput::refusal(input)) return own;
    return rowTotalRefusal(input);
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
    // Only a text the program put there reads as no finite figure; the business state names it.
    if (!std::isfinite(product)) return std::nullopt;
    // The shown total holds the row's, so its refusal is the one that names what passes.
    if (!addedTotal_.with) return UnsignedNumberInput::totalRefusal(product);
    const double total = addedTotal_.with(product);
    if (addedTotal_.held && !(total > addedTotal_.held())) return std::nullopt;
    return UnsignedNumberInput::addedTotalRefusal(addedTotal_.name, total);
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

UnsignedNumberValidator* validatorOf(const QLineEdit* field) {
  return field ? dynamic_cast<UnsignedNumberValidator*>(const_cast<QValidator*>(field->validator()))
               : nullptr;
}

// A refused figure stays framed in red with its reason on the field until it is corrected.
void showRefusal(QLineEdit* field) {
  const std::optional<QString> refusal = figureRefusal(field);
  const bool shown = field->property("figureRefused").toBool();
  if (refusal.has_value() == shown && field->toolTip() == refusal.value_or(QString())) return;
  if (!shown) field->setProperty("plainStyleSheet", field->styleSheet());
  const QString plain = field->property("plainStyleSheet").toString();
  field->setProperty("figureRefused", refusal.has_value());
  field->setToolTip(refusal.value_or(QString()));
  field->setStyleSheet(refusal ? plain + QStringLiteral("QLineEdit { border: 1px solid #D32F2F; }")
                               : plain);
}

}  // namespace

std::optional<QString> figureRefusal(const QLineEdit* field) {
  const UnsignedNumberValidator* validator = validatorOf(field);
  if (!validator) return std::nullopt;
  // A sign or a letter cannot be typed: such a text was put there by the program, and the
  // business state judges what it reads as.
  if (UnsignedNumberInput::refusesCharacters(field->text())) return std::nullopt;
  return validator->refusalOf(field->text());
}

bool holdSaveForRefusedFigure(QWidget* form) {
  // The field typed in last first: both factors of a row refuse a total past the ceiling, and
  // the figure just typed is the one to correct.
  QList<QLineEdit*> fields = form->findChildren<QLineEdit*>();
  std::stable_sort(fields.begin(), fields.end(), [](const QLineEdit* a, const QLineEdit* b) {
    return a->property(kTypedAt).toLongLong() > b->property(kTypedAt).toLongLong();
  });
  for (QLineEdit* field : fields) {
    const std::optional<QString> refusal = figureRefusal(field);
    if (!refusal) continue;
    const QString named = field->placeholderText().isEmpty()
                              ? *refusal
                              : field->placeholderText() + QStringLiteral(": ") + *refusal;
    showScreenMessage(form, named);
    field->setFocus();
    return true;
  }
  return false;
}

void acceptUnsignedNumbersOnly(QLineEdit* field) {
  field->setValidator(new UnsignedNumberValidator(field));
  new SelectOnClick(field);
  QObject::connect(field, &QLineEdit::textChanged, field, [field] { showRefusal(field); });
  QObject::connect(field, &QLineEdit::textEdited, field, [field] {
    static qint64 typings = 0;
    field->setProperty(kTypedAt, ++typings);
  });
}

void limitRowTotal(const QList<QLineEdit*>& factors, AddedTotal addedTotal) {
  QList<QPointer<QLineEdit>> row;
  for (QLineEdit* field : factors) row << QPointer<QLineEdit>(field);
  for (QLineEdit* field : factors) {
    UnsignedNumberValidator* validator = validatorOf(field);
    if (!validator) continue;
    QList<QLineEdit*> partners = factors;
    partners.removeOne(field);
    validator->setRowPartners(partners, addedTotal);
    // A partner's figure changes whether this one passes the row's bound.
    QObject::connect(field, &QLineEdit::textChanged, field, [row] {
      for (const QPointer<QLineEdit>& each : row) {
        if (each) showRefusal(each);
      }
    });
  }
}
