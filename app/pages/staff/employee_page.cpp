/*
 * Shows the active employees as a searchable grid of cards below three figures, and runs the
 * actions started from it. What is displayed is derived again in rebuild() from the shared app
 * state, the search text and the permissions; the actions write to the state and leave the model
 * alone. Typing, the refresh button, F5 and the midnight timer call rebuild() directly, while
 * state and permission signals pass through queueRebuild(). Clicks arrive through the delegate's
 * callbacks and keys through the event filter, and both end in the same action methods. The dialog
 * flows are detached coroutines that can outlive the page, so they hold it by QPointer.
 */
#include "pages/staff/employee_page.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/staff_messages.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"
#include "viewmodels/employee_list.h"
#include "viewmodels/staff_texts.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/breakpoints.h"
#include "widgets/dialog_route.h"
#include "widgets/employee_card.h"
#include "widgets/employee_empty_state.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

namespace {
// Reads the permission state afresh at each call, so a check inside a handler sees the rights of
// that moment and not those at construction.
bool hasPermission(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}

// Returns the value label and not the whole item, because the caller keeps it for rebuild() to
// fill; until then it reads "0".
QLabel* figure(QWidget* parent, QHBoxLayout* row, const QString& label, const QColor& colour,
               const char* name) {
  auto* item = new QWidget(parent);
  auto* column = new QVBoxLayout(item);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* caption = new QLabel(label, item);
  caption->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  auto* value = new QLabel(QStringLiteral("0"), item);
  value->setObjectName(QString::fromLatin1(name));
  value->setStyleSheet(
      QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(colour.name()));
  column->addWidget(caption);
  column->addWidget(value);
  row->addWidget(item);
  return value;
}
}  // namespace

// The build steps also create headerLayout_, delegate_, gridMargins_ and the figure labels, which
// have no initial value. rebuild() uses all of them, directly or through applyLayout(), so it has
// to come last.
EmployeePage::EmployeePage(QWidget* parent)
    : QWidget(parent),
      search_(new QLineEdit),
      grid_(new QListView),
      model_(new EmployeeListModel(this)),
      empty_(new EmployeeEmptyState(QStringLiteral("system-users"), tr("Add Employee"))),
      stack_(new QStackedWidget),
      add_(new QPushButton(tr("Add Employee"))),
      header_(new QWidget),
      content_(new QWidget),
      midnight_(new QTimer(this)) {
  setObjectName(QStringLiteral("employeePage"));
  auto* body = new QWidget;
  QVBoxLayout* column = centreContent(body);
  column->addWidget(buildHeader());
  column->addWidget(buildGrid(), 1);
  column->addLayout(buildFabLine());
  QToolButton* refresh =
      addRefreshButton(PageScaffold::wrap(this, tr("Employee Management"), body));
  connectActions(refresh);
  connectToState();
  // setTabOrder() works only between widgets of one window, so the key order is set after the
  // pieces have been put together.
  setKeyOrder();
  rebuild();
}

// content_ stops growing at 1600 px and the layout then centres it: a body 2000 px wide leaves 200
// px free on either side. applyLayout() measures content_, so the column count follows the capped
// width.
QVBoxLayout* EmployeePage::centreContent(QWidget* body) {
  auto* centre = new QHBoxLayout(body);
  centre->setContentsMargins(0, 0, 0, 0);
  content_->setMaximumWidth(1600);
  centre->addWidget(content_, 1);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

QWidget* EmployeePage::buildHeader() {
  search_->setObjectName(QStringLiteral("employeeSearch"));
  search_->setPlaceholderText(tr("Search employees by name or phone..."));
  search_->setClearButtonEnabled(true);
  search_->addAction(AppIcons::themed(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
  search_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 10px;"
      " padding: 8px; }"));
  QWidget* stats = buildFigures();
  headerLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, header_);
  headerLayout_->addWidget(search_, 1);
  headerLayout_->addWidget(stats);
  return header_;
}

QWidget* EmployeePage::buildFigures() {
  auto* stats = new QFrame;
  stats->setObjectName(QStringLiteral("staffFigures"));
  // The id selector keeps the border to this frame; an unscoped rule would pass down to the labels
  // inside it.
  stats->setStyleSheet(QStringLiteral(
      "#staffFigures { background: white; border: 1px solid #E0E0E0; border-radius: 10px; }"));
  auto* statsRow = new QHBoxLayout(stats);
  statsRow->setContentsMargins(16, 10, 16, 10);
  statsRow->setSpacing(16);
  total_ =
      figure(stats, statsRow, tr("Total Employees"), StaffTexts::kLeaveBlue, "totalEmployeesValue");
  present_ =
      figure(stats, statsRow, tr("Present Today"), StaffTexts::kPresentGreen, "presentTodayValue");
  paid_ =
      figure(stats, statsRow, tr("Salaries Paid"), StaffTexts::kPresentGreen, "salariesPaidValue");
  statsRow->addStretch(1);
  return stats;
}

