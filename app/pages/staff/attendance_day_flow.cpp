/*
 * Takes one tapped day from the date check to a stored change. startDayFlow gates the tap and
 * detaches runDayFlow, a coroutine that picks a sheet, awaits its answer as a string, asks for an
 * override reason when the check demands one, and writes through AppState. The sheets only build
 * widgets and close their route with a value; the writes stay in the flow, inside try blocks that
 * turn an exception into a message on the page. The page may be destroyed while a dialog is open,
 * so the flow holds it in a QPointer and tests it again after waiting.
 */
#include "pages/staff/attendance_day_flow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "models/employee/staff_calendar.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/staff_messages.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"
#include "viewmodels/attendance_day_flow.h"
#include "viewmodels/staff_texts.h"
#include "widgets/app_icons.h"
#include "widgets/attendance_calendar.h"
#include "widgets/dialog_route.h"

namespace {
// The edit sheet answers with one string, either a status or this marker, so it must never equal a
// value from StaffTexts::attendanceStatuses().
const QString kDelete = QStringLiteral("__delete");

// "Monday, Mar 3, 2025".
QString longDate(const QDate& day) {
  return StaffCalendar::weekdayName(day.dayOfWeek()) + QStringLiteral(", ") +
         StaffCalendar::monthNameShort(day.month()) + QLatin1Char(' ') +
         QString::number(day.day()) + QStringLiteral(", ") + QString::number(day.year());
}

QLabel* plain(const QString& text, QWidget* parent, const QString& style = {}) {
  auto* label = new QLabel(text, parent);
  // QLabel guesses the format by default; fixed to plain text, a typed override reason such as
  // "<b>late</b>" shows its characters instead of being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

// The four status choices; each closes the sheet with its status. The first takes the focus,
// and Enter presses the focused one.
void addChoices(QWidget* sheet, QVBoxLayout* layout, bool enabled) {
  bool first = true;
  for (const QString& status : StaffTexts::attendanceStatuses()) {
    // The icon in the status colour, as everywhere on the page.
    auto* choice =
        new QPushButton(QIcon(AppIcons::tinted(StaffTexts::attendanceIcon(status),
                                               StaffTexts::attendanceColour(status), 32)),
                        StaffTexts::attendanceLabel(status), layout->parentWidget());
    choice->setObjectName(QStringLiteral("statusChoice"));
    // The choices share one object name, so this property is what tells them apart from outside.
    choice->setProperty("status", status);
    choice->setEnabled(enabled);
    // A push button answers Enter only when it is default or auto-default; setting it here does
    // not depend on the sheet having a QDialog parent.
    choice->setAutoDefault(true);
    // Only the first status is considered, and with the choices disabled nothing is focused. The
    // button is the timer's context, so the call is dropped if the sheet goes away first.
    if (first && enabled) {
      // The sheet is not on screen yet; the focus is given once it is.
      QTimer::singleShot(0, choice, [choice] { choice->setFocus(); });
    }
    first = false;
    choice->setMinimumHeight(36);
    // The first placeholder is used twice, for border and text, and the second is a much lighter
    // shade of the same colour that marks the focused choice.
    choice->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 6px 12px; border: 1px solid %1;"
                       " border-radius: 8px; color: %1; background: white; font-weight: 600; }"
                       " QPushButton:focus { background: %2; }"
                       " QPushButton:disabled { color: #BDBDBD; border-color: #E0E0E0; }")
            .arg(StaffTexts::attendanceColour(status).name(),
                 StaffTexts::attendanceColour(status).lighter(185).name()));
    // The status is captured by value because the loop reference ends with each round. The closing
    // value is what runDayFlow receives from showDialogRoute.
    QObject::connect(choice, &QPushButton::clicked, sheet,
                     [sheet, status] { closeDialogRoute(sheet, status); });
    layout->addWidget(choice);
  }
}

