/*
 * Paints one month of attendance as square cells and turns clicks and keys into a selected day, a
 * tap or a request for another month. setMonth() takes the grid shape and the day entries from
 * AttendanceCalendarDays and must run before there are days to show. Painting and hit testing both
 * place a day through cellRect(), so a click lands on the cell that was drawn. The month never
 * changes from inside: PageUp and PageDown only call onMonthStep, and the owner answers with
 * setMonth(). The legend reuses the lock and warning painters of the cells.
 */
#include "widgets/attendance_calendar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "viewmodels/staff_texts.h"
#include "widgets/app_icons.h"

namespace {
// The letter row and the gap under it put the first week at y = 28; heightForWidth() and
// cellRect() must add the same two values.
constexpr int kHeader = 20;
constexpr int kGap = 8;
const QColor kGrey400(0xBD, 0xBD, 0xBD);
const QColor kOrange400(0xFF, 0xA7, 0x26);

// The shape is laid out in fractions of the box, so it fits the 8 and 12 pixel marks of the cells
// as well as the 10 pixel legend swatch.
void paintLock(QPainter* painter, const QRectF& box, const QColor& colour) {
  painter->setPen(QPen(colour, 1.2));
  painter->setBrush(Qt::NoBrush);
  const QRectF body(box.left() + box.width() * 0.15, box.top() + box.height() * 0.45,
                    box.width() * 0.7, box.height() * 0.5);
  painter->drawRoundedRect(body, 1.5, 1.5);
  // drawArc counts in sixteenths of a degree, so this is the upper half of the ellipse. Its ends
  // lie at half of 0.9, which is 0.45 of the box height, exactly where the body begins.
  painter->drawArc(
      QRectF(box.left() + box.width() * 0.3, box.top(), box.width() * 0.4, box.height() * 0.9), 0,
      180 * 16);
}

void paintWarning(QPainter* painter, const QRectF& box, const QColor& colour) {
  QPainterPath triangle;
  triangle.moveTo(box.center().x(), box.top());
  triangle.lineTo(box.right(), box.bottom());
  triangle.lineTo(box.left(), box.bottom());
  triangle.closeSubpath();
  painter->setPen(QPen(colour, 1.2));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(triangle);
  painter->drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.35),
                    QPointF(box.center().x(), box.top() + box.height() * 0.7));
}
}  // namespace

AttendanceCalendar::AttendanceCalendar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("attendanceCalendar"));
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Seven columns of at least 24 pixels, which leaves 20 for the box after the inset in
  // paintEvent().
  setMinimumWidth(7 * 24);
}

// Selects today when the shown month holds it, otherwise day 1. The height is set here too,
// because a month with another number of week rows needs a new height even though the width, and
// so resizeEvent(), has not changed.
void AttendanceCalendar::setMonth(int year, int month, const QList<AttendanceRecord>& records,
                                  const QDate& today, const QDate& joinDay, bool applyDateRules) {
  year_ = year;
  month_ = month;
  grid_ = AttendanceCalendarDays::grid(year, month);
  days_ = AttendanceCalendarDays::days(year, month, records, today, joinDay, applyDateRules);
  selected_ = (today.year() == year && today.month() == month) ? today.day() : 1;
  setFixedHeight(heightForWidth(width()));
  update();
}

void AttendanceCalendar::resizeEvent(QResizeEvent* event) {
  // Setting the height causes another resize event. The comparison ends that chain, since the
  // height depends on the width alone and the second pass finds it right.
  QWidget::resizeEvent(event);
  // Square cells: the height follows the width.
  if (height() != heightForWidth(width())) setFixedHeight(heightForWidth(width()));
}

// Relies on days_ being in day order from 1. The pointer goes into days_, so it must not be kept
// across a setMonth().
const CalendarDay* AttendanceCalendar::day(int dayOfMonth) const {
  if (dayOfMonth < 1 || dayOfMonth > days_.size()) return nullptr;
  return &days_[dayOfMonth - 1];
}

