/*
 * Draws the expense rows that have no widget of their own, reserves the height of every entry in
 * the list and turns mouse releases into calls on the list. hitRect is the one source of button
 * positions: painting, clicks and tooltips all ask it, so what is drawn is also what reacts. The
 * row's texts and flags come from the model's roles, while the layout and the rights come from the
 * list. Heights include a gap below the card, which painting, hit testing and widget placement
 * each take off again, so these must change together.
 */
#include "pages/expenses/expense_row_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "core/rtl_text.h"
#include "pages/expenses/expense_rows_model.h"
#include "pages/expenses/factory_expense_list.h"
#include "widgets/app_icons.h"

namespace {
constexpr int kGap = 10;
constexpr int kButton = 30;
constexpr int kWideHeight = 64;
// Holds the buttons from 8 to 38, the name from 44, the value from 68 and the date from 88 to 108.
// The edit bar and the note are added below this, so moving a text line may mean changing this
// height.
constexpr int kCompactHeight = 114;
constexpr int kEditBar = 40;
constexpr int kNote = 24;
const QColor kBlue(0x19, 0x76, 0xD2);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kDark(0x42, 0x42, 0x42);

using Role = ExpenseRowsModel::Role;

void drawElided(QPainter* painter, const QRect& rect, const QFont& font, const QColor& color,
                Qt::Alignment align, const QString& text) {
  painter->setFont(font);
  painter->setPen(color);
  // The text is shortened to the width first, so nothing that isolatedName puts around it can be
  // lost to the ellipsis.
  painter->drawText(
      rect, align | Qt::AlignVCenter,
      isolatedName(QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width())));
}

// Shared by sizeHint and paintNote, so the strip is reserved exactly when it is drawn.
bool hasNote(const QModelIndex& index) {
  return index.data(Role::StaleLinkRole).toBool() ||
         !index.data(Role::LinkLineRole).toString().isEmpty();
}
}  // namespace

ExpenseRowDelegate::ExpenseRowDelegate(FactoryExpenseList* list)
    : QStyledItemDelegate(list), list_(list) {}

int ExpenseRowDelegate::paintedHeight(bool wide, bool note, bool editBar) {
  // The edit bar counts only on a compact card: with bar and note it is 114 + 40 + 24 = 178 high,
  // while a wide card with a note is 64 + 24 = 88 whatever editBar says.
  const int base = wide ? kWideHeight : kCompactHeight + (editBar ? kEditBar : 0);
  return base + (note ? kNote : 0);
}

QSize ExpenseRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int width = list_->listView()->viewport()->width();
  if (QWidget* widget = list_->listView()->indexWidget(index)) {
    // A widget that has not been shown yet may have neither its style nor its layout applied; both
    // are brought up to date before its height is asked for.
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) layout->activate();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // An open picker keeps 12 points below it; a row card the common gap.
    const int gap = index.data(Role::IsPickerRole).toBool() ? 12 : kGap;
    return {width, std::max(height, widget->minimumSizeHint().height()) + gap};
  }
  // canCreate stands for the edit bar here and must stay the same condition that hitRect uses for
  // Part::edit, or the bar would lack room.
  return {width, paintedHeight(list_->isWide(), hasNote(index), list_->canCreate()) + kGap};
}

void ExpenseRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  // Must match the gap that sizeHint added, 12 or 10, or the widget would cover the space below it
  // or leave too much.
  const int gap = index.data(Role::IsPickerRole).toBool() ? 12 : kGap;
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -gap));
}

QRect ExpenseRowDelegate::cardOf(const QModelIndex& index) const {
  // visualRect gives viewport coordinates, the same ones mouse and help events carry, so positions
  // can be compared without mapping.
  return list_->listView()->visualRect(index).adjusted(0, 0, 0, -kGap);
}

