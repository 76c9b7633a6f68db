/*
 * Holds the ledger list's rows and draws them. LedgerListModel puts the filter and summary rows
 * first, then the cards, one empty notice or one stock table row, and remembers the open cards by
 * key. LedgerMovementDelegate sizes each row and paints the cards and the notice; the other rows
 * show widgets. Heights are counted from constants, and the paint helpers step through matching
 * distances, so the two sides must change together. A click reaches toggle, which flips the key
 * and animates the height while paint clips the audit to it.
 */
#include "pages/inventory/ledger_movement_delegate.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "core/rtl_text.h"
#include "viewmodels/ledger_card_texts.h"
#include "widgets/app_icons.h"

namespace {
constexpr int kGap = 8;         // between cards
constexpr int kHeader = 72;     // one header line
constexpr int kTilesLine = 58;  // the tiles' own line on a narrow card
// Used by paintAuditColumn to place the rows and by auditHeight to count them, so a change here
// keeps both in step.
constexpr int kAuditRow = 30;
constexpr int kSummaryCard = 150;
constexpr int kAnimationMs = 180;
const QColor kBorder(0xE0, 0xE0, 0xE0);
const QColor kGreyText(0x75, 0x75, 0x75);
const QColor kDeepOrange(0xE6, 0x4A, 0x19);

QString tileText(const QString& label, const QString& value) { return label + ": " + value; }

void drawPill(QPainter* painter, const QRect& rect, const QString& text, const QColor& color,
              const QFont& font) {
  // The corner radius is half the height, which makes the ends half circles. The fill is the
  // text's colour at 14% opacity, so a caller gives just one colour.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
  QColor fill = color;
  fill.setAlphaF(0.14f);
  painter->fillPath(path, fill);
  painter->setFont(font);
  painter->setPen(color);
  painter->drawText(rect, Qt::AlignCenter, text);
}

// The 18 leaves 9 px on each side of the centred text. Measure with the same font that drawPill is
// given, or the text will not fit its pill.
int pillWidth(const QString& text, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(text) + 18;
}

void drawTile(QPainter* painter, const QRect& rect, const QString& label, const QString& value,
              const QColor& valueColor, const QColor& background, const QColor& border,
              const QFont& small, const QFont& bold) {
  QPainterPath path;
  // A 1 px line is centred on its path, so moving the path in by half a pixel puts the border on
  // whole pixels and keeps it inside the rect.
  path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter->fillPath(path, background);
  painter->setPen(border);
  painter->drawPath(path);
  // The label takes the upper half and the value the lower. A 52 px tile leaves 44 px inside, so
  // 22 px for each; both are elided to the inner width.
  const QRect inner = rect.adjusted(10, 4, -10, -4);
  painter->setFont(small);
  painter->setPen(kGreyText);
  painter->drawText(QRect(inner.left(), inner.top(), inner.width(), inner.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(label, Qt::ElideRight, inner.width()));
  painter->setFont(bold);
  painter->setPen(valueColor);
  painter->drawText(
      QRect(inner.left(), inner.top() + inner.height() / 2, inner.width(), inner.height() / 2),
      Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(bold).elidedText(value, Qt::ElideRight, inner.width()));
}

// ---- the parts of an open or closed detail card

struct DetailFonts {
  QFont base;
  QFont bold;
  QFont small;
  QFont badge;
};

DetailFonts detailFonts(const QFont& base) {
  DetailFonts fonts{base, base, base, base};
  fonts.bold.setBold(true);
  fonts.small.setPointSizeF(base.pointSizeF() * 0.85);
  // Copied after the small font was scaled, so the badge gets the smaller size and its own bold
  // while the small font stays regular.
  fonts.badge = fonts.small;
  fonts.badge.setBold(true);
  return fonts;
}

// Where the header line's parts go: the tiles sit beside the identity when wide, on their own
// line when narrow.
struct DetailLayout {
  QRect inner;
  QRect headerLine;
  QRect identity;
  QRect tiles;
  QRect total;
};

DetailLayout detailLayout(const QRect& rect, bool wide) {
  constexpr int totalWidth = 130;
  constexpr int arrowWidth = 28;
  DetailLayout layout;
  layout.inner = rect.adjusted(16, 0, -12, 0);
  layout.headerLine = QRect(layout.inner.left(), rect.top(), layout.inner.width(), kHeader);
  const QRect& headerLine = layout.headerLine;
  // Width left once the total, the arrow and 16 px of air are taken out. With `wide` set and a
  // rect 900 px across, the header line is 872, the spare 698, the identity 698 * 7 / 12 = 407 and
  // the tiles 698 - 407 - 8 = 283.
  const int spare = headerLine.width() - totalWidth - arrowWidth - 16;
  const int identityWidth = wide ? spare * 7 / 12 : spare;
  layout.identity = QRect(headerLine.left(), headerLine.top() + 10, identityWidth, kHeader - 20);
  // On a narrow card the tiles start right under the 72 px header line and use the full inner
  // width; they are 48 px high, so 10 px of their 58 px line stay free below them.
  layout.tiles = wide ? QRect(layout.identity.right() + 8, headerLine.top() + 10,
                              spare - identityWidth - 8, kHeader - 20)
                      : QRect(layout.inner.left(), headerLine.bottom() + 1, layout.inner.width(),
                              kTilesLine - 10);
  layout.total = QRect(headerLine.right() - arrowWidth - totalWidth, headerLine.top() + 10,
                       totalWidth, kHeader - 20);
  return layout;
}

// White, a thick bar in the tone's colour on the left, a thin border elsewhere.
void paintDetailFrame(QPainter* painter, const QRect& rect, const QColor& toneColor, bool focused) {
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter->fillPath(frame, Qt::white);
  painter->setPen(QPen(focused ? QColor(0x1E, 0x90, 0xFF) : kBorder, focused ? 2 : 1));
  painter->drawPath(frame);
  // The clip makes the square 5 px bar follow the frame's rounded left corners. Restoring
  // afterwards matters, since the parts painted next must not be held to this path.
  painter->save();
  painter->setClipPath(frame);
  painter->fillRect(QRect(rect.left(), rect.top(), 5, rect.height()), toneColor);
  painter->restore();
}

// The badge, the title and the subtitle.
void paintIdentity(QPainter* painter, const QRect& identity, const LedgerRowTone& tone,
                   const QString& title, const QString& subtitle, const DetailFonts& fonts) {
  // Measured first because the title begins 8 px after the badge and is elided to the width that
  // remains.
  const int badgeWidth = pillWidth(tone.label, fonts.badge);
  drawPill(painter, QRect(identity.left(), identity.top() + 2, badgeWidth, 20), tone.label,
           tone.color, fonts.badge);
  painter->setFont(fonts.bold);
  painter->setPen(Qt::black);
  const int titleLeft = identity.left() + badgeWidth + 8;
  // Eliding comes first and isolatedName second, so the cut is made on the plain name alone.
  painter->drawText(
      QRect(titleLeft, identity.top(), identity.right() - titleLeft, 24), Qt::AlignVCenter,
      isolatedName(QFontMetrics(fonts.bold)
                       .elidedText(title, Qt::ElideRight, identity.right() - titleLeft)));
  painter->setFont(fonts.small);
  painter->setPen(kGreyText);
  painter->drawText(
      QRect(identity.left(), identity.top() + 28, identity.width(), 20), Qt::AlignVCenter,
      isolatedName(
          QFontMetrics(fonts.small).elidedText(subtitle, Qt::ElideRight, identity.width())));
}

// The two metric tiles.
void paintTiles(QPainter* painter, const QRect& tiles, const LedgerRowTone& tone,
                const LedgerCardHeader& header, const DetailFonts& fonts) {
  // Two equal tiles with 8 px between them; a width of 283 gives 137 each and leaves one pixel
  // unused at the right. The first tile wears the card's tone, the second is grey with a value
  // colour of its own.
  const int tileWidth = (tiles.width() - 8) / 2;
  drawTile(painter, QRect(tiles.left(), tiles.top(), tileWidth, tiles.height()), header.firstLabel,
           header.firstValue, tone.color, tone.backgroundColor, tone.borderColor, fonts.small,
           fonts.bold);
  drawTile(painter, QRect(tiles.left() + tileWidth + 8, tiles.top(), tileWidth, tiles.height()),
           header.secondLabel, header.secondValue, header.secondColor, QColor(0xF5, 0xF5, 0xF5),
           kBorder, fonts.small, fonts.bold);
}

// Both lines are right-aligned in the same fixed column, so the amounts of cards below one another
// end at the same x.
void paintTotal(QPainter* painter, const QRect& total, const QString& amount,
                const DetailFonts& fonts) {
  painter->setFont(fonts.small);
  painter->setPen(kGreyText);
  painter->drawText(QRect(total.left(), total.top(), total.width(), total.height() / 2),
                    Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Total"));
  painter->setFont(fonts.bold);
  painter->setPen(Qt::black);
  painter->drawText(
      QRect(total.left(), total.top() + total.height() / 2, total.width(), total.height() / 2),
      Qt::AlignRight | Qt::AlignVCenter, amount);
}

// Placed from the header line and not from the card's rect, so the arrow stays put while the card
// grows. The 20 px icon fits in the 28 px that detailLayout keeps free at the right.
void paintArrow(QPainter* painter, const QRect& headerLine, bool expanded) {
  painter->drawPixmap(QPoint(headerLine.right() - 22, headerLine.center().y() - 10),
                      AppIcons::tinted(expanded ? QStringLiteral("go-up-symbolic")
                                                : QStringLiteral("go-down-symbolic"),
                                       kGreyText, 20));
}

// One column of label/value rows from `column`'s top; gives the y under its last row.
int paintAuditColumn(QPainter* painter, const QList<PurchaseAuditItem>& items, const QRect& column,
                     const DetailFonts& fonts) {
  // Only the column's left, top and width are used; callers pass a height of 0. Three items
  // starting at y 100 give back 190, and an empty list gives back the top unchanged.
  int rowTop = column.top();
  for (qsizetype i = 0; i < items.size(); ++i) {
    const PurchaseAuditItem& item = items[i];
    const QRect line(column.left(), rowTop, column.width(), kAuditRow);
    painter->setFont(fonts.small);
    painter->setPen(kGreyText);
    if (item.alignValueEnd) {
      // The value sits at the right edge and the label ends just before it, so the value must be
      // measured first. A 50 px value makes valueWidth 58, and the label then ends 66 px before
      // the edge.
      const int valueWidth = QFontMetrics(fonts.bold).horizontalAdvance(item.value) + 8;
      painter->drawText(line.adjusted(0, 0, -valueWidth - 8, 0), Qt::AlignRight | Qt::AlignVCenter,
                        item.label);
      painter->setFont(fonts.bold);
      painter->setPen(Qt::black);
      painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, item.value);
    } else {
      // Here the label has a fixed 118 px column and the value starts at 122, which lines up the
      // values of all such rows; a long value is elided to the rest of the line.
      painter->drawText(QRect(line.left(), line.top(), 118, kAuditRow), Qt::AlignVCenter,
                        item.label);
      painter->setFont(fonts.bold);
      painter->setPen(Qt::black);
      painter->drawText(
          line.adjusted(122, 0, 0, 0), Qt::AlignVCenter,
          QFontMetrics(fonts.bold).elidedText(item.value, Qt::ElideRight, line.width() - 122));
    }
    // The dividing line goes between rows only, never under the last one.
    if (i + 1 < items.size()) {
      painter->setPen(QColor(0xEE, 0xEE, 0xEE));
      painter->drawLine(line.left(), line.bottom(), line.right(), line.bottom());
    }
    rowTop += kAuditRow;
  }
  return rowTop;
}

// Side by side when wide, one under the other when narrow; gives the y under both.
int paintAuditColumns(QPainter* painter, const LedgerAudit& audit, const QRect& inner, int y,
                      bool wide, const DetailFonts& fonts) {
  if (wide) {
    const int half = (inner.width() - 16) / 2;
    // Both calls run whichever is larger, so both columns are painted, and what follows starts
    // below the longer one.
    return std::max(paintAuditColumn(painter, audit.first, QRect(inner.left(), y, half, 0), fonts),
                    paintAuditColumn(painter, audit.second,
                                     QRect(inner.left() + half + 16, y, half, 0), fonts));
  }
  // The 6 px between the stacked columns is counted in auditHeight too.
  const int after =
      paintAuditColumn(painter, audit.first, QRect(inner.left(), y, inner.width(), 0), fonts) + 6;
  return paintAuditColumn(painter, audit.second, QRect(inner.left(), after, inner.width(), 0),
                          fonts);
}

// The expense lines from `top`, behind a thin bar; gives the y under them.
int paintExpenses(QPainter* painter, const QList<PurchaseAuditItem>& expenses, const QRect& inner,
                  int top, const DetailFonts& fonts) {
  // Each expense takes 30 px: a 26 px box with 2 px above and below. Two expenses from y 200 get
  // boxes at 202 and 232 and the function gives back 260. auditHeight repeats this 30 as a plain
  // number, so change both.
  const QRect block(inner.left(), top, inner.width(), int(expenses.size()) * 30);
  painter->fillRect(QRect(block.left(), block.top(), 4, block.height()), QColor(0xFF, 0xCC, 0xBC));
  for (qsizetype i = 0; i < expenses.size(); ++i) {
    const QRect line(block.left() + 12, block.top() + int(i) * 30 + 2, block.width() - 12, 26);
    QPainterPath box;
    box.addRoundedRect(QRectF(line), 6, 6);
    painter->fillPath(box, QColor(0xFB, 0xE9, 0xE7));
    painter->drawPixmap(
        QPoint(line.left() + 6, line.top() + 5),
        AppIcons::tinted(QStringLiteral("document-properties-symbolic"), kDeepOrange, 16));
    drawPill(painter, QRect(line.left() + 28, line.top() + 4, 64, 18), QStringLiteral("Expense"),
             kDeepOrange, fonts.small);
    painter->setFont(fonts.base);
    painter->setPen(kDeepOrange);
    // The text starts at 100 because the pill before it runs from 28 to 92.
    painter->drawText(line.adjusted(100, 0, -8, 0), Qt::AlignVCenter, expenses[i].label);
    painter->setFont(fonts.bold);
    painter->drawText(line.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                      expenses[i].value);
  }
  return top + block.height();
}

void paintCompleteTotal(QPainter* painter, const QString& completeTotal, const QRect& inner, int y,
                        const DetailFonts& fonts) {
  // Takes 36 px with its 6 px gap; auditHeight sets 40 px aside for it.
  const QRect line(inner.left(), y + 6, inner.width(), 30);
  QPainterPath box;
  box.addRoundedRect(QRectF(line), 6, 6);
  painter->fillPath(box, QColor(0xF5, 0xF5, 0xF5));
  painter->setFont(fonts.base);
  painter->setPen(Qt::black);
  painter->drawText(line.adjusted(10, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Complete Total"));
  painter->setFont(fonts.bold);
  painter->drawText(line.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, completeTotal);
}

// The open card's audit under its header line, from `top`.
void paintAudit(QPainter* painter, const LedgerAudit& audit, const QRect& inner, int top, bool wide,
                const DetailFonts& fonts) {
  painter->setPen(kBorder);
  painter->drawLine(inner.left(), top + 4, inner.right(), top + 4);
  // From here each part starts at the y the one before it gave back, and a part that is absent
  // takes no room. auditHeight tests the same conditions in the same way.
  int y = paintAuditColumns(painter, audit, inner, top + 12, wide, fonts);
  if (audit.notAddedPill) {
    const QString text = QStringLiteral("Not added to inventory");
    drawPill(painter, QRect(inner.left(), y + 6, pillWidth(text, fonts.small), 22), text,
             QColor(0xEF, 0x6C, 0x00), fonts.small);
    // The 22 px pill starts 6 px down and so ends at 28; the step of 32 leaves 4 px under it.
    y += 32;
  }
  if (!audit.expenses.isEmpty()) y = paintExpenses(painter, audit.expenses, inner, y + 8, fonts);
  if (!audit.completeTotal.isEmpty())
    paintCompleteTotal(painter, audit.completeTotal, inner, y, fonts);
}
}  // namespace

// ---- model

int LedgerListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent has no children. Without cards only the header rows count,
  // while the empty notice and the stock table are one row each.
  if (parent.isValid()) return 0;
  const int content = contentKind_ == RowKind::card ? static_cast<int>(rows_.size()) : 1;
  return kHeaderRows + content;
}

Qt::ItemFlags LedgerListModel::flags(const QModelIndex& index) const {
  // Only cards can be selected, which keeps the blue selection frame off the filter, summary and
  // notice rows.
  if (kindOf(index.row()) == RowKind::card) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

// Does no range check: every row after the first two takes the current content's kind. displayRow
// and rowMovement are the ones that check the bounds.
LedgerListModel::RowKind LedgerListModel::kindOf(int row) const {
  if (row == 0) return RowKind::filters;
  if (row == 1) return RowKind::summary;
  return contentKind_;
}

// Null for a header row, for a row out of range and while no cards are shown. The pointer leads
// into rows_, so it must not be kept past replaceContent.
const LedgerDisplayRow* LedgerListModel::displayRow(int row) const {
  if (contentKind_ != RowKind::card) return nullptr;
  const qsizetype at = row - kHeaderRows;
  return at >= 0 && at < rows_.size() ? &rows_.at(at) : nullptr;
}

// Same bounds as displayRow, but asks rows_ for the movement alone. Sizing a closed card therefore
// never needs the whole display row.
const InventoryMovement* LedgerListModel::rowMovement(int row) const {
  if (contentKind_ != RowKind::card) return nullptr;
  const qsizetype at = row - kHeaderRows;
  return at >= 0 && at < rows_.size() ? rows_.movementAt(at) : nullptr;
}

// Works out the kind from the movement alone, for cardHeight. Painting uses the ledgerCardKind
// overload that takes the row, and the two must agree, or a card would be painted at another
// kind's height.
LedgerCardKind LedgerListModel::cardKind(int row) const {
  const InventoryMovement* movement = rowMovement(row);
  return ledgerCardKind(movement ? movement->refType : QString(), movement != nullptr,
                        summaryView_);
}

void LedgerListModel::replaceContent(RowKind kind, LedgerRows rows, bool summaryView) {
  // Only the rows under the header change, so the filter card keeps its focus and typing.
  const int oldLast = rowCount() - 1;
  // Removing an empty range is not allowed, so this is skipped when only the header rows are
  // there.
  if (oldLast >= kHeaderRows) {
    // By endRemoveRows the count must have dropped to the header rows. The empty notice and the
    // stock table count as one row whatever rows_ holds, which is why the kind goes back to card
    // here as well.
    beginRemoveRows({}, kHeaderRows, oldLast);
    // No cards: the header rows alone.
    contentKind_ = RowKind::card;
    rows_ = {};
    endRemoveRows();
  }
  const int count = kind == RowKind::card ? static_cast<int>(rows.size()) : 1;
  // With no cards there is nothing to insert, and a range ending before its start would be
  // invalid; the state is stored without any signal.
  if (count == 0) {
    contentKind_ = RowKind::card;
    summaryView_ = summaryView;
    return;
  }
  // The new content is stored between begin and end, so rowCount grows by exactly the announced
  // number. The open keys are left alone, so a card whose key comes back with the new rows is
  // still open.
  beginInsertRows({}, kHeaderRows, kHeaderRows + count - 1);
  contentKind_ = kind;
  rows_ = std::move(rows);
  summaryView_ = summaryView;
  endInsertRows();
}

void LedgerListModel::showCards(LedgerRows rows, bool summaryView) {
  replaceContent(RowKind::card, std::move(rows), summaryView);
}

void LedgerListModel::showEmpty(const QString& title, const QString& line) {
  // The texts are stored before the row is inserted, because the view may ask for them as soon as
  // it learns of the row.
  emptyTitle_ = title;
  emptyLine_ = line;
  replaceContent(RowKind::empty, {}, summaryView_);
}

void LedgerListModel::showStockTable() { replaceContent(RowKind::stockTable, {}, summaryView_); }

bool LedgerListModel::toggle(const QString& key) {
  // remove tells whether the key was there: if so the card is now closed and the answer is false,
  // otherwise the key is added and the answer is true. The view is not told here; the delegate
  // signals the new height.
  if (expanded_.remove(key)) return false;
  expanded_.insert(key);
  return true;
}

// Forgets the keys without any signal, so the heights on screen follow only at the view's next
// layout.
void LedgerListModel::collapseAll() { expanded_.clear(); }

QVariant LedgerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowKind kind = kindOf(index.row());
  // Answered before anything else, since sizeHint asks it of every row, including those with no
  // card behind them.
  if (role == RowKindRole) return static_cast<int>(kind);
  if (kind == RowKind::empty) {
    if (role == EmptyTitleRole || role == Qt::DisplayRole) return emptyTitle_;
    if (role == EmptyLineRole) return emptyLine_;
    return {};
  }
  const LedgerDisplayRow* row = displayRow(index.row());
  // The filter, summary and stock table rows have no display row, so every other role is empty for
  // them.
  if (!row) return {};
  const LedgerCardKind cardKind = ledgerCardKind(*row, summaryView_);
  switch (role) {
    case CardKindRole:
      return static_cast<int>(cardKind);
    case KeyRole:
      // A row without a movement has no key and can therefore never count as expanded.
      return row->movement ? ledgerRowKey(*row->movement) : QString();
    case ExpandedRole:
      return row->movement && expanded_.contains(ledgerRowKey(*row->movement));
    case Qt::DisplayRole:
    case TitleRole:
      return cardKind == LedgerCardKind::summary ? row->itemLabel()
                                                 : ledgerCardHeader(cardKind, *row).title;
    case SubtitleRole:
      return cardKind == LedgerCardKind::summary ? row->partyName
                                                 : ledgerCardHeader(cardKind, *row).subtitle;
    case BadgeRole:
      // Relies on every kind other than summary having a movement, as paintDetail and toggle do
      // too.
      return cardKind == LedgerCardKind::summary ? QString()
                                                 : ledgerRowTone(cardKind, *row->movement).label;
    case TotalRole:
      return ledgerCardHeader(cardKind, *row).total;
    case FirstTileRole: {
      const LedgerCardHeader header = ledgerCardHeader(cardKind, *row);
      return tileText(header.firstLabel, header.firstValue);
    }
    case SecondTileRole: {
      const LedgerCardHeader header = ledgerCardHeader(cardKind, *row);
      return tileText(header.secondLabel, header.secondValue);
    }
    case SummaryKindRole:
      return summaryKindLabel(*row);
    case EntryCountRole:
      return entryCountText(row->entryCount);
    case DateRangeRole:
      return rowDateRangeText(*row);
    case PartyRole:
      return row->partyName;
    case AmountRole:
      return QString::number(row->amount, 'f', 2);
    case QuantityRole:
      return row->formattedQuantity();
    case NotAddedRole:
      return row->notAddedToInventory;
    default:
      return {};
  }
}

// ---- delegate

LedgerMovementDelegate::LedgerMovementDelegate(QListView* view, LedgerListModel* model)
    : QStyledItemDelegate(view), view_(view), model_(model) {}

int LedgerMovementDelegate::auditHeight(const LedgerDisplayRow& row, LedgerCardKind kind,
                                        bool wide) const {
  // Counted from the audit's shape alone, without laying out any text.
  const LedgerAudit audit = ledgerAudit(kind, row, wide, addToInventory_);
  // Worked through for a wide card with 4 and 3 rows, the pill, two expenses and a complete total:
  // 14 + 120 + 32 + 68 + 40 + 8 = 282. paintAudit uses 268 of that, and the rest is the margin at
  // the bottom.
  int height = 14;
  const int first = static_cast<int>(audit.first.size());
  const int second = static_cast<int>(audit.second.size());
  // Side by side the longer column counts. Stacked they add up, plus the 6 px between them: 4 and
  // 3 rows then take 216 px instead of 120.
  height += wide ? std::max(first, second) * kAuditRow : (first + second) * kAuditRow + 6;
  if (audit.notAddedPill) height += 32;
  if (!audit.expenses.isEmpty()) height += 8 + static_cast<int>(audit.expenses.size()) * 30;
  if (!audit.completeTotal.isEmpty()) height += 40;
  return height + 8;
}

int LedgerMovementDelegate::cardHeight(const QModelIndex& index, int width) const {
  // Every row is asked: the row itself is built only for an open card.
  if (model_->kindOf(index.row()) != LedgerListModel::RowKind::card) return 0;
  const LedgerCardKind kind = model_->cardKind(index.row());
  // Summary cards have one fixed height and do not open.
  if (kind == LedgerCardKind::summary) return kSummaryCard;
  const bool wide = ledgerCardIsWide(width);
  const int header = wide ? kHeader : kHeader + kTilesLine;
  // Most layouts have no card open: no key is built for each of the rows then.
  if (model_->expandedKeys().isEmpty() && animatingKey_.isEmpty()) return header;
  // Reached while a card is open or still closing. The last card to close has already left
  // expandedKeys, and only animatingKey_ keeps its height from dropping at once.
  const InventoryMovement* movement = model_->rowMovement(index.row());
  if (!movement) return header;
  const QString key = ledgerRowKey(*movement);
  double open = model_->isExpanded(key) ? 1 : 0;
  // Moves from the share open at the click towards the new state. Closing runs from 1 to 0, so at
  // progress 0.25 the share is 0.75, and a 72 px header with a 282 px audit gives 72 + 211 = 283.
  if (key == animatingKey_) open = animatingFrom_ + (open - animatingFrom_) * progress_;
  if (open <= 0) return header;
  // Cannot be null here: rowMovement has passed the same checks for this row.
  const LedgerDisplayRow* row = model_->displayRow(index.row());
  return header + static_cast<int>(auditHeight(*row, kind, wide) * open);
}

QSize LedgerMovementDelegate::sizeHint(const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  const int width = view_->viewport()->width();
  const auto kind =
      static_cast<LedgerListModel::RowKind>(index.data(LedgerListModel::RowKindRole).toInt());
  switch (kind) {
    case LedgerListModel::RowKind::filters:
    case LedgerListModel::RowKind::summary:
    case LedgerListModel::RowKind::stockTable: {
      QWidget* widget = view_->indexWidget(index);
      // Until the page has set its widget on the row, a 1 px row holds the place; headerChanged
      // makes the view ask again.
      if (!widget) return {width, 1};
      // A widget whose height depends on its width is asked for the height at the viewport's
      // width, since its plain size hint may assume another width.
      const int height =
          widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
      return {width, height + kGap};
    }
    case LedgerListModel::RowKind::empty:
      return {width, 220};
    case LedgerListModel::RowKind::card:
      // The gap is part of the row's height, and paint takes it off again, so it stays unpainted
      // below the card.
      return {width, cardHeight(index, width) + kGap};
  }
  return {width, 1};
}

// The view does not notice when a row's widget wants another height; this signal makes it ask
// sizeHint again.
void LedgerMovementDelegate::headerChanged(int row) { Q_EMIT sizeHintChanged(model_->index(row)); }

void LedgerMovementDelegate::toggle(const QModelIndex& index) {
  const LedgerDisplayRow* row = model_->displayRow(index.row());
  // Header rows have no display row and summary cards do not open; past this line the row has a
  // movement to take the key from.
  if (!row || ledgerCardKind(*row, model_->summaryView()) == LedgerCardKind::summary) return;
  const QString key = ledgerRowKey(*row->movement);
  // Must be read before model_->toggle flips the state, or the animation would start from where it
  // should end.
  animatingFrom_ = model_->isExpanded(key) ? 1 : 0;
  model_->toggle(key);
  animatingKey_ = key;
  progress_ = 0;
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(kAnimationMs);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  // The rows may be replaced while the animation runs; a persistent index then turns invalid,
  // where a plain one could point at a different card.
  const QPersistentModelIndex at(index);
  connect(animation, &QVariantAnimation::valueChanged, this, [this, at, key](const QVariant& v) {
    // One key animates at a time. A click on another card takes over animatingKey_, so the ticks
    // for the earlier card are ignored and it goes straight to its final height.
    if (animatingKey_ != key) return;
    progress_ = v.toDouble();
    if (at.isValid()) Q_EMIT sizeHintChanged(at);
  });
  connect(animation, &QVariantAnimation::finished, this, [this, at, key] {
    if (animatingKey_ != key) return;
    // With the key cleared, cardHeight uses the plain open or closed state, and the last signal
    // makes the view settle on it.
    animatingKey_.clear();
    progress_ = 1;
    if (at.isValid()) Q_EMIT sizeHintChanged(at);
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  Q_EMIT sizeHintChanged(index);
}

bool LedgerMovementDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                         const QStyleOptionViewItem&, const QModelIndex& index) {
  // A release anywhere on the card toggles it; the arrow is only a sign and has no hit area of its
  // own.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  if (model_->kindOf(index.row()) != LedgerListModel::RowKind::card) return false;
  toggle(index);
  return true;
}

void LedgerMovementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto kind = model_->kindOf(index.row());
  // Uses the viewport's width, as sizeHint does, so both reach the same wide or narrow decision.
  const QRect rect(option.rect.left(), option.rect.top(), view_->viewport()->width(),
                   option.rect.height() - kGap);
  // The view uses one painter for many rows, so whatever is changed here must be put back before
  // the next one.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool focused =
      (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
  // The filter, summary and stock table rows match neither branch: their widgets draw themselves.
  if (kind == LedgerListModel::RowKind::empty) {
    paintEmpty(painter, rect, index);
  } else if (kind == LedgerListModel::RowKind::card) {
    const LedgerDisplayRow* row = model_->displayRow(index.row());
    if (row && ledgerCardKind(*row, model_->summaryView()) == LedgerCardKind::summary) {
      paintSummary(painter, rect, *row, focused);
    } else if (row) {
      paintDetail(painter, rect, index, focused);
    }
  }
  painter->restore();
}

void LedgerMovementDelegate::paintEmpty(QPainter* painter, const QRect& rect,
                                        const QModelIndex& index) const {
  // The parts are placed by fixed offsets: the 64 px icon ends at 94, the title at 138 and the
  // second line at 164, all inside the 220 px that sizeHint gives this row.
  painter->drawPixmap(QPoint(rect.center().x() - 32, rect.top() + 30),
                      AppIcons::tinted(QStringLiteral("view-refresh-symbolic"), Qt::gray, 64));
  QFont title = view_->font();
  title.setPointSizeF(title.pointSizeF() * 1.2);
  title.setBold(true);
  painter->setFont(title);
  painter->setPen(Qt::darkGray);
  painter->drawText(QRect(rect.left(), rect.top() + 110, rect.width(), 28), Qt::AlignCenter,
                    index.data(LedgerListModel::EmptyTitleRole).toString());
  painter->setFont(view_->font());
  painter->setPen(Qt::gray);
  painter->drawText(QRect(rect.left(), rect.top() + 140, rect.width(), 24), Qt::AlignCenter,
                    index.data(LedgerListModel::EmptyLineRole).toString());
}

void LedgerMovementDelegate::paintDetail(QPainter* painter, const QRect& rect,
                                         const QModelIndex& index, bool focused) const {
  // Neither the row nor its movement is checked here: paint passes on only rows that exist and are
  // not summary cards.
  const LedgerDisplayRow& row = *model_->displayRow(index.row());
  const InventoryMovement& movement = *row.movement;
  const LedgerCardKind kind = ledgerCardKind(row, false);
  const LedgerRowTone tone = ledgerRowTone(kind, movement);
  const LedgerCardHeader header = ledgerCardHeader(kind, row);
  const bool wide = ledgerCardIsWide(rect.width());
  const bool expanded = model_->isExpanded(ledgerRowKey(movement));

  paintDetailFrame(painter, rect, tone.color, focused);
  painter->save();
  // During the animation the content is taller than the card. Without this clip it would be
  // painted over the cards below.
  painter->setClipRect(rect);
  const DetailFonts fonts = detailFonts(view_->font());
  const DetailLayout layout = detailLayout(rect, wide);
  paintIdentity(painter, layout.identity, tone, header.title, header.subtitle, fonts);
  paintTiles(painter, layout.tiles, tone, header, fonts);
  paintTotal(painter, layout.total, header.total, fonts);
  paintArrow(painter, layout.headerLine, expanded);

  // The audit section, clipped to what the (possibly animating) height shows.
  const int headerHeight = wide ? kHeader : kHeader + kTilesLine;
  // A closed card is exactly headerHeight high, so nothing of the audit is built for it. Otherwise
  // the audit is laid out at full size and the clip uncovers it bit by bit, without squeezing it.
  if (rect.height() > headerHeight + 2) {
    paintAudit(painter, ledgerAudit(kind, row, wide, addToInventory_), layout.inner,
               rect.top() + headerHeight, wide, fonts);
  }
  painter->restore();
}

void LedgerMovementDelegate::paintSummary(QPainter* painter, const QRect& rect,
                                          const LedgerDisplayRow& row, bool focused) const {
  const QColor accent = summaryAccent(row);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter->fillPath(frame, Qt::white);
  painter->setPen(QPen(focused ? QColor(0x1E, 0x90, 0xFF) : kBorder, focused ? 2 : 1));
  painter->drawPath(frame);
  const QFont base = view_->font();
  QFont semi = base;
  semi.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPointSizeF(base.pointSizeF() * 0.85);
  const QRect inner = rect.adjusted(16, 10, -16, -10);

  const QString quantity = row.formattedQuantity();
  // Measured first, because the item and party lines are elided to what the quantity pill leaves,
  // less 8 px.
  const int quantityWidth = pillWidth(quantity, semi);
  painter->setFont(semi);
  painter->setPen(Qt::black);
  painter->drawText(QRect(inner.left(), inner.top(), inner.width() - quantityWidth - 8, 22),
                    Qt::AlignVCenter,
                    isolatedName(QFontMetrics(semi).elidedText(row.itemLabel(), Qt::ElideRight,
                                                               inner.width() - quantityWidth - 8)));
  painter->setFont(small);
  painter->setPen(kGreyText);
  painter->drawText(QRect(inner.left(), inner.top() + 22, inner.width() - quantityWidth - 8, 18),
                    Qt::AlignVCenter,
                    isolatedName(QFontMetrics(small).elidedText(
                        row.partyName, Qt::ElideRight, inner.width() - quantityWidth - 8)));
  drawPill(painter, QRect(inner.right() - quantityWidth, inner.top() + 6, quantityWidth, 24),
           quantity, accent, semi);

  // Shared by the calls below: each pill moves x past itself, so the order of the calls is the
  // order on screen. A 40 px text makes a 58 px pill, and the next starts 64 px further on.
  int x = inner.left();
  const int pillsTop = inner.top() + 46;
  const auto pill = [&](const QString& text, const QColor& color) {
    const int width = pillWidth(text, small);
    drawPill(painter, QRect(x, pillsTop, width, 20), text, color, small);
    x += width + 6;
  };
  pill(summaryKindLabel(row), accent);
  pill(entryCountText(row.entryCount), QColor(0x60, 0x7D, 0x8B));
  pill(rowDateRangeText(row), QColor(0x3F, 0x51, 0xB5));
  if (row.notAddedToInventory)
    pill(QStringLiteral("Not added to inventory"), QColor(0xEF, 0x6C, 0x00));

  // The boxes take whatever height remains. Of the 150 px card 130 are inside the margins, and the
  // boxes begin 76 px down, so changing kSummaryCard changes their height alone.
  const int boxTop = pillsTop + 30;
  const int half = (inner.width() - 12) / 2;
  // Draws a bordered box with the label in its upper half and the value in its lower half. The
  // value is elided to the box less 10 px on each side.
  const auto field = [&](const QRect& box, const QString& label, const QString& value) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setPen(kBorder);
    painter->drawPath(path);
    painter->setFont(small);
    painter->setPen(kGreyText);
    painter->drawText(box.adjusted(10, 2, -10, -box.height() / 2), Qt::AlignVCenter, label);
    painter->setFont(base);
    painter->setPen(Qt::black);
    painter->drawText(
        box.adjusted(10, box.height() / 2 - 2, -10, -2), Qt::AlignVCenter,
        isolatedName(QFontMetrics(base).elidedText(value, Qt::ElideRight, box.width() - 20)));
  };
  field(QRect(inner.left(), boxTop, half, inner.bottom() - boxTop),
        QStringLiteral("Party / Customer"), row.partyName);
  field(QRect(inner.left() + half + 12, boxTop, half, inner.bottom() - boxTop),
        QStringLiteral("Amount"), QString::number(row.amount, 'f', 2));
}