// Out-of-range days are pulled to the nearest end. The inner max keeps the upper bound at 1 or
// more when the grid has no days, as std::clamp needs ordered bounds.
void AttendanceCalendar::setSelectedDay(int dayOfMonth) {
  selected_ = std::clamp(dayOfMonth, 1, std::max(1, grid_.daysInMonth));
  update();
}

// Whole pixels only: a width of 320 gives cells of 45 and leaves 5 pixels unused at the right.
int AttendanceCalendar::cellSize() const { return std::max(1, width() / 7); }

// At a width of 320, a month of five rows needs 20 + 8 + 5 * 45 = 253 pixels.
int AttendanceCalendar::heightForWidth(int width) const {
  return kHeader + kGap + grid_.rows * std::max(1, width / 7);
}

QSize AttendanceCalendar::sizeHint() const { return {320, heightForWidth(320)}; }

// The offset counts the empty cells before day 1. With an offset of 2, day 13 has index 14, so
// column 0 of row 2; at size 45 its corner is (0, 118). A day outside the month gives an empty
// rectangle.
QRect AttendanceCalendar::cellRect(int dayOfMonth) const {
  if (dayOfMonth < 1 || dayOfMonth > grid_.daysInMonth) return {};
  const int index = grid_.offset + dayOfMonth - 1;
  const int size = cellSize();
  return {(index % 7) * size, kHeader + kGap + (index / 7) * size, size, size};
}

void AttendanceCalendar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int size = cellSize();
  QFont headerFont = font();
  headerFont.setPixelSize(12);
  headerFont.setBold(true);
  painter.setFont(headerFont);
  const char* letters[] = {"M", "T", "W", "T", "F", "S", "S"};
  for (int column = 0; column < 7; ++column) {
    painter.setPen(column >= 5 ? StaffTexts::kAbsentRed : QColor::fromRgbF(0, 0, 0, 0.87f));
    painter.drawText(QRect(column * size, 0, size, kHeader), Qt::AlignCenter,
                     QString::fromLatin1(letters[column]));
  }
  // Reached from a width of 287 on; smaller cells get smaller digits and marks.
  const bool large = size > 40;
  for (const CalendarDay& entry : days_) {
    const CalendarCellLook look = AttendanceCalendarDays::look(entry);
    // The inset keeps neighbouring boxes 4 pixels apart and leaves room for the focus ring, which
    // is drawn 1 pixel outside the box.
    const QRectF box = QRectF(cellRect(entry.day)).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, look.background);
    // The status dot of the cell before leaves its brush set; without this reset the border path
    // would be filled with it.
    painter.setBrush(Qt::NoBrush);
    if (look.border.alpha() > 0) {
      painter.setPen(QPen(look.border, look.borderWidth));
      painter.drawPath(path);
    }
    if (hasFocus() && entry.day == selected_) {
      painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 1, Qt::DashLine));
      painter.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 9, 9);
    }
    QFont number = font();
    number.setPixelSize(large ? 14 : 11);
    number.setBold(look.bold);
    number.setStrikeOut(look.struckThrough);
    painter.setFont(number);
    painter.setPen(look.number);
    const int marker = large ? 12 : 8;
    // The number, 2 pixels of space and the mark are centred as one block. The mark's space counts
    // even when there is none, so numbers do not drop in cells without a mark.
    const qreal contentHeight = QFontMetricsF(number).height() + 2 + marker;
    const qreal top = box.center().y() - contentHeight / 2;
    painter.drawText(QRectF(box.left(), top, box.width(), QFontMetricsF(number).height()),
                     Qt::AlignCenter, QString::number(entry.day));
    const QRectF markerBox(box.center().x() - marker / 2.0,
                           top + QFontMetricsF(number).height() + 2, marker, marker);
    switch (look.marker) {
      case CalendarMarker::statusDot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.markerColour);
        painter.drawEllipse(markerBox.adjusted(1, 1, -1, -1));
        break;
      case CalendarMarker::lock:
        paintLock(&painter, markerBox, look.markerColour);
        break;
      case CalendarMarker::warning:
        paintWarning(&painter, markerBox, look.markerColour);
        break;
      case CalendarMarker::none:
        break;
    }
  }
}

