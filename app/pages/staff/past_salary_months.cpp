/*
 * Turns a list of salary months into painted cards that can be opened or paid, and builds the
 * detail dialog behind a card. The list's constructor loads the model, fixes its own height from
 * the delegate's row sizes and connects the delegate's two callbacks. The delegate asks the model
 * by role, and its painting, row sizes and click areas rest on the same layout constants, so a
 * change to one must fit the others. Mouse releases arrive through the delegate and keys through
 * the list, but both end in the same open and pay methods. Payment itself is handed to
 * payFullSalary.
 */
#include "pages/staff/past_salary_months.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/detached.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/salary_actions.h"
#include "state/app_state.h"
#include "viewmodels/salary_month_view.h"
#include "viewmodels/staff_texts.h"
#include "widgets/attendance_calendar.h"
#include "widgets/dialog_route.h"

namespace {
// Inside the card's one-pixel border.
constexpr int kPadX = 15;
constexpr int kPadY = 11;
constexpr int kTopRow = 19;
constexpr int kCountsRow = 17;
constexpr int kPayButton = 29;
constexpr int kRowGap = 6;
constexpr int kCountGap = 8;

// A dot in the colour, the count and the label, for the month's dialog.
QLabel* countItem(qint64 count, const QString& label, const QColor& colour, const char* name) {
  // The label is escaped because the text is parsed as HTML, and it is inserted last so that a
  // percent marker inside a translation cannot be taken for one of the placeholders.
  auto* item = new QLabel(QStringLiteral("<span style=\"color:%1\">●</span> %2 %3")
                              .arg(colour.name())
                              .arg(count)
                              .arg(label.toHtmlEscaped()));
  item->setObjectName(QString::fromLatin1(name));
  item->setTextFormat(Qt::RichText);
  return item;
}

QString countText(qint64 count, const QString& label) {
  return QString::number(count) + QLatin1Char(' ') + label;
}
}  // namespace

// ---- model

int SalaryMonthListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent would mean asking for the children of a month, and a month
  // has none.
  return parent.isValid() ? 0 : static_cast<int>(months_.size());
}

void SalaryMonthListModel::reset(QList<EmployeeSalaryMonth> months, bool mayPay) {
  // Both fields change between the begin and end calls because the pay right decides the button
  // text and with it the row heights. Views drop their old indexes and read everything again.
  beginResetModel();
  months_ = std::move(months);
  mayPay_ = mayPay;
  endResetModel();
}

QVariant SalaryMonthListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= months_.size()) return {};
  const EmployeeSalaryMonth& month = months_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    // The period also serves as the display text, which the view's type-ahead search looks in.
    case PeriodRole:
      return month.periodDisplay();
    case StatusRole:
      // The chip's colour, its label and the offer to pay all start from this same shown status,
      // so they cannot disagree about a month.
      return SalaryMonthView::shownPaymentStatus(month);
    case StatusLabelRole:
      return StaffTexts::paymentLabel(SalaryMonthView::shownPaymentStatus(month));
    case PresentRole:
      return countText(month.totalPresentDays, tr("Present"));
    case AbsentRole:
      return countText(month.totalAbsentDays, tr("Absent"));
    case HalfRole:
      return countText(month.totalHalfDays, tr("Half"));
    case SalaryRole:
      return StaffTexts::rupees(month.calculatedSalary);
    // An empty string means that no payment is offered. The row height, the painted button, the
    // click area and the Ctrl+P path all test this one role, so the condition must stay here and
    // not be repeated elsewhere.
    case PayButtonRole:
      return mayPay_ && SalaryMonthView::shownPaymentStatus(month) == QLatin1String("pending")
                 ? tr("Pending Payment")
                 : QString();
    default:
      return {};
  }
}

// ---- delegate

SalaryMonthCardDelegate::SalaryMonthCardDelegate(QListView* view)
    : QStyledItemDelegate(view), view_(view) {}

// Without a button the rows take 19 + 6 + 17 = 42 and the card 42 + 22 = 64 pixels. With one, 6 +
// 29 more are added, which makes 99.
int SalaryMonthCardDelegate::cardHeight(bool payOffered) {
  const int rows = kTopRow + kRowGap + kCountsRow + (payOffered ? kRowGap + kPayButton : 0);
  return rows + 2 * kPadY;
}