QWidget* EmployeePage::buildGrid() {
  grid_->setObjectName(QStringLiteral("employeeGrid"));
  grid_->setModel(model_);
  delegate_ = new EmployeeCardDelegate(grid_);
  grid_->setItemDelegate(delegate_);
  grid_->setViewMode(QListView::IconMode);
  grid_->setFlow(QListView::LeftToRight);
  grid_->setWrapping(true);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setMovement(QListView::Static);
  grid_->setUniformItemSizes(true);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The list is watched for its keys, the viewport and the content for their resizes;
  // eventFilter() tells them apart by the watched object.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  content_->installEventFilter(this);
  connectCards();
  auto* gridHolder = new QWidget;
  gridMargins_ = new QVBoxLayout(gridHolder);
  gridMargins_->addWidget(grid_);
  // The order fixes the stack's indexes: 0 is the grid and 1 the empty state, and rebuild()
  // switches by these numbers.
  stack_->addWidget(gridHolder);
  stack_->addWidget(empty_);
  return stack_;
}

// The delegate reports only a model index, so each callback looks the employee up by row at that
// moment; a row that is no longer there is ignored.
void EmployeePage::connectCards() {
  delegate_->onOpen = [this](const QModelIndex& index) {
    if (const Employee* employee = employeeAt(index.row())) openAttendance(*employee);
  };
  delegate_->onMark = [this](const QModelIndex& index) {
    if (const Employee* employee = employeeAt(index.row())) markPresent(*employee);
  };
  delegate_->onMenu = [this](const QModelIndex& index, const QPoint& at) {
    openMenu(index.row(), at);
  };
}

QHBoxLayout* EmployeePage::buildFabLine() {
  add_->setObjectName(QStringLiteral("addEmployeeButton"));
  add_->setIcon(AppIcons::themed(QStringLiteral("list-add")));
  add_->setStyleSheet(
      QStringLiteral("QPushButton { background: #1E90FF; color: white; border-radius: 18px;"
                     " padding: 8px 18px; font-weight: 600; }"));
  auto* fabLine = new QHBoxLayout;
  fabLine->setContentsMargins(16, 8, 16, 16);
  fabLine->addStretch(1);
  // The gate covers the button only. Ctrl+N does not pass through it, so its handler checks the
  // same permission itself.
  fabLine->addWidget(new PermissionGate(QStringLiteral("employees.create"), add_));
  return fabLine;
}

QToolButton* EmployeePage::addRefreshButton(QHBoxLayout* actions) {
  auto* refresh = new QToolButton;
  refresh->setObjectName(QStringLiteral("refreshButton"));
  refresh->setIcon(AppIcons::themed(QStringLiteral("view-refresh")));
  refresh->setToolTip(tr("Refresh"));
  refresh->setAutoRaise(true);
  actions->addWidget(refresh);
  return refresh;
}

void EmployeePage::connectActions(QToolButton* refresh) {
  connect(refresh, &QToolButton::clicked, this, &EmployeePage::rebuild);
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // Limits F5 to when the focus is on this page or one of its children; pressed elsewhere in the
  // window it leaves the page alone.
  f5->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, this, &EmployeePage::rebuild);
  auto* ctrlN = new QShortcut(QKeySequence::New, this);
  ctrlN->setContext(Qt::WidgetWithChildrenShortcut);
  connect(ctrlN, &QShortcut::activated, this, [this] {
    if (hasPermission("employees.create")) addEmployee();
  });
  connect(add_, &QPushButton::clicked, this, &EmployeePage::addEmployee);
  // Typing can rebuild at once, without the queue, since a rebuild only reads the search field and
  // leaves its cursor and focus as they are.
  connect(search_, &QLineEdit::textChanged, this, &EmployeePage::rebuild);
}

void EmployeePage::connectToState() {
  AppState& app = AppState::instance();
  connect(&app.employeesVersion, &VersionCounter::changed, this, &EmployeePage::queueRebuild);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &EmployeePage::queueRebuild);
  // Single shot, because the distance to midnight differs each time: the timeout runs rebuild(),
  // which arms the timer again through scheduleMidnight().
  midnight_->setSingleShot(true);
  connect(midnight_, &QTimer::timeout, this, &EmployeePage::rebuild);
}

