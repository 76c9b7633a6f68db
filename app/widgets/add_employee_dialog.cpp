/*
 * Builds the employee form and carries its values to the caller's save function. The constructor
 * fills the fields from the given employee, or leaves them empty to add one, and chains Enter from
 * field to field until the last one saves. Salary text is cleaned on each edit and on a pasted
 * shortcut, then checked again as a whole in save(). The dialog closes itself with true or false,
 * and open() awaits that answer, so the caller learns only whether a save went through.
 */
#include "widgets/add_employee_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "core/errors.h"
#include "viewmodels/employee_list.h"
#include "viewmodels/error_text.h"
#include "viewmodels/staff_texts.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/unsigned_number_field.h"

namespace {
QLineEdit* field(QWidget* parent, const char* name, const QString& text, const QString& icon) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->addAction(AppIcons::themed(icon), QLineEdit::LeadingPosition);
  return edit;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: #616161;"));
  return label;
}

QString errorMessage(const std::exception& error) { return errorText(error); }
}  // namespace

AddEmployeeDialog::AddEmployeeDialog(const std::optional<Employee>& employee, SaveFn onSave,
                                     QWidget* parent)
    : QWidget(parent), onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("addEmployeeDialog"));
  QVBoxLayout* layout =
      DialogCard::build(this, employee ? tr("Edit Employee") : tr("Add Employee"), 420);
  QWidget* frame = layout->parentWidget();
  name_ = field(frame, "employeeNameField", employee ? employee->name : QString(),
                QStringLiteral("avatar-default"));
  phone_ =
      field(frame, "employeePhoneField", employee ? employee->phone.value_or(QString()) : QString(),
            QStringLiteral("call-start"));
  // The text is already in the field here, so a phone longer than 20 characters is cut to 20 by
  // this call.
  phone_->setMaxLength(20);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  salary_ = field(frame, "employeeSalaryField",
                  SalaryInput::initialText(employee ? std::optional<double>(employee->monthlySalary)
                                                    : std::nullopt),
                  QStringLiteral("wallet-open"));
  salary_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Routes the salary field's events through eventFilter(), which takes over the paste shortcut.
  salary_->installEventFilter(this);

  layout->addWidget(caption(tr("Employee Name *"), frame));
  layout->addWidget(name_);
  layout->addWidget(caption(tr("Phone Number"), frame));
  layout->addWidget(phone_);
  layout->addWidget(caption(tr("Monthly Salary *"), frame));
  auto* salaryRow = new QHBoxLayout;
  // The currency mark is a label beside the field, not part of its text, so salary_->text() holds
  // only what gets parsed.
  auto* prefix = new QLabel(QStringLiteral("Rs. "), frame);
  prefix->setObjectName(QStringLiteral("salaryPrefix"));
  salaryRow->addWidget(prefix);
  salaryRow->addWidget(salary_, 1);
  layout->addLayout(salaryRow);

  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(tr("Cancel"), frame);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  save_ = new QPushButton(employee ? tr("Update") : tr("Add"), frame);
  // The application style sheet picks its filled blue look by this object name, so renaming it
  // loses the style.
  save_->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, [this] { closeDialogRoute(this, false); });
  connect(save_, &QPushButton::clicked, this, &AddEmployeeDialog::save);
  // Enter moves from name to phone to salary, and in the salary field it saves, the same path as
  // the button.
  connect(name_, &QLineEdit::returnPressed, phone_, [this] { phone_->setFocus(); });
  connect(phone_, &QLineEdit::returnPressed, salary_, [this] { salary_->setFocus(); });
  connect(salary_, &QLineEdit::returnPressed, this, &AddEmployeeDialog::save);
  acceptUnsignedNumbersOnly(salary_);
  connect(salary_, &QLineEdit::textEdited, this, &AddEmployeeDialog::filterSalary);
  name_->setFocus();
  // A card is not on screen yet when it is built; the focus is given again once it is.
  QTimer::singleShot(0, name_, [name = name_] { name->setFocus(); });
}

void AddEmployeeDialog::filterSalary(const QString& text) {
  // A paste keeps its digits when only commas and blanks stand between them ("15,000").
  QString stripped = text;
  // "15,000" becomes "15000" here; if SalaryInput::filter leaves that unchanged, it is kept. With
  // anything else mixed in, the filter runs on the original text, commas and blanks included.
  stripped.remove(QLatin1Char(','));
  stripped.remove(QRegularExpression(QStringLiteral("\\s")));
  const QString kept =
      SalaryInput::filter(stripped) == stripped ? stripped : SalaryInput::filter(text);
  // Leaves the field alone when nothing changes, so ordinary typing keeps its cursor and undo
  // history.
  if (kept == text) return;
  const int cursor = salary_->cursorPosition();
  // setText() does not emit textEdited, so this does not call the slot again. It does move the
  // cursor to the end, hence the restore below, capped at the new length: cursor 6 after "15,000"
  // becomes 5 in "15000".
  salary_->setText(kept);
  salary_->setCursorPosition(std::min<int>(cursor, static_cast<int>(kept.size())));
}

bool AddEmployeeDialog::eventFilter(QObject* watched, QEvent* event) {
  // The type test must come before the cast, which is valid only for key events. A paste from the
  // context menu does not pass here; it reaches filterSalary() through textEdited.
  if (watched == salary_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
    salary_->insert(SalaryInput::cleanPaste(QApplication::clipboard()->text()));
    // The pasted piece may land among digits already there, so the whole field is filtered, not
    // just the piece.
    filterSalary(salary_->text());
    // Stops the field from handling the same key and pasting a second time.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void AddEmployeeDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    closeDialogRoute(this, false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void AddEmployeeDialog::save() {
  // Disabling the button does not stop Enter in the salary field, so this flag is what keeps a
  // second save out. It stays set after a success, while the dialog closes.
  if (saving_) return;
  if (holdSaveForRefusedFigure(this)) return;
  // Checked before saving_ is set, so a refused form can be corrected and sent again at once.
  if (const std::optional<QString> refusal = SalaryInput::refusal(name_->text(), salary_->text())) {
    SnackBarHelper::show(this, SnackBar{*refusal});
    return;
  }
  const QString phone = phone_->text().trimmed();
  saving_ = true;
  save_->setEnabled(false);
  try {
    // A phone of blanks alone is trimmed to nothing and stored as no phone rather than as an empty
    // string.
    onSave_(name_->text().trimmed(), phone.isEmpty() ? std::nullopt : std::optional(phone),
            SalaryInput::value(salary_->text()));
  } catch (const std::exception& error) {
    // Unlocks the form again and leaves the typed values in place for another try.
    saving_ = false;
    save_->setEnabled(true);
    SnackBarHelper::show(
        this, SnackBar{QStringLiteral("Error: ") + errorMessage(error), StaffTexts::kAbsentRed});
    return;
  }
  closeDialogRoute(this, true);
}

QCoro::Task<bool> AddEmployeeDialog::open(QWidget* context, std::optional<Employee> employee,
                                          SaveFn onSave) {
  auto* dialog = new AddEmployeeDialog(employee, std::move(onSave));
  // An invalid answer, when the route ends without a result, counts as not saved.
  const QVariant answer = co_await showDialogRoute(context, dialog);
  co_return answer.isValid() && answer.toBool();
}