QRect ExpenseRowDelegate::hitRect(const QModelIndex& index, Part part) const {
  // An empty rectangle contains no point, so callers can test any part without first asking
  // whether the row has it.
  if (!index.isValid() || index.data(Role::IsPickerRole).toBool()) return {};
  const QRect card = cardOf(index);
  const bool deletable = list_->offersDelete();
  const bool stale = index.data(Role::StaleLinkRole).toBool();
  if (part == Part::row) return card;
  if (part == Part::unlink) {
    if (!stale || !list_->canCreate()) return {};
    // bottom() of a QRect is top + height - 1, hence the + 1. A wide card with a note, at top 0
    // and 88 high, has bottom 87, so the note starts at 64, right under the card's body.
    const int noteTop = card.bottom() - kNote + 1;
    return {card.right() - 78, noteTop, 70, kNote - 2};
  }
  if (list_->isWide()) {
    const int mid = card.top() + kWideHeight / 2;
    const int removeLeft = card.right() - 8 - kButton;
    // Positions run from the right edge inwards. With card.right() at 400 the bin starts at 362,
    // the link at 326 and the receipt at 290; without a bin the link moves to 362 and the receipt
    // to 326.
    const int linkLeft = deletable ? removeLeft - kButton - 6 : removeLeft;
    const int receiptLeft = linkLeft - kButton - 6;
    switch (part) {
      case Part::toggle:
        return {card.left() + 8, mid - kButton / 2, kButton, kButton};
      case Part::remove:
        return deletable ? QRect(removeLeft, mid - kButton / 2, kButton, kButton) : QRect();
      case Part::link:
        return {linkLeft, mid - kButton / 2, kButton, kButton};
      case Part::receipt:
        return {receiptLeft, mid - kButton / 2, kButton, kButton};
      // A wide card has no edit bar; it is opened through the toggle or a click on its body.
      default:
        return {};
    }
  }
  const int top = card.top() + 8;
  switch (part) {
    case Part::receipt:
      return {card.left() + 8, top, kButton, kButton};
    case Part::link:
      return {card.left() + 8 + kButton + 6, top, kButton, kButton};
    case Part::remove:
      return deletable ? QRect(card.left() + 8 + 2 * (kButton + 6), top, kButton, kButton)
                       : QRect();
    case Part::edit:
      if (!list_->canCreate()) return {};
      // The bar starts where the text block ends and uses 32 of its 40 points, leaving 8 free
      // below. A note is measured from the card's bottom, so it falls under the bar.
      return {card.left() + 10, card.top() + kCompactHeight, card.width() - 20, kEditBar - 8};
    default:
      return {};
  }
}

void ExpenseRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // Entries with a real widget are skipped, as the widget shows the row itself and a painted card
  // could show through around it.
  if (list_->listView()->indexWidget(index) || index.data(Role::IsPickerRole).toBool()) return;
  // The view uses the same painter for the next row, so the font, pen and render hint set here are
  // put back at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, Qt::white);
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawPath(path);
  if (list_->isWide()) {
    paintWide(painter, card, index);
  } else {
    paintCompact(painter, card, index);
  }
  paintButtons(painter, index);
  paintNote(painter, card, index);
  painter->restore();
}

void ExpenseRowDelegate::paintWide(QPainter* painter, const QRect& card,
                                   const QModelIndex& index) const {
  const QFont base = list_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPixelSize(12);
  const QRect toggle = hitRect(index, Part::toggle);
  AppIcons::themed(index.data(Role::ExpandedRole).toBool() ? QStringLiteral("go-up")
                                                           : QStringLiteral("go-down"))
      .paint(painter, toggle.adjusted(5, 5, -5, -5));
  const int left = toggle.right() + 10;
  const QRect receipt = hitRect(index, Part::receipt);
  const int dateWidth = 150;
  // Keeps the titles clear of the date: with the receipt button at 290 the texts end at 128 and
  // the date takes 134 to 284. The date moves with the receipt, so it also shifts when there is no
  // bin.
  const int textRight = receipt.left() - dateWidth - 12;
  drawElided(painter, QRect(left, card.top() + 10, textRight - left, 22), bold, Qt::black,
             Qt::AlignLeft, index.data(Role::TitleRole).toString());
  drawElided(painter, QRect(left, card.top() + 32, textRight - left, 20), small, kDark,
             Qt::AlignLeft, index.data(Role::ValueRole).toString());
  drawElided(painter, QRect(receipt.left() - dateWidth - 6, card.top(), dateWidth, kWideHeight),
             small, kGrey, Qt::AlignRight, index.data(Role::DateRole).toString());
}

void ExpenseRowDelegate::paintCompact(QPainter* painter, const QRect& card,
                                      const QModelIndex& index) const {
  const QFont base = list_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPixelSize(12);
  const int left = card.left() + 12;
  const int width = card.width() - 24;
  drawElided(painter, QRect(left, card.top() + 44, width, 22), bold, Qt::black, Qt::AlignLeft,
             index.data(Role::NameRole).toString());
  // The same "Value: 1500.00" as the wide row and the open card, never the typed text.
  drawElided(painter, QRect(left, card.top() + 68, width, 20), base, kDark, Qt::AlignLeft,
             index.data(Role::ValueRole).toString());
  drawElided(painter, QRect(left, card.top() + 88, width, 20), small, kGrey, Qt::AlignLeft,
             tr("Date/Time: ") + index.data(Role::DateRole).toString());
  const QRect edit = hitRect(index, Part::edit);
  // The rectangle is empty on a sheet that cannot be written, and then neither the bar nor its
  // caption is drawn.
  if (!edit.isEmpty()) {
    QPainterPath bar;
    bar.addRoundedRect(QRectF(edit), 6, 6);
    painter->fillPath(bar, QColor(0x42, 0x42, 0x42));
    // Icon and caption are placed around the bar's middle: the icon covers 34 to 18 points left of
    // it and the text starts 12 left of it, leaving a gap of 6.
    const QRect icon(edit.center().x() - 34, edit.center().y() - 8, 16, 16);
    painter->drawPixmap(icon,
                        AppIcons::tinted(QStringLiteral("accessories-text-editor"), Qt::white, 16));
    drawElided(painter, edit.adjusted(edit.width() / 2 - 12, 0, 0, 0), bold, Qt::white,
               Qt::AlignLeft, tr("Edit"));
  }
}