void EmployeePage::setKeyOrder() {
  // Giving the page the focus puts it in the search field.
  setFocusProxy(search_);
  // Keys walk the screen in reading order: the search, the cards, then "Add Employee".
  setTabOrder(search_, grid_);
  setTabOrder(grid_, add_);
}

// The pointer leads into the model's own rows and holds only until the next reset, so anything
// that runs later must copy the employee. A view without a current index gives row -1, which
// yields null.
const Employee* EmployeePage::employeeAt(int row) const {
  if (row < 0 || row >= model_->rows().size()) return nullptr;
  return &model_->rows()[row].employee;
}

void EmployeePage::queueRebuild() {
  // A write bumps the counter inside the action that made it: rebuild once it has returned.
  if (rebuildQueued_) return;
  // Set until the timer fires, so several changes made by one action end in a single rebuild.
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild and not after it, so that a change arriving during the rebuild
    // can queue the next one.
    rebuildQueued_ = false;
    rebuild();
  });
}

void EmployeePage::rebuild() {
  AppState& app = AppState::instance();
  // These figures do not depend on the search text, so the totals stay the same while the list
  // below is filtered.
  const StaffListFigures figures = app.getStaffListFigures();
  const QList<Employee> shown = EmployeeList::filter(app.getActiveEmployees(), search_->text());
  QList<EmployeeCardRow> rows;
  rows.reserve(shown.size());
  for (const Employee& employee : shown) {
    // An employee without an entry gets a default one from value(), so the card is still listed.
    const EmployeeListFigures entry = figures.byEmployee.value(employee.employeeId);
    rows.append({employee, entry.markedToday, entry.monthSummary.value(QStringLiteral("present")),
                 entry.monthSummary.value(QStringLiteral("absent"))});
  }
  // While the permissions are still loading, marking, editing and deleting are all switched off on
  // the cards, whatever the state answers for the single keys.
  const bool loading = PermissionService::instance().state().isLoading;
  // Read before the reset, which makes the view forget its current item.
  const int current = grid_->currentIndex().row();
  model_->reset(rows, {.mark = !loading && hasPermission("attendance.mark"),
                       .edit = !loading && hasPermission("employees.update"),
                       .remove = !loading && hasPermission("employees.delete")});
  if (!rows.isEmpty()) {
    // The row number is restored, not the employee. If row 7 was current and 3 rows remain, row 2
    // becomes current; with none current, -1 becomes row 0, so the keys always have a card to act
    // on.
    grid_->setCurrentIndex(model_->index(std::clamp(current, 0, int(rows.size()) - 1)));
  }
  total_->setText(QString::number(figures.today.totalEmployees));
  present_->setText(QString::number(figures.today.present));
  paid_->setText(StaffTexts::wholeAmount(figures.salaries.totalPaid));

  if (rows.isEmpty()) {
    if (!search_->text().isEmpty()) {
      empty_->setContent(tr("No Results"), tr("No employees match your search."), {});
    } else {
      // Stays empty without the right to create, so the empty state is then given nothing to run.
      std::function<void()> action;
      if (hasPermission("employees.create")) action = [this] { addEmployee(); };
      empty_->setContent(tr("No Employees Yet"),
                         tr("Add your first employee to start tracking attendance and salary."),
                         action);
    }
  }
  stack_->setCurrentIndex(rows.isEmpty() ? 1 : 0);
  applyLayout();
  scheduleMidnight();
}

void EmployeePage::scheduleMidnight() {
  // The list's "today" moves at the next local midnight of the state's clock.
  const DateTime now = AppState::instance().now().toLocal();
  const QDate tomorrow = now.date().addDays(1);
  // Both ends are converted to microseconds since the epoch before subtracting, so a day with a
  // clock change counts with its real length.
  const qint64 micros =
      DateTime::local(tomorrow.year(), tomorrow.month(), tomorrow.day()).microsecondsSinceEpoch() -
      now.microsecondsSinceEpoch();
  // The extra 50 ms let the timer fire just after midnight: at 23:59:30 the gap of 30,000,000
  // microseconds becomes 30,050 ms. The upper bound is 24 hours; on a 25-hour day the timer may
  // fire early, and the rebuild then arms it for the rest.
  midnight_->start(static_cast<int>(std::clamp<qint64>(micros / 1000 + 50, 50, 86'400'000)));
}