QSize SalaryMonthCardDelegate::sizeHint(const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
  const bool pay = !index.data(SalaryMonthListModel::PayButtonRole).toString().isEmpty();
  // The gap belongs to the row and not to the card, so a row is 72 pixels high without the button
  // and 107 with it. partRect takes the same gap off again.
  return {view_->viewport()->width(), cardHeight(pay) + kGap};
}

// The pay button is measured up from the card's bottom edge. In a row of 107 pixels starting at 0
// the card ends at pixel 98, so the button starts at 98 - 11 - 29 + 1 = 59, just where the two
// text rows and their gaps end. The + 1 is needed because QRect::bottom() is the last pixel inside
// the rectangle.
QRect SalaryMonthCardDelegate::partRect(const QRect& row, Part part) {
  const QRect card(row.left(), row.top(), row.width(), row.height() - kGap);
  if (part == Part::card) return card;
  return {card.left() + kPadX, card.bottom() - kPadY - kPayButton + 1, card.width() - 2 * kPadX,
          kPayButton};
}

QRect SalaryMonthCardDelegate::hitRect(const QModelIndex& index, Part part) const {
  // Without this test a card that offers no payment would still have a button area, lying over its
  // text rows, and a click there would count as a press on it.
  if (part == Part::pay && index.data(SalaryMonthListModel::PayButtonRole).toString().isEmpty()) {
    return {};
  }
  return partRect(view_->visualRect(index), part);
}

void SalaryMonthCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // The view uses one painter for many rows, so the pen, font and render hint set here must be
  // undone before returning.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = partRect(option.rect, Part::card);
  const bool focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
  QPainterPath outline;
  // A pen is centred on its path. Moving the path in by half the pen width, 0.5 for one pixel and
  // 1 for two, keeps the whole border inside the card.
  const qreal inset = focused ? 1 : 0.5;
  outline.addRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset), 10, 10);
  // The card paints its own white ground because the list's viewport is not filled.
  painter->fillPath(outline, Qt::white);
  painter->setPen(
      QPen(focused ? StaffTexts::kAccentBlue : QColor(0xE0, 0xE0, 0xE0), focused ? 2 : 1));
  painter->drawPath(outline);

  const QRect content = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  const QColor text = option.palette.color(QPalette::WindowText);
  QFont bold = option.font;
  bold.setBold(true);

  // Month and year, and the status chip.
  const QRect top(content.left(), content.top(), content.width(), kTopRow);
  QFont chipFont = option.font;
  chipFont.setPixelSize(11);
  const QString status = index.data(SalaryMonthListModel::StatusLabelRole).toString();
  // The chip grows with its translated label, with 11 pixels of room on each side. It is placed
  // from the right edge, and the period gets what is left.
  const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(status) + 22;
  const QRect chip(top.right() - chipWidth + 1, top.top(), chipWidth, kTopRow);
  QPainterPath chipPath;
  chipPath.addRoundedRect(QRectF(chip), 9, 9);
  painter->fillPath(
      chipPath, StaffTexts::paymentColour(index.data(SalaryMonthListModel::StatusRole).toString()));
  painter->setFont(chipFont);
  painter->setPen(Qt::white);
  painter->drawText(chip, Qt::AlignCenter, status);
  painter->setFont(bold);
  painter->setPen(text);
  // The period ends 6 pixels before the chip. The bold font must already be set on the painter
  // here, since the text is shortened with the painter's own metrics.
  const QRect period(top.left(), top.top(), chip.left() - top.left() - 6, kTopRow);
  painter->drawText(
      period, Qt::AlignLeft | Qt::AlignVCenter,
      painter->fontMetrics().elidedText(index.data(SalaryMonthListModel::PeriodRole).toString(),
                                        Qt::ElideRight, period.width()));

  // The counts, each after a dot in its colour, and the salary at the right.
  const QRect counts(content.left(), top.bottom() + 1 + kRowGap, content.width(), kCountsRow);
  painter->setFont(bold);
  const QString salary = index.data(SalaryMonthListModel::SalaryRole).toString();
  painter->drawText(counts, Qt::AlignRight | Qt::AlignVCenter, salary);
  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  const QString dot = QStringLiteral("●");
  const QString space = QStringLiteral(" ");
  // Each item starts where the one before ended: x grows by the width of the dot, then by the
  // space and label, then by 8. The widths are measured with the same plain font that draws them,
  // so a font change has to reach both.
  int x = counts.left();
  const struct {
    int role;
    QColor colour;
  } items[] = {{SalaryMonthListModel::PresentRole, StaffTexts::kPresentGreen},
               {SalaryMonthListModel::AbsentRole, StaffTexts::kAbsentRed},
               {SalaryMonthListModel::HalfRole, StaffTexts::kHalfDayOrange}};
  for (const auto& item : items) {
    const QString label = index.data(item.role).toString();
    painter->setPen(item.colour);
    painter->drawText(QRect(x, counts.top(), counts.width(), kCountsRow),
                      Qt::AlignLeft | Qt::AlignVCenter, dot);
    x += metrics.horizontalAdvance(dot);
    painter->setPen(text);
    painter->drawText(QRect(x, counts.top(), counts.width(), kCountsRow),
                      Qt::AlignLeft | Qt::AlignVCenter, space + label);
    x += metrics.horizontalAdvance(space + label) + kCountGap;
  }

  const QString payText = index.data(SalaryMonthListModel::PayButtonRole).toString();
  if (!payText.isEmpty()) {
    const QRect button = partRect(option.rect, Part::pay);
    QPainterPath buttonPath;
    buttonPath.addRoundedRect(QRectF(button), 8, 8);
    painter->fillPath(buttonPath, StaffTexts::kHalfDayOrange);
    painter->setPen(Qt::white);
    painter->drawText(button, Qt::AlignCenter, payText);
  }
  painter->restore();
}