void ExpenseRowDelegate::paintButtons(QPainter* painter, const QModelIndex& index) const {
  AppIcons::themed(list_->isWide() ? QStringLiteral("document-print")
                                   : QStringLiteral("document-send"))
      .paint(painter, hitRect(index, Part::receipt).adjusted(5, 5, -5, -5));
  const bool linked = index.data(Role::LinkedRole).toBool();
  const QRect link = hitRect(index, Part::link).adjusted(5, 5, -5, -5);
  painter->drawPixmap(link, AppIcons::tinted(QStringLiteral("insert-link-symbolic"),
                                             linked ? kBlue : QColor(0xBD, 0xBD, 0xBD), 20));
  const QRect remove = hitRect(index, Part::remove);
  if (!remove.isEmpty()) {
    painter->drawPixmap(remove.adjusted(5, 5, -5, -5),
                        AppIcons::tinted(QStringLiteral("user-trash-symbolic"), kRed, 20));
  }
}

void ExpenseRowDelegate::paintNote(QPainter* painter, const QRect& card,
                                   const QModelIndex& index) const {
  if (!hasNote(index)) return;
  // Starts at the same height as the unlink rectangle in hitRect, so the note and its button share
  // one line.
  const QRect note(card.left() + 12, card.bottom() - kNote + 1, card.width() - 24, kNote - 4);
  QFont small = list_->listView()->font();
  small.setPixelSize(12);
  if (index.data(Role::StaleLinkRole).toBool()) {
    const QRect unlink = hitRect(index, Part::unlink);
    // The message gives up the button's width plus 8 points, and keeps the full line when there is
    // no button to draw.
    drawElided(painter, note.adjusted(0, 0, unlink.isEmpty() ? 0 : -unlink.width() - 8, 0), small,
               kRed, Qt::AlignLeft, tr("Linked purchase row no longer exists"));
    if (!unlink.isEmpty()) {
      QFont bold = small;
      bold.setWeight(QFont::DemiBold);
      drawElided(painter, unlink, bold, kRed, Qt::AlignCenter, tr("Unlink"));
    }
    // A stale link shows only the warning, even if the model also supplies a link line.
    return;
  }
  drawElided(painter, note, small, kBlue, Qt::AlignLeft, index.data(Role::LinkLineRole).toString());
}

bool ExpenseRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                     const QStyleOptionViewItem&, const QModelIndex& index) {
  // Acting on release alone keeps one click from running an action twice; the press is left to the
  // view.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  if (index.data(Role::IsPickerRole).toBool()) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // The key is read before any action, because an action may change the model and leave the index
  // out of date.
  const int seq = index.data(Role::SeqRole).toInt();
  if (hitRect(index, Part::remove).contains(at)) {
    list_->deleteRowWithUndo(seq);
  } else if (hitRect(index, Part::receipt).contains(at)) {
    list_->shareRow(seq);
  } else if (hitRect(index, Part::link).contains(at)) {
    list_->togglePurchaseLink(seq);
  } else if (hitRect(index, Part::unlink).contains(at)) {
    list_->unlinkPurchase(seq);
  } else if (hitRect(index, Part::edit).contains(at)) {
    list_->toggleRowSaved(seq);
  } else if (list_->isWide()) {
    // On a wide card a release outside the other buttons, the arrow included, folds or unfolds the
    // row. On a compact card it does nothing, but is still reported as handled.
    list_->toggleExpanded(seq);
  }
  return true;
}

bool ExpenseRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Entries with a widget fall back to the default handling, since their buttons carry tooltips of
  // their own.
  if (!event || !index.isValid() || list_->listView()->indexWidget(index)) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  QString tip;
  if (hitRect(index, Part::remove).contains(event->pos())) {
    tip = tr("Delete row");
  } else if (hitRect(index, Part::receipt).contains(event->pos())) {
    tip = tr("Generate Receipt");
  } else if (hitRect(index, Part::link).contains(event->pos())) {
    tip = index.data(Role::LinkTipRole).toString();
  } else if (hitRect(index, Part::toggle).contains(event->pos())) {
    tip = index.data(Role::ExpandedRole).toBool() ? tr("Collapse") : tr("Expand");
  }
  // Over a spot without a tip, a tooltip left from a neighbouring button is taken down instead of
  // lingering.
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}