// Safe to repeat: it derives all sizes from the current widths and is called after each rebuild,
// on a resize of the page, and once a resize of the content or viewport has settled.
void EmployeePage::applyLayout() {
  const int width = content_->width();
  const int padding = ResponsiveSpacing::getPagePadding(this);
  const int spacing = ResponsiveSpacing::getCardSpacing(this);
  sideBySide_ = EmployeeList::headerSideBySide(width);
  headerLayout_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  headerLayout_->setSpacing(sideBySide_ ? 16 : 12);
  header_->setContentsMargins(padding - 9, padding - 9, padding - 9, padding - 9);
  columns_ = EmployeeList::gridColumns(width);
  // A cell is one card gap wider than its card, so half a gap is taken off each side margin.
  gridMargins_->setContentsMargins(padding - spacing / 2, 0, padding - spacing / 2, 0);
  // The list keeps room for its scroll bar whether it shows or not, so the width (and with it
  // the scroll bar) does not swing between two layouts.
  const int extent = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
  const int shownBar =
      grid_->verticalScrollBar()->isVisible() ? grid_->verticalScrollBar()->width() : 0;
  // Gives the same width with and without the bar. With a 15 px bar, a viewport of 985 px gives
  // 985 + 15 - 15 - 2 = 983, and once the bar hides, 1000 + 0 - 15 - 2 = 983.
  const int usable = std::max(200, grid_->viewport()->width() + shownBar - extent - 2);
  // Rounds down so that a full row still fits: 983 / 3 is 327, and three cells take 981. columns_
  // has to be at least 1 here.
  const int cell = usable / columns_;
  delegate_->setCardWidth(cell - spacing);
  grid_->setGridSize(QSize(cell, EmployeeCardDelegate::cardHeight(grid_->font()) + spacing));
  // Comes after both the card width and the grid size are set, so the items are placed with the
  // new pair and not a mix of old and new.
  grid_->doItemsLayout();
}

void EmployeePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

bool EmployeePage::eventFilter(QObject* watched, QEvent* event) {
  // The columns follow the body's width, also while the empty state hides the grid.
  if ((watched == grid_->viewport() || watched == content_) && event->type() == QEvent::Resize) {
    // Left to the event loop, because applyLayout() changes margins and cell sizes and could
    // resize these same widgets while the present resize is still being delivered.
    QTimer::singleShot(0, this, &EmployeePage::applyLayout);
  }
  // The filter sees a key before the list does; returning true keeps the list from handling it as
  // well. Without a current employee, every key goes on to the list.
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int row = grid_->currentIndex().row();
    const Employee* employee = employeeAt(row);
    if (employee && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      openAttendance(*employee);
      return true;
    }
    if (employee && key->key() == Qt::Key_M && key->modifiers() == Qt::ControlModifier) {
      // Asks the model, as built by the last rebuild, whether this row can be marked. The key is
      // swallowed either way, so a refused Ctrl+M does nothing.
      if (model_->index(row).data(EmployeeListModel::MarkEnabledRole).toBool()) {
        markPresent(*employee);
      }
      return true;
    }
    if (employee && (key->key() == Qt::Key_Menu ||
                     (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier))) {
      // visualRect() is in viewport coordinates, which is what openMenu() maps to the screen; a
      // menu opened by key appears over the middle of the card.
      openMenu(row, grid_->visualRect(model_->index(row)).center());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The labels are compared untranslated, so callers pass the English names in any interface
// language. An unknown label gives an empty string.
QString EmployeePage::figureText(const QString& label) const {
  if (label == QLatin1String("Total Employees")) return total_->text();
  if (label == QLatin1String("Present Today")) return present_->text();
  if (label == QLatin1String("Salaries Paid")) return paid_->text();
  return {};
}

void EmployeePage::openMenu(int row, const QPoint& at) {
  const Employee* found = employeeAt(row);
  if (!found) return;
  // The entries come from the model and are matched by their translated text, so its wording has
  // to equal tr() here. A row with no entries opens no menu.
  const QStringList items =
      model_->index(row).data(EmployeeListModel::MenuItemsRole).toStringList();
  if (items.isEmpty()) return;
  // Copied because the menu stays open after this method returns, and a rebuild meanwhile can
  // replace the row that found points to.
  const Employee employee = *found;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("employeeCardMenu"));
  // popup() returns at once, so nothing here could delete the menu later; it deletes itself on
  // closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (items.contains(tr("Edit"))) {
    menu->addAction(AppIcons::themed(QStringLiteral("document-edit")), tr("Edit"), this,
                    [this, employee] { editEmployee(employee); });
  }
  if (items.contains(tr("Delete"))) {
    // A deletion reads as one: red icon (a menu entry's text takes no colour of its own).
    QAction* remove = menu->addAction(
        QIcon(AppIcons::tinted(QStringLiteral("edit-delete"), QColor(0xE5, 0x39, 0x35), 32)),
        tr("Delete"), this, [this, employee] { deleteEmployee(employee); });
    remove->setObjectName(QStringLiteral("deleteEmployeeAction"));
  }
  menu->popup(grid_->viewport()->mapToGlobal(at));
}