bool SalaryMonthCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                          const QStyleOptionViewItem&, const QModelIndex& index) {
  // Acting on the release means one click gives one call. Other events return false and are left
  // to the view's normal handling, such as selecting the row.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QPoint at = mouse->position().toPoint();
  if (!hitRect(index, Part::card).contains(at)) return false;  // the gap below a card
  // The button lies inside the card, so it is tested before the click is treated as opening the
  // month. For a card without a button the area is empty, contains() is false and the click opens
  // the month.
  if (hitRect(index, Part::pay).contains(at)) {
    if (onPay) onPay(index);
  } else if (onOpen) {
    onOpen(index);
  }
  return true;
}

// ---- list

PastSalaryMonthsList::PastSalaryMonthsList(EmployeeAttendancePage* page,
                                           const QList<EmployeeSalaryMonth>& months, bool mayPay)
    : page_(page),
      model_(new SalaryMonthListModel(this)),
      delegate_(new SalaryMonthCardDelegate(this)) {
  setObjectName(QStringLiteral("pastSalaryMonths"));
  setModel(model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows differ in height, 72 or 107 pixels, so the view must not apply the first row's size to
  // the rest.
  setUniformItemSizes(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The page's ground shows between the cards.
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::PointingHandCursor);
  model_->reset(months, mayPay);
  // The list is made exactly as tall as its rows, less the gap under the last card. One card with
  // a button and one without give 107 + 72 - 8 = 171. With no rows the sum would be -8, which the
  // max turns into 0. The months must be in the model before this loop runs.
  int height = 0;
  for (int row = 0; row < model_->rowCount(); ++row) {
    height += delegate_->sizeHint(QStyleOptionViewItem(), model_->index(row)).height();
  }
  setFixedHeight(std::max(0, height - SalaryMonthCardDelegate::kGap));
  delegate_->onOpen = [this](const QModelIndex& index) { open(index); };
  delegate_->onPay = [this](const QModelIndex& index) { pay(index); };
}

void PastSalaryMonthsList::open(const QModelIndex& index) {
  // The index is invalid when Enter is pressed while no card is current.
  if (index.isValid()) showSalaryMonthDialog(page_, model_->months().at(index.row()));
}

void PastSalaryMonthsList::pay(const QModelIndex& index) {
  // This also covers an invalid index, whose data is empty, so the row lookup below is not reached
  // without a real row.
  if (index.data(SalaryMonthListModel::PayButtonRole).toString().isEmpty()) return;
  const EmployeeSalaryMonth& month = model_->months().at(index.row());
  // Year and month are passed by value, so the payment does not depend on the model's entry
  // staying in place while it runs.
  payFullSalary(page_, static_cast<int>(month.year), static_cast<int>(month.month));
}

void PastSalaryMonthsList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    open(currentIndex());
    return;
  }
  // The modifiers must be Ctrl alone; Ctrl+Shift+P goes on to the base class.
  if (event->key() == Qt::Key_P && event->modifiers() == Qt::ControlModifier) {
    pay(currentIndex());
    return;
  }
  QListView::keyPressEvent(event);
}