// Goes with disabled choices, so the user reads why the buttons do not respond.
void addRefusalNote(QVBoxLayout* layout, const QString& text) {
  QLabel* note = plain(text, layout->parentWidget(),
                       QStringLiteral("background: #FFEBEE; color: #C62828; border-radius: 8px;"
                                      " padding: 8px;"));
  note->setObjectName(QStringLiteral("sheetRefusal"));
  layout->addWidget(note);
}

// Returns a sheet without a parent, which runDayFlow hands to showDialogRoute. A late day with no
// right to override still opens it, with the grace notice, the refusal note and disabled choices.
QWidget* markSheet(const QDate& day, bool requiresOverride, bool mayOverride) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("markAttendanceSheet"));
  QVBoxLayout* layout = DialogCard::build(sheet, QObject::tr("Mark Attendance"));
  // The layout sits on the card's inner frame, not on the sheet, so the labels are parented to
  // that frame.
  QWidget* frame = layout->parentWidget();
  QLabel* date = plain(longDate(day), frame, QStringLiteral("color: #757575;"));
  date->setObjectName(QStringLiteral("sheetDate"));
  layout->addWidget(date);
  if (requiresOverride) {
    QLabel* notice = plain(QObject::tr("This date is beyond the 3-day grace period. An override "
                                       "reason will be required."),
                           frame,
                           QStringLiteral("background: #FFF3E0; color: #E65100; border-radius: 8px;"
                                          " padding: 8px;"));
    notice->setObjectName(QStringLiteral("graceNotice"));
    layout->addWidget(notice);
  }
  // Within the grace period the override right does not matter; past it, the right decides alone.
  const bool allowed = !requiresOverride || mayOverride;
  if (!allowed) addRefusalNote(layout, QObject::tr("Only an administrator can change this day."));
  addChoices(sheet, layout, allowed);
  return sheet;
}

// Differs from markSheet in needing a stored record: it shows the current status and earlier
// override reason, and offers deletion beside the new choices.
QWidget* editSheet(const QDate& day, const AttendanceRecord& record, bool requiresOverride,
                   bool mayOverride) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("editAttendanceSheet"));
  QVBoxLayout* layout = DialogCard::build(sheet, QObject::tr("Edit Attendance"));
  QWidget* frame = layout->parentWidget();
  auto* heading = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  QLabel* date = plain(longDate(day), frame, QStringLiteral("color: #757575;"));
  date->setObjectName(QStringLiteral("sheetDate"));
  texts->addWidget(date);
  // The reason can be absent or present but empty; both leave the line out.
  if (record.overrideReason && !record.overrideReason->isEmpty()) {
    QLabel* reason = plain(QObject::tr("Overridden: ") + *record.overrideReason, frame,
                           QStringLiteral("color: #E65100; font-size: 12px;"));
    reason->setObjectName(QStringLiteral("overriddenReason"));
    texts->addWidget(reason);
  }
  heading->addLayout(texts, 1);
  // A lock outranks the override right: a locked record is refused even when mayOverride is true,
  // while an unlocked one follows the same rule as the mark sheet.
  const bool allowed = !record.isLocked && (!requiresOverride || mayOverride);
  auto* remove = new QToolButton(frame);
  remove->setObjectName(QStringLiteral("deleteAttendanceButton"));
  remove->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
  remove->setToolTip(QObject::tr("Delete"));
  remove->setEnabled(allowed);
  // Nothing is deleted here. The marker only closes the sheet, and deleteDay asks for confirmation
  // afterwards.
  QObject::connect(remove, &QToolButton::clicked, sheet,
                   [sheet] { closeDialogRoute(sheet, kDelete); });
  heading->addWidget(remove, 0, Qt::AlignTop);
  layout->addLayout(heading);
  auto* divider = new QFrame(frame);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
  layout->addWidget(divider);
  QLabel* current = plain(
      QStringLiteral("ⓘ ") + QObject::tr("Current: ") + StaffTexts::attendanceLabel(record.status),
      frame, QStringLiteral("color: #4CAF50;"));
  current->setObjectName(QStringLiteral("currentStatus"));
  layout->addWidget(current);
  // When a record is both locked and past the grace period, the lock is the reason given, since an
  // administrator could not change it either.
  if (record.isLocked) {
    addRefusalNote(layout, QObject::tr("This attendance record is locked and cannot be modified"));
  } else if (!allowed) {
    addRefusalNote(layout, QObject::tr("Only an administrator can change this day."));
  }
  layout->addWidget(plain(QObject::tr("Change to:"), frame, QStringLiteral("font-weight: 600;")));
  addChoices(sheet, layout, allowed);
  return sheet;
}