void AttendanceCalendar::tap(int dayOfMonth) {
  const CalendarDay* entry = day(dayOfMonth);
  if (!entry || !entry->tappable() || !onDateTapped) return;
  onDateTapped(entry->date);
}

// The cell under the release decides, and it becomes the selected day even when tap() then turns
// it down.
void AttendanceCalendar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (const CalendarDay& entry : days_) {
    if (cellRect(entry.day).contains(event->position().toPoint())) {
      selected_ = entry.day;
      update();
      tap(entry.day);
      return;
    }
  }
}

// Arrows stay inside the month through the clamp: Down from day 28 of a 30-day month stops at 30,
// and Left from day 1 stays there.
void AttendanceCalendar::keyPressEvent(QKeyEvent* event) {
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Right:
      step = 1;
      break;
    case Qt::Key_Up:
      step = -7;
      break;
    case Qt::Key_Down:
      step = 7;
      break;
    case Qt::Key_PageUp:
      if (onMonthStep) onMonthStep(-1);
      return;
    case Qt::Key_PageDown:
      if (onMonthStep) onMonthStep(1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      tap(selected_);
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  setSelectedDay(selected_ + step);
}

// ---- legend

CalendarLegend::CalendarLegend(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("calendarLegend"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 8, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  const struct {
    QString label;
    QColor colour;
    int mark;  // 0 dot, 1 lock, 2 warning
  } items[] = {
      {tr("Present"), StaffTexts::kPresentGreen, 0},    {tr("Absent"), StaffTexts::kAbsentRed, 0},
      {tr("Half Day"), StaffTexts::kHalfDayOrange, 0},  {tr("Leave"), StaffTexts::kLeaveBlue, 0},
      {tr("Before Join"), QColor(0x9E, 0x9E, 0x9E), 1}, {tr("Needs Override"), kOrange400, 2}};
  int index = 0;
  for (const auto& item : items) {
    auto* cell = new QWidget(this);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The pixmap is sized in device pixels and told its ratio, so the drawing below works in 12 by
    // 12 logical units and stays sharp; at a ratio of 2 it holds 24 by 24 pixels.
    QPixmap swatch(12 * devicePixelRatioF(), 12 * devicePixelRatioF());
    swatch.setDevicePixelRatio(devicePixelRatioF());
    swatch.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is handed to the label.
      QPainter painter(&swatch);
      painter.setRenderHint(QPainter::Antialiasing);
      if (item.mark == 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.colour);
        painter.drawEllipse(QRectF(1, 1, 10, 10));
      } else if (item.mark == 1) {
        paintLock(&painter, QRectF(1, 1, 10, 10), item.colour);
      } else {
        paintWarning(&painter, QRectF(1, 1, 10, 10), item.colour);
      }
    }
    auto* icon = new QLabel(cell);
    icon->setPixmap(swatch);
    auto* label = new QLabel(item.label, cell);
    label->setObjectName(QStringLiteral("legendLabel"));
    label->setStyleSheet(QStringLiteral("font-size: 11px; color: #757575;"));
    row->addWidget(icon);
    row->addWidget(label);
    // Three entries to a row: the fourth, index 3, starts row 1.
    grid->addWidget(cell, index / 3, index % 3, Qt::AlignLeft);
    ++index;
  }
}

QStringList CalendarLegend::labels() const {
  QStringList texts;
  for (QLabel* label : findChildren<QLabel*>(QStringLiteral("legendLabel"))) texts << label->text();
  return texts;
}
