/*
 * Supplies, draws and hit-tests the cards of the staff list. EmployeeListModel turns each row and
 * the shared rights into ready texts and flags, and EmployeeCardDelegate reads them through roles,
 * both to paint a card and to decide what a click means. The geometry comes from partRect and
 * nameRectIn, which painting and hit testing share, so a change there moves the drawing and the
 * click area together. Clicks leave through the onMenu, onMark and onOpen callbacks, and an unset
 * callback is skipped.
 */
#include "widgets/employee_card.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/rtl_text.h"
#include "viewmodels/staff_texts.h"
#include "widgets/app_icons.h"
#include "widgets/urdu_face_line.h"

namespace {
// Height in pixels of the strip along a card's bottom edge.
constexpr int kStrip = 36;
// The name's line as the English face needs it, and where it starts: right of the initials.
constexpr int kNameLine = 22;
constexpr int kNameLeft = 77;

QColor tint(QColor colour, double alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

void drawChip(QPainter* painter, const QRect& rect, const QColor& colour, const QString& text) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), 10, 10);
  painter->fillPath(path, tint(colour, 0.12));
  painter->setPen(colour);
  painter->drawText(rect, Qt::AlignCenter, text);
}
}  // namespace

// ---- model

int EmployeeListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a card, and a card has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Rows and rights change inside one model reset, so views drop their old indexes and read both
// afresh. The rights hold for every row alike.
void EmployeeListModel::reset(QList<EmployeeCardRow> rows, Rights rights) {
  beginResetModel();
  rows_ = std::move(rows);
  rights_ = rights;
  endResetModel();
}

QVariant EmployeeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const EmployeeCardRow& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return row.employee.name;
    case InitialsRole:
      return row.employee.initials();
    case PhoneLineRole:
      return row.employee.phone && !row.employee.phone->isEmpty() ? *row.employee.phone
                                                                  : tr("No phone");
    case SalaryLineRole:
      return tr("Salary: ") + StaffTexts::wholeAmount(row.employee.monthlySalary);
    case PresentChipRole:
      return QString::number(row.presentCount) + QStringLiteral(" P");
    case AbsentChipRole:
      return QString::number(row.absentCount) + QStringLiteral(" A");
    case MarkedRole:
      return row.markedToday;
    case MarkEnabledRole:
      // False both for an employee already marked today and for a user without the right;
      // MarkedRole tells the two apart.
      return !row.markedToday && rights_.mark;
    case MenuItemsRole: {
      QStringList items;
      if (rights_.edit) items << tr("Edit");
      if (rights_.remove) items << tr("Delete");
      return items;
    }
    case EmployeeIdRole:
      return row.employee.employeeId;
    default:
      return {};
  }
}

// ---- delegate

EmployeeCardDelegate::EmployeeCardDelegate(QListView* view)
    : QStyledItemDelegate(view), view_(view) {}

QFont EmployeeCardDelegate::nameFont(const QFont& base) {
  QFont font = base;
  font.setBold(true);
  font.setPixelSize(16);
  return font;
}

// Only the height of the name's line depends on the font, so an empty rect is enough to measure
// it. A line of 30 pixels gives 154 + 30 - 22 = 162, and one of 22 or less leaves the card at 154.
int EmployeeCardDelegate::cardHeight(const QFont& base) {
  return kCardHeight + nameRectIn({}, base).height() - kNameLine;
}

// On a 300-pixel card starting at 0, right() is 299, so the name gets 299 - 44 - 77 = 178 pixels
// and ends before the menu button, which starts at 259. On a very narrow card the width stops at 0
// instead of turning negative.
QRect EmployeeCardDelegate::nameRectIn(const QRect& card, const QFont& base) {
  const int left = card.left() + kNameLeft;
  return {left, card.top() + 12, std::max(0, card.right() - 44 - left),
          std::max(kNameLine, lineHeightWithUrdu(nameFont(base)))};
}

QRect EmployeeCardDelegate::nameRect(const QModelIndex& index) const {
  return nameRectIn(view_->visualRect(index), view_->font());
}

// The width is the one last given to setCardWidth, not the option's. The height follows
// option.font, the font paint lays the card out with; another font here would leave the lines and
// the strip out of step.
QSize EmployeeCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {cardWidth_, cardHeight(option.font)};
}

QRect EmployeeCardDelegate::partRect(const QRect& card, Part part) {
  switch (part) {
    case Part::card:
      return card;
    case Part::menu:
      return {card.right() - 40, card.top() + 8, 32, 32};
    // Measured from the bottom edge, so the strip moves down by itself when a taller name line
    // makes the card taller. A card 154 high starting at 0 has bottom() 153, which puts the strip
    // at 153 - 36 - 8 = 109.
    case Part::mark:
      return {card.left() + 12, card.bottom() - kStrip - 8, card.width() - 24, kStrip};
  }
  return {};
}

QRect EmployeeCardDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect card = view_->visualRect(index);
  // The empty rect contains no point and is not valid, so callers need no check of the rights of
  // their own.
  if (part == Part::menu && index.data(EmployeeListModel::MenuItemsRole).toStringList().isEmpty())
    return {};
  if (part == Part::mark && !index.data(EmployeeListModel::MarkEnabledRole).toBool()) return {};
  return partRect(card, part);
}

void EmployeeCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect;
  QPainterPath outline;
  // The half-pixel inset centres the one-pixel border on whole pixels, which keeps its straight
  // edges sharp under antialiasing.
  outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter->fillPath(outline, Qt::white);
  const bool current = option.state & QStyle::State_HasFocus;
  painter->setPen(
      QPen(current ? StaffTexts::kAccentBlue : QColor(0xE0, 0xE0, 0xE0), current ? 2 : 1));
  painter->drawPath(outline);

  // Initials circle, name, phone and salary, chips.
  const QRect circle(card.left() + 16, card.top() + 14, 48, 48);
  painter->setPen(Qt::NoPen);
  painter->setBrush(tint(StaffTexts::kAccentBlue, 0.1));
  painter->drawEllipse(circle);
  // The name below is drawn and cut with this font too, so no other font may be set before it.
  painter->setFont(nameFont(option.font));
  painter->setPen(StaffTexts::kAccentBlue);
  painter->drawText(circle, Qt::AlignCenter,
                    index.data(EmployeeListModel::InitialsRole).toString());

  const QRect name = nameRectIn(card, option.font);
  const int left = name.left();
  const int textWidth = name.width();
  // The lines under the name move down by what the name's face needs more.
  const int below = name.height() - kNameLine;
  painter->setPen(QColor(0x21, 0x21, 0x21));
  painter->drawText(
      name, Qt::AlignVCenter,
      isolatedName(painter->fontMetrics().elidedText(
          index.data(EmployeeListModel::NameRole).toString(), Qt::ElideRight, textWidth)));
  QFont small = option.font;
  small.setPixelSize(12);
  painter->setFont(small);
  painter->setPen(QColor(0x75, 0x75, 0x75));
  const QString details = index.data(EmployeeListModel::PhoneLineRole).toString() +
                          QStringLiteral("  ·  ") +
                          index.data(EmployeeListModel::SalaryLineRole).toString();
  painter->drawText(QRect(left, card.top() + 36 + below, textWidth, 18), Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(details, Qt::ElideRight, textWidth));
  drawChip(painter, QRect(left, card.top() + 60 + below, 56, 20), StaffTexts::kPresentGreen,
           QStringLiteral("✓ ") + index.data(EmployeeListModel::PresentChipRole).toString());
  drawChip(painter, QRect(left + 64, card.top() + 60 + below, 56, 20), StaffTexts::kAbsentRed,
           QStringLiteral("✕ ") + index.data(EmployeeListModel::AbsentChipRole).toString());

  // The same test as in hitRect, so the button is drawn just when it can be clicked.
  if (!index.data(EmployeeListModel::MenuItemsRole).toStringList().isEmpty()) {
    AppIcons::themed(QStringLiteral("view-more-symbolic"))
        .paint(painter, partRect(card, Part::menu).adjusted(6, 6, -6, -6));
  }

  // Divider and the strip.
  const QRect strip = partRect(card, Part::mark);
  painter->setPen(QColor(0xEE, 0xEE, 0xEE));
  painter->drawLine(card.left() + 12, strip.top() - 8, card.right() - 12, strip.top() - 8);
  QPainterPath stripPath;
  stripPath.addRoundedRect(QRectF(strip), 8, 8);
  QFont stripFont = option.font;
  stripFont.setPixelSize(13);
  stripFont.setBold(true);
  painter->setFont(stripFont);
  if (index.data(EmployeeListModel::MarkedRole).toBool()) {
    painter->fillPath(stripPath, tint(StaffTexts::kPresentGreen, 0.1));
    painter->setPen(StaffTexts::kPresentGreen);
    painter->drawText(strip, Qt::AlignCenter, QStringLiteral("✓ ") + tr("Marked"));
  } else {
    const bool enabled = index.data(EmployeeListModel::MarkEnabledRole).toBool();
    painter->fillPath(stripPath, enabled ? StaffTexts::kPresentGreen : QColor(0xE0, 0xE0, 0xE0));
    painter->setPen(enabled ? Qt::white : QColor(0x9E, 0x9E, 0x9E));
    painter->drawText(strip, Qt::AlignCenter, QStringLiteral("✓ ") + tr("Mark Present"));
  }
  painter->restore();
}

bool EmployeeCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                       const QStyleOptionViewItem&, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QPoint at = mouse->position().toPoint();
  // Without menu items hitRect is empty here, so a click in that corner falls through and opens
  // the card.
  if (hitRect(index, Part::menu).contains(at)) {
    if (onMenu) onMenu(index, hitRect(index, Part::menu).bottomLeft());
    return true;
  }
  // partRect ignores whether marking is allowed. With hitRect in its place, a tap on a disabled
  // strip would go on to onOpen.
  if (partRect(view_->visualRect(index), Part::mark).contains(at)) {
    // A disabled or "Marked" strip takes the tap and does nothing.
    if (hitRect(index, Part::mark).isValid() && onMark) onMark(index);
    return true;
  }
  if (onOpen) onOpen(index);
  return true;
}