void PastSalaryMonthsList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  // The list never scrolls itself: the page's scroll area brings the current card into view.
  if (!current.isValid()) return;
  // The search goes up through the parents to the nearest scroll area that has content. If there
  // is none, nothing is scrolled.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(up);
    if (!area || !area->widget()) continue;
    const QRect card = visualRect(current);
    // visualRect is in viewport coordinates while ensureVisible expects those of the scrolled
    // widget, hence the mapping. Half the card's size is passed as the margin round its centre, so
    // the whole card is brought in and not just its middle.
    const QPoint centre = viewport()->mapTo(area->widget(), card.center());
    area->ensureVisible(centre.x(), centre.y(), card.width() / 2, card.height() / 2);
    return;
  }
}

QWidget* buildPastSalaryMonths(EmployeeAttendancePage* page,
                               const QList<EmployeeSalaryMonth>& months, bool mayPay) {
  // Both kinds of widget come back without a parent, so the caller has to place the result in a
  // layout or take ownership of it.
  if (months.isEmpty()) {
    auto* none = new QLabel(QObject::tr("No closed salary months yet"));
    none->setObjectName(QStringLiteral("noPastMonths"));
    none->setStyleSheet(QStringLiteral("color: #757575; padding: 12px;"));
    none->setAlignment(Qt::AlignCenter);
    return none;
  }
  return new PastSalaryMonthsList(page, months, mayPay);
}

void showSalaryMonthDialog(EmployeeAttendancePage* page, const EmployeeSalaryMonth& month) {
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("salaryMonthDialog"));
  QVBoxLayout* layout = DialogCard::build(dialog, month.periodDisplay(), 380);
  // The widgets below are parented to the card that holds the layout, not to the outer dialog
  // widget.
  QWidget* frame = layout->parentWidget();
  auto* counts = new QHBoxLayout;
  const struct {
    qint64 count;
    QString label;
    QColor colour;
  } items[] = {{month.totalPresentDays, QObject::tr("Present"), StaffTexts::kPresentGreen},
               {month.totalAbsentDays, QObject::tr("Absent"), StaffTexts::kAbsentRed},
               {month.totalHalfDays, QObject::tr("Half Day"), StaffTexts::kHalfDayOrange},
               {month.totalLeaveDays, QObject::tr("Leave"), StaffTexts::kLeaveBlue}};
  for (const auto& item : items) {
    QLabel* label = countItem(item.count, item.label, item.colour, "monthDialogCount");
    label->setParent(frame);
    counts->addWidget(label, 1, Qt::AlignCenter);
  }
  layout->addLayout(counts);
  auto* total =
      new QLabel(QObject::tr("Total Salary: ") + StaffTexts::rupees(month.calculatedSalary), frame);
  total->setObjectName(QStringLiteral("monthDialogTotal"));
  total->setStyleSheet(QStringLiteral("font-weight: bold;"));
  layout->addWidget(total);
  auto* calendar = new AttendanceCalendar(frame);
  calendar->setFixedWidth(320);
  calendar->setFocusPolicy(Qt::NoFocus);
  const Employee& employee = page->employee();
  // The counts above come from the salary month passed in, while the calendar reads the attendance
  // held by the state at the moment of opening.
  calendar->setMonth(
      static_cast<int>(month.year), static_cast<int>(month.month),
      AppState::instance().getAttendanceForMonth(employee.employeeId, static_cast<int>(month.year),
                                                 static_cast<int>(month.month)),
      page->today(), employee.joinDate.toLocal().date(), false);
  layout->addWidget(calendar, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton(QObject::tr("Close"), frame);
  close->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { closeDialogRoute(dialog); });
  // The dialog is not shown yet, so the focus request waits for the event loop. With the button as
  // context, the call is dropped if the button is destroyed first.
  QTimer::singleShot(0, close, [close] { close->setFocus(); });
  // The lambda captures nothing and takes its values as parameters, because a coroutine keeps its
  // parameters while the lambda object itself is gone after this statement.
  detached([](QPointer<EmployeeAttendancePage> page, QWidget* dialog) -> QCoro::Task<> {
    co_await showDialogRoute(page, dialog);
  }(QPointer<EmployeeAttendancePage>(page), dialog));
}