// Enter confirms; Shift+Enter starts a new line.
class ReasonKeys : public QObject {
 public:
  // Parented to the field, the filter lives exactly as long as the text box it watches, which is
  // why askOverrideReason can drop the pointer that new returns.
  ReasonKeys(QPlainTextEdit* field, QPushButton* confirm) : QObject(field), confirm_(confirm) {
    field->installEventFilter(this);
  }

 protected:
  // An event filter sees the key before the text box does: true swallows it, so no line break is
  // typed, and false lets the box handle it as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the keypad; both must confirm.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ShiftModifier)) {
      // click() does nothing on a disabled button, so Enter pressed again after an accepted reason
      // has no effect.
      confirm_->click();
      return true;
    }
    return false;
  }

 private:
  QPushButton* confirm_;
};

// Gives the trimmed reason, or nullopt when the dialog closes without one. It never returns an
// empty string, so the caller needs a single test.
QCoro::Task<std::optional<QString>> askOverrideReason(QWidget* context) {
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("overrideDialog"));
  QVBoxLayout* layout = DialogCard::build(dialog, QObject::tr("Admin Override Required"));
  QWidget* frame = layout->parentWidget();
  layout->addWidget(plain(
      QObject::tr("This date is beyond the 3-day grace period for attendance marking."), frame));
  layout->addWidget(plain(QObject::tr("Please provide a reason for this override:"), frame));
  auto* reason = new QPlainTextEdit(frame);
  reason->setObjectName(QStringLiteral("overrideReasonField"));
  reason->setPlaceholderText(QObject::tr("e.g., Employee was sick, System error, etc."));
  // Otherwise Tab would type a tab character and the buttons could not be reached with it.
  reason->setTabChangesFocus(true);
  reason->setFixedHeight(reason->fontMetrics().lineSpacing() * 2 + 18);
  layout->addWidget(reason);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QObject::tr("Cancel"), frame);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  auto* confirm = new QPushButton(QObject::tr("Confirm Override"), frame);
  confirm->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  new ReasonKeys(reason, confirm);
  // An invalid QVariant stands for "no answer" and is turned into nullopt after the wait.
  QObject::connect(cancel, &QPushButton::clicked, dialog,
                   [dialog] { closeDialogRoute(dialog, QVariant()); });
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, reason, confirm] {
    const QString text = reason->toPlainText().trimmed();
    // A reason of blanks only, such as "   ", trims to nothing and keeps the dialog open.
    if (text.isEmpty()) {
      showStaffMessage(dialog, QObject::tr("Please provide a reason"));
      return;
    }
    // Disabled before closing, so a second click or Enter cannot answer the same dialog twice.
    confirm->setEnabled(false);
    closeDialogRoute(dialog, text);
  });
  QTimer::singleShot(0, reason, [reason] { reason->setFocus(); });
  const QVariant answer = co_await showDialogRoute(context, dialog);
  if (!answer.isValid() || answer.toString().isEmpty()) co_return std::nullopt;
  co_return answer.toString();
}

// The record is taken by value because a coroutine keeps its parameters in its own frame, where
// the copy outlives both confirmations.
QCoro::Task<> deleteDay(QPointer<EmployeeAttendancePage> page, AttendanceRecord record) {
  const QString day = record.formattedDate();
  const bool first = co_await confirmDialog(
      page, QObject::tr("Delete Attendance"),
      QObject::tr("Are you sure you want to delete the attendance record for %1?").arg(day),
      QObject::tr("Cancel"), QObject::tr("Delete"));
  // Cancelling and a page that vanished behind the dialog end the same way, before anything is
  // written.
  if (!first || !page) co_return;
  const bool second =
      co_await confirmDialog(page, QObject::tr("Delete Attendance?"),
                             QObject::tr("Delete attendance record for %1?").arg(day),
                             QObject::tr("Cancel"), QObject::tr("Delete"));
  if (!second || !page) co_return;
  try {
    AppState::instance().deleteAttendanceRecord(record.attendanceId);
  } catch (const std::exception& error) {
    if (page) showStaffError(page, error);
    co_return;
  }
  if (page) showStaffMessage(page, QObject::tr("Attendance record deleted"));
}