void EmployeePage::addEmployee() {
  QPointer<EmployeePage> self(this);
  // The page is passed as a parameter and not captured: parameters are kept in the coroutine's
  // frame, whereas the lambda object is gone after this statement, long before the dialog is
  // answered.
  detached([](QPointer<EmployeePage> self) -> QCoro::Task<> {
    // Named, not a temporary of the awaited call: the compiler destroys such a closure twice.
    AddEmployeeDialog::SaveFn save = [self](const QString& name,
                                            const std::optional<QString>& phone, double salary) {
      AppState& app = AppState::instance();
      // The join day is the state's today, the clock every staff rule reads.
      app.addEmployee(Employee{.ownerUid = app.ownerUid().value_or(QString()),
                               .name = name,
                               .phone = phone,
                               .monthlySalary = salary,
                               .joinDate = app.now()});
      // The write above goes to the app state and needs no page; only the message does, so it is
      // skipped if the page has gone.
      if (self) showStaffMessage(self, isolatedName(name) + tr(" added successfully"));
    };
    const std::optional<Employee> none;
    co_await AddEmployeeDialog::open(self, none, std::move(save));
  }(self));
}

void EmployeePage::editEmployee(const Employee& employee) {
  QPointer<EmployeePage> self(this);
  // Takes the employee by value, since the caller's reference may lead into a model row that is
  // replaced while the dialog is open.
  detached([](QPointer<EmployeePage> self, Employee employee) -> QCoro::Task<> {
    AddEmployeeDialog::SaveFn save =
        [self, employee](const QString& name, const std::optional<QString>& phone, double salary) {
          Employee edited = employee.copyWith(name, phone, salary);
          // An emptied phone field removes the phone: the copy keeps the old one otherwise.
          if (!phone) edited.phone.reset();
          AppState::instance().updateEmployee(edited);
          if (self) showStaffMessage(self, isolatedName(name) + tr(" updated successfully"));
        };
    // The filled optional sets this opening apart from addEmployee(), which passes an empty one.
    const std::optional<Employee> shown = employee;
    co_await AddEmployeeDialog::open(self, shown, std::move(save));
  }(self, employee));
}

void EmployeePage::deleteEmployee(const Employee& employee) {
  QPointer<EmployeePage> self(this);
  detached([](QPointer<EmployeePage> self, Employee employee) -> QCoro::Task<> {
    AppState& app = AppState::instance();
    // Adds up what was paid over all of the employee's salary months for the question: 1200 and
    // 800 give 2000, and no months give 0.
    double paid = 0;
    for (const EmployeeSalaryMonth& month : app.getSalaryMonthsForEmployee(employee.employeeId)) {
      paid += month.paidAmount;
    }
    const bool yes = co_await confirmDialog(self, tr("Delete Employee?"),
                                            EmployeeList::deleteQuestion(employee.name, paid),
                                            tr("Cancel"), tr("Delete"));
    // The page can close while the question is open; in that case nothing is deleted, even after a
    // yes.
    if (!yes || !self) co_return;
    try {
      app.deleteEmployee(employee.employeeId);
    } catch (const std::exception& error) {
      if (self) showStaffError(self, error);
      co_return;
    }
    if (self) showStaffMessage(self, isolatedName(employee.name) + tr(" deleted"));
  }(self, employee));
}

// The employee may be a reference into a model row, as the card callbacks and the key handler pass
// it. Its name is still read after the write, which works because a state change only queues the
// rebuild.
void EmployeePage::markPresent(const Employee& employee) {
  try {
    AppState::instance().markAttendanceToday(employee.employeeId);
  } catch (const std::exception& error) {
    showStaffError(this, error);
    return;
  }
  showStaffMessage(this, isolatedName(employee.name) + tr(" marked present for today"),
                   StaffTexts::kPresentGreen);
}

void EmployeePage::openAttendance(const Employee& employee) {
  // Looks for a navigator from this page first and then falls back on the application's; with
  // neither, the call does nothing.
  Navigator* navigator = Navigator::of(this);
  if (!navigator) navigator = appNavigator();
  if (!navigator) return;
  Route* route = navigator->push(new EmployeeAttendancePage(employee));
  // Back on the list, the keys carry on from the card that was opened.
  QPointer<QListView> grid(grid_);
  // The connection ends with this page, its context object, and the QPointer covers a grid
  // destroyed before it.
  connect(route, &Route::finished, this, [grid] {
    if (grid) grid->setFocus();
  });
}