QCoro::Task<> runDayFlow(QPointer<EmployeeAttendancePage> page, QDate day) {
  // A QCoro task runs at once up to its first suspension, so the flag is set before startDayFlow
  // returns and the next tap is refused.
  page->setBusy(true);
  // However the flow ends, the page takes taps again and the keys go back to the calendar.
  struct Release {
    QPointer<EmployeeAttendancePage> page;
    ~Release() {
      if (!page) return;
      page->setBusy(false);
      // The calendar is looked up now rather than remembered, because a rebuild during the flow
      // replaces it.
      if (page->calendar()) page->calendar()->setFocus();
    }
  } release{page};
  AppState& app = AppState::instance();
  const QString employeeId = page->employee().employeeId;
  const DateTime at = DateTime::local(day.year(), day.month(), day.day());
  const AttendanceValidationResult check = app.validateAttendanceDate(at, employeeId);
  const std::optional<AttendanceRecord> existing = app.getAttendanceForDate(employeeId, at);
  const DaySheet sheet = AttendanceDayFlow::sheetFor(check, existing.has_value());
  // A refused date ends here with a message and no sheet; Release still frees the page.
  if (sheet == DaySheet::message) {
    showStaffMessage(page, AttendanceDayFlow::refusalText(check));
    co_return;
  }
  const bool mayOverride = app.mayOverrideAttendance();
  // The edit branch dereferences the record, so sheetFor must choose it only when told that a
  // record exists.
  QWidget* card = sheet == DaySheet::mark
                      ? markSheet(day, check.requiresOverride, mayOverride)
                      : editSheet(day, *existing, check.requiresOverride, mayOverride);
  // A sheet closed without a value gives an empty string, which ends the flow with nothing
  // written.
  const QString choice = (co_await showDialogRoute(page, card)).toString();
  if (!page || choice.isEmpty()) co_return;
  if (choice == kDelete) {
    // Only the edit sheet can answer with the marker, so a record is present here.
    const AttendanceRecord record = *existing;
    co_await deleteDay(page, record);
    co_return;
  }
  // Stays empty for a day within the grace period, and the write then carries no reason.
  std::optional<QString> reason;
  if (check.requiresOverride) {
    reason = co_await askOverrideReason(page);
    if (!reason || !page) co_return;
  }
  try {
    // The record read before the sheet opened decides between changing it by its id and creating a
    // new one for the day.
    if (existing) {
      app.updateAttendanceRecord(existing->attendanceId, reason, choice);
      showStaffMessage(page,
                       QObject::tr("Updated attendance to ") + StaffTexts::attendanceLabel(choice),
                       StaffTexts::kPresentGreen);
    } else {
      app.markAttendanceForDate(at, employeeId, reason, choice);
      showStaffMessage(
          page, QObject::tr("Marked %1 as %2").arg(isolatedName(page->employee().name), choice),
          StaffTexts::kPresentGreen);
    }
  } catch (const std::exception& error) {
    if (page) showStaffError(page, error);
  }
}
}  // namespace

void startDayFlow(EmployeeAttendancePage* page, const QDate& day) {
  // The busy flag belongs to the page, so flows on different pages do not block each other.
  if (!page || page->isBusy()) return;
  // Asked again at the tap: the calendar got its handler when the page body was built, and the
  // right may have changed since.
  if (!PermissionService::instance().state().can(QStringLiteral("attendance.mark"))) return;
  detached(runDayFlow(QPointer<EmployeeAttendancePage>(page), day));
}
