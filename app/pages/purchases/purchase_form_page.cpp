/*
 * Edits one purchase: its rows and the party's payments share one list, where closed entries are
 * painted by the delegate and open ones carry live widgets. The page owns both lists; refreshList
 * merges them by date into the model and places the widgets again. Rows are written through
 * autoSave, which stores the whole purchase, while stock and expense lines move in separate calls
 * that are reversed by hand when a later step fails. Changes made elsewhere come in through the
 * purchase counter, or are noticed by reloadIfStale before a write.
 */
#include "pages/purchases/purchase_form_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "core/config.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/rtl_text.h"
#include "pages/purchases/purchase_messages.h"
#include "pages/purchases/purchase_receipt_flow.h"
#include "pages/purchases/purchase_row_card.h"
#include "pages/sales/payment_row_ui.h"
#include "utils/whole_figure_font.h"
#include "viewmodels/date_picker_range.h"
#include "viewmodels/purchase_save_planner.h"
#include "viewmodels/sale_item_choices.h"
#include "viewmodels/sale_row.h"
#include "widgets/app_icons.h"
#include "widgets/bank_picker.h"
#include "widgets/breakpoints.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/dialog_route.h"
#include "widgets/memory_text_field.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

namespace Planner = PurchaseSavePlanner;

namespace {
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kBlue(0x19, 0x76, 0xD2);
// The time of a row not saved yet, as on the expense sheet.
const QColor kDraftOrange(0xE6, 0x4A, 0x19);
constexpr int kRowHeight = 64;
constexpr int kNarrowRowHeight = 70;
constexpr int kPaymentHeight = 60;
// Empty space below a card. It is counted in the item's height, so painting, widget geometry and
// hit testing must take it off again.
constexpr int kGap = 10;

// A scope that marks the page's own writes, so their counter raises do not reload the page.
class OwnWrite {
 public:
  explicit OwnWrite(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  // Puts the earlier value back rather than false, so an inner scope does not end an outer one's
  // mark. As a destructor it also runs when the write throws.
  ~OwnWrite() { flag_ = previous_; }

 private:
  bool& flag_;
  bool previous_;
};
}  // namespace

// ---- model

PurchaseFormEntriesModel::PurchaseFormEntriesModel(PurchaseFormPage* page)
    : QAbstractListModel(page), page_(page) {}

int PurchaseFormEntriesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// The entries hold positions in the page's rows_ and payments_, not copies. After either list
// gains, loses or reorders elements this must be called before data() is used again, or a position
// points at the wrong element or past the end.
void PurchaseFormEntriesModel::reset(QList<SaleListEntryRef> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

QVariant PurchaseFormEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const SaleListEntryRef& entry = entries_[index.row()];
  // Answered before the two kinds part, because callers use this role to learn which of the other
  // roles apply.
  if (role == IsPaymentRole) return entry.isPayment;
  if (entry.isPayment) {
    const PurchasePaymentRowUI& row = *page_->payments_[entry.index];
    switch (role) {
      case Qt::DisplayRole:
      case TitleRole:
        return tr("Payment #%1").arg(row.receiptNo);
      case SubtitleRole:
        return formatDateTime(row.date);
      case TotalRole:
        return fixedText(row.amount(), 2);
      case MethodRole:
        return row.label();
      case SavedRole:
        return row.saved;
      case ReviewChipRole:
        return page_->paymentChip(row);
      default:
        return {};
    }
  }
  const PurchaseRowUI& row = page_->rows_[entry.index];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      // A blank draft is named by its place, as its open card and the expense sheet do, so it
      // does not read as a saved "New Item".
      if (!row.isSaved && row.productText.trimmed().isEmpty()) {
        // The number is the place in rows_, not in the merged list: position 0 reads "Row 1" even
        // with payments above it.
        return tr("Row %1").arg(entry.index + 1);
      }
      return rowProductTitle(row);
    case SubtitleRole:
      return formatDateTime(row.dateTime);
    case CategoryRole:
      return row.category;
    case QtyRole:
      return collapsedQtyText(row);
    case RateRole:
      return collapsedRateText(row);
    case PayRole:
      return collapsedPayText(row);
    case SaleRole:
      return collapsedSaleText(row);
    case TotalRole:
      return fixedText(row.total(), 2);
    case SavedRole:
      return row.isSaved;
    case ExpandedRole:
      return row.isExpanded;
    case LineIdRole:
      return row.lineId;
    default:
      return {};
  }
}

// ---- delegate

PurchaseFormDelegate::PurchaseFormDelegate(PurchaseFormPage* page)
    : QStyledItemDelegate(page), page_(page) {}

bool PurchaseFormDelegate::wide() const { return page_->isWide(); }

// An open entry is as tall as its widget, a closed one has a fixed height, and both add the gap. A
// closed row takes 64 + 10 = 74 pixels on a wide page and 80 on a narrow one; a saved payment
// takes 70.
QSize PurchaseFormDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int width = page_->listView()->viewport()->width();
  if (QWidget* widget = page_->listView()->indexWidget(index)) {
    widget->ensurePolished();
    // Without this the hint could still be the one from before the widget's contents last changed.
    if (QLayout* layout = widget->layout()) layout->activate();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return {width, std::max(height, widget->minimumSizeHint().height()) + kGap};
  }
  if (index.data(PurchaseFormEntriesModel::IsPaymentRole).toBool()) {
    return {width, kPaymentHeight + kGap};
  }
  return {width, (wide() ? kRowHeight : kNarrowRowHeight) + kGap};
}

void PurchaseFormDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
  // Leaves free the gap that sizeHint added, so two open cards do not touch.
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -kGap));
}

// The one source of button positions: painting, clicks and tooltips all ask here, so they cannot
// disagree. Rectangles are in viewport coordinates. A part that is not offered gives an empty
// rectangle, which contains no point, so callers may test it without asking about permissions.
QRect PurchaseFormDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect card = page_->listView()->visualRect(index).adjusted(0, 0, 0, -kGap);
  const bool payment = index.data(PurchaseFormEntriesModel::IsPaymentRole).toBool();
  const int mid = card.center().y();
  switch (part) {
    case Part::row:
      return card;
    case Part::remove: {
      // A payment needs both the managing and the deleting permission, and one that shows a review
      // chip cannot be removed here.
      const bool offered =
          payment ? page_->canManagePayments() && purchaseScreenPermits("payments.delete") &&
                        index.data(PurchaseFormEntriesModel::ReviewChipRole).toString().isEmpty()
                  : page_->canDeletePurchase();
      if (!offered) return {};
      return {card.right() - 40, mid - 15, 30, 30};
    }
    case Part::receipt:
      if (payment) return {};
      // Without the delete button the receipt moves into its place. With the card's right edge at
      // 500, the receipt starts at 420 and the total at 320 when deleting is allowed, at 460 and
      // 360 when it is not.
      return {card.right() - (page_->canDeletePurchase() ? 80 : 40), mid - 15, 30, 30};
    case Part::toggle:
      if (!payment || !page_->canManagePayments()) return {};
      return {card.right() - 80, mid - 15, 30, 30};
    case Part::total:
      if (payment) return {};
      return {card.right() - (page_->canDeletePurchase() ? 180 : 140), mid - 14, 90, 28};
  }
  return {};
}

void PurchaseFormDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // An open entry is drawn by its own widget; painting a card here as well would put a second one
  // behind it.
  if (page_->listView()->indexWidget(index)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
  const bool payment = index.data(PurchaseFormEntriesModel::IsPaymentRole).toBool();
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, payment ? QColor(0xF1, 0xF8, 0xE9) : QColor(Qt::white));
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawPath(path);
  if (payment) {
    paintPayment(painter, card, index);
  } else {
    paintRow(painter, card, index);
  }
  painter->restore();
}

namespace {
// The text is shortened before isolatedName gets it, so nothing that function adds can be cut off
// by the ellipsis.
void drawElided(QPainter* painter, const QRect& rect, const QFont& font, const QColor& color,
                Qt::Alignment align, const QString& text) {
  painter->setFont(font);
  painter->setPen(color);
  painter->drawText(
      rect, align | Qt::AlignVCenter,
      isolatedName(QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width())));
}
// A figure is never cut: where it is long its type shrinks.
void drawFigure(QPainter* painter, const QRect& rect, const QFont& font, const QColor& color,
                Qt::Alignment align, const QString& figure) {
  painter->setFont(wholeFigureFont(font, figure, rect.width()));
  painter->setPen(color);
  painter->drawText(rect, align | Qt::AlignVCenter, figure);
}
}  // namespace

void PurchaseFormDelegate::paintRow(QPainter* painter, const QRect& card,
                                    const QModelIndex& index) const {
  const QFont base = page_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPixelSize(11);
  AppIcons::themed(QStringLiteral("go-down"))
      .paint(painter, QRect(card.left() + 10, card.center().y() - 10, 20, 20));
  const int left = card.left() + 38;
  // The text columns end where the total begins, so they widen by themselves when there is no
  // delete button.
  const QRect total = hitRect(index, Part::total);
  const QString title = index.data(PurchaseFormEntriesModel::TitleRole).toString();
  const QString date = index.data(PurchaseFormEntriesModel::SubtitleRole).toString();
  const QColor dateColour = index.data(PurchaseFormEntriesModel::SavedRole).toBool()
                                ? QColor(Qt::darkGray)
                                : kDraftOrange;
  if (wide()) {
    const int titleWidth = 170;
    drawElided(painter, QRect(left, card.top() + 8, titleWidth, 22), bold, Qt::black, Qt::AlignLeft,
               title);
    drawElided(painter, QRect(left, card.top() + 30, titleWidth, 18), small, dateColour,
               Qt::AlignLeft, date);
    int x = left + titleWidth + 8;
    // Five equal columns share the space between the title and the total. With the card from 0 to
    // 899 and deleting allowed, the total starts at 719 and x at 216, which leaves 495: slots of
    // 99 pixels, 93 of them for text.
    const int available = total.left() - 8 - x;
    const QStringList parts = {index.data(PurchaseFormEntriesModel::CategoryRole).toString(),
                               index.data(PurchaseFormEntriesModel::QtyRole).toString(),
                               index.data(PurchaseFormEntriesModel::RateRole).toString(),
                               index.data(PurchaseFormEntriesModel::PayRole).toString(),
                               index.data(PurchaseFormEntriesModel::SaleRole).toString()};
    const int slot = std::max(40, available / 5);
    for (int i = 0; i < parts.size(); ++i) {
      const QRect at(x, card.top(), slot - 6, card.height());
      const QColor colour = i == 4 ? kGreen : QColor(0x42, 0x42, 0x42);
      // The category is a name; quantity, rate, pay and sale are figures.
      if (i == 0) {
        drawElided(painter, at, base, colour, Qt::AlignLeft, parts[i]);
      } else {
        drawFigure(painter, at, base, colour, Qt::AlignLeft, parts[i]);
      }
      x += slot;
    }
  } else {
    const int width = total.left() - 8 - left;
    drawElided(painter, QRect(left, card.top() + 8, width, 22), bold, Qt::black, Qt::AlignLeft,
               title);
    drawElided(painter, QRect(left, card.top() + 30, width, 18), small, dateColour, Qt::AlignLeft,
               date);
    drawFigure(painter, QRect(left, card.top() + 48, width, 16), small, QColor(0x42, 0x42, 0x42),
               Qt::AlignLeft,
               index.data(PurchaseFormEntriesModel::QtyRole).toString() + QStringLiteral("  ") +
                   index.data(PurchaseFormEntriesModel::RateRole).toString());
  }
  QPainterPath pill;
  pill.addRoundedRect(QRectF(total), 14, 14);
  painter->fillPath(pill, QColor(0xE3, 0xF2, 0xFD));
  drawFigure(painter, total.adjusted(6, 0, -6, 0), bold, kBlue, Qt::AlignCenter,
             index.data(PurchaseFormEntriesModel::TotalRole).toString());
  AppIcons::themed(QStringLiteral("document-print"))
      .paint(painter, hitRect(index, Part::receipt).adjusted(5, 5, -5, -5));
  const QRect remove = hitRect(index, Part::remove);
  // The divider belongs to the delete button and goes away with it.
  if (!remove.isEmpty()) {
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawLine(remove.left() - 4, card.top() + 12, remove.left() - 4, card.bottom() - 12);
    AppIcons::themed(QStringLiteral("edit-delete")).paint(painter, remove.adjusted(5, 5, -5, -5));
  }
}

QRect PurchaseFormDelegate::cardOf(const QModelIndex& index) const {
  return page_->listView()->visualRect(index).adjusted(0, 0, 0, -kGap);
}

// Measures the texts in the fonts that paintPayment draws them with, bold for title and amount and
// plain for the method. A font changed there must change here too, or the rectangles no longer fit
// their texts.
SavedPaymentLayout PurchaseFormDelegate::paymentLayout(const QRect& card,
                                                       const QModelIndex& index) const {
  const QFont base = page_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  // The limit for text starts 12 pixels inside the card and moves left to the first button
  // offered. With the right edge at 500 it is 488 without buttons and 420 once the toggle is
  // shown.
  int actionsLeft = card.right() - 12;
  for (const Part part : {Part::toggle, Part::remove}) {
    const QRect at = hitRect(index, part);
    if (!at.isEmpty()) actionsLeft = std::min(actionsLeft, at.left());
  }
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics metrics(base);
  return savedPaymentLayout(
      card.adjusted(14, 8, -14, -8), card.width(), actionsLeft,
      boldMetrics.horizontalAdvance(index.data(PurchaseFormEntriesModel::TitleRole).toString()),
      boldMetrics.horizontalAdvance(index.data(PurchaseFormEntriesModel::TotalRole).toString()),
      metrics.horizontalAdvance(index.data(PurchaseFormEntriesModel::MethodRole).toString()));
}

void PurchaseFormDelegate::paintPayment(QPainter* painter, const QRect& card,
                                        const QModelIndex& index) const {
  const QFont base = page_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPixelSize(11);
  const SavedPaymentLayout narrow = paymentLayout(card, index);
  if (narrow.narrow) {
    // A narrow card keeps the amount beside the title and the method before the date: the date
    // gives way, never the method ("Cheque · Meezan Bank #123").
    drawElided(painter, narrow.title, bold, Qt::black, Qt::AlignLeft | Qt::AlignVCenter,
               index.data(PurchaseFormEntriesModel::TitleRole).toString());
    drawElided(painter, narrow.amount, bold, kGreen, Qt::AlignLeft | Qt::AlignVCenter,
               index.data(PurchaseFormEntriesModel::TotalRole).toString());
    drawElided(painter, narrow.method, base, QColor(0x42, 0x42, 0x42),
               Qt::AlignLeft | Qt::AlignVCenter,
               index.data(PurchaseFormEntriesModel::MethodRole).toString());
    // A review chip takes the date's place, in red, since a narrow card has no room for both.
    const QString chip = index.data(PurchaseFormEntriesModel::ReviewChipRole).toString();
    drawElided(
        painter, narrow.date, small, chip.isEmpty() ? QColor(Qt::darkGray) : kRed,
        Qt::AlignLeft | Qt::AlignVCenter,
        chip.isEmpty() ? index.data(PurchaseFormEntriesModel::SubtitleRole).toString() : chip);
  } else {
    paintWidePayment(painter, card, index);
  }
  const QRect toggle = hitRect(index, Part::toggle);
  if (!toggle.isEmpty()) {
    painter->drawPixmap(toggle.adjusted(4, 4, -4, -4),
                        AppIcons::tinted(QStringLiteral("emblem-ok-symbolic"), kGreen, 44));
  }
  const QRect remove = hitRect(index, Part::remove);
  if (!remove.isEmpty()) {
    AppIcons::themed(QStringLiteral("edit-delete")).paint(painter, remove.adjusted(5, 5, -5, -5));
  }
}

void PurchaseFormDelegate::paintWidePayment(QPainter* painter, const QRect& card,
                                            const QModelIndex& index) const {
  const QFont base = page_->listView()->font();
  QFont bold = base;
  bold.setWeight(QFont::DemiBold);
  QFont small = base;
  small.setPixelSize(11);
  const int left = card.left() + 14;
  drawElided(painter, QRect(left, card.top() + 8, 200, 22), bold, Qt::black, Qt::AlignLeft,
             index.data(PurchaseFormEntriesModel::TitleRole).toString());
  drawElided(painter, QRect(left, card.top() + 30, 200, 18), small, Qt::darkGray, Qt::AlignLeft,
             index.data(PurchaseFormEntriesModel::SubtitleRole).toString());
  const QRect toggle = hitRect(index, Part::toggle);
  // Text stops 12 pixels before the toggle, or before the card's edge when there is none. The
  // delete button needs no test of its own: it is offered only together with the toggle, which
  // lies to its left.
  const int right = (toggle.isEmpty() ? card.right() - 12 : toggle.left() - 12);
  const QString chip = index.data(PurchaseFormEntriesModel::ReviewChipRole).toString();
  int x = left + 210;
  drawElided(painter, QRect(x, card.top(), 110, card.height()), bold, kGreen, Qt::AlignLeft,
             index.data(PurchaseFormEntriesModel::TotalRole).toString());
  x += 116;
  // A chip takes 120 pixels off the method. With right at 807 and x at 340, the method is 347 wide
  // and ends at 687, and the chip starts at 695. The lower bound of zero keeps a very narrow card
  // from giving a negative width.
  const QRect method(x, card.center().y() - 12, std::max(0, right - x - (chip.isEmpty() ? 0 : 120)),
                     24);
  drawElided(painter, method, base, QColor(0x42, 0x42, 0x42), Qt::AlignLeft,
             index.data(PurchaseFormEntriesModel::MethodRole).toString());
  if (!chip.isEmpty()) {
    const QRect chipRect(right - 112, card.center().y() - 12, 108, 24);
    QColor fill(0xF4, 0x43, 0x36);
    fill.setAlpha(31);
    QPainterPath chipPath;
    chipPath.addRoundedRect(QRectF(chipRect), 8, 8);
    painter->fillPath(chipPath, fill);
    drawElided(painter, chipRect, small, kRed, Qt::AlignCenter, chip);
  }
}

// Turns a mouse release on a painted card into a page action. A payment reacts on its two buttons
// alone, while a release elsewhere on a row, its total included, opens or closes it.
bool PurchaseFormDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                       const QStyleOptionViewItem&, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // Taken as a copy, because the actions below can reset the model and replace the entries while
  // this function is still running.
  const SaleListEntryRef entry = page_->model()->entries()[index.row()];
  if (entry.isPayment) {
    const PurchasePaymentHandle row = page_->paymentRows()[entry.index];
    if (hitRect(index, Part::toggle).contains(at)) {
      page_->togglePaymentSaved(row);
    } else if (hitRect(index, Part::remove).contains(at)) {
      page_->deletePaymentRow(row);
    }
    return true;
  }
  // Copied for the same reason: deleting a row removes the element this id is read from.
  const QString lineId = page_->rows()[entry.index].lineId;
  if (hitRect(index, Part::remove).contains(at)) {
    page_->deleteRowWithUndo(lineId);
  } else if (hitRect(index, Part::receipt).contains(at)) {
    page_->shareRow(lineId);
  } else {
    page_->toggleExpanded(lineId);
  }
  return true;
}

bool PurchaseFormDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // An open entry's widget has its own tooltips, and the painted button positions mean nothing
  // there.
  if (!event || !index.isValid() || page_->listView()->indexWidget(index)) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const bool payment = index.data(PurchaseFormEntriesModel::IsPaymentRole).toBool();
  QString tip;
  if (hitRect(index, Part::remove).contains(event->pos())) {
    tip = payment ? tr("Delete payment") : tr("Delete row");
  } else if (hitRect(index, Part::receipt).contains(event->pos())) {
    tip = tr("Receipt / Out Pass");
  } else if (hitRect(index, Part::toggle).contains(event->pos())) {
    tip = tr("Edit payment");
  }
  if (tip.isEmpty()) {
    // Hides the tip of a button the pointer has just left.
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

// ---- page

PurchaseFormPage::PurchaseFormPage(const Purchase& purchase, QWidget* parent)
    : QWidget(parent), opened_(purchase), current_(purchase) {
  // The order matters. The builders create the labels, the switch and the model that the signal
  // handlers touch, so connecting comes after them. The setting is read before loadEntries, whose
  // fresh row takes it as its default, and refreshList comes last because it needs the loaded
  // entries.
  setObjectName(QStringLiteral("purchaseFormPage"));
  AppState& app = AppState::instance();
  // The copy in AppState wins over the one passed in, which may be older. Without a held copy the
  // page works on the passed one.
  if (std::optional<Purchase> held = heldPurchase()) current_ = *held;
  // The baseline for noticing changes made elsewhere: a held copy with a later stamp counts as
  // changed.
  lastSeenUpdatedAt_ = current_.updatedAt;
  addToInventoryDefault_ = app.purchaseAddToInventoryNotifier.value();

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 10, 12, 10);
  column->addLayout(buildPartyLine(purchase.partyName));
  column->addLayout(buildBalanceLine());
  column->addLayout(buildActions());
  column->addWidget(buildList(), 1);
  column->addWidget(buildFooter());
  buildInventorySwitch(PageScaffold::wrap(this, tr("Add Purchase"), content));
  connectToState();
  readAddToInventorySetting();
  loadEntries();
  refreshHeader();
  refreshList();
}

// The party's name and the receipt number.
QHBoxLayout* PurchaseFormPage::buildPartyLine(const QString& partyName) {
  auto* header = new QHBoxLayout;
  auto* party = new QLineEdit(partyName);
  party->setObjectName(QStringLiteral("partyNameField"));
  party->setReadOnly(true);
  party->setPlaceholderText(tr("Party Name"));
  party->setToolTip(tr("Party Name"));
  party->addAction(AppIcons::themed(QStringLiteral("go-home")), QLineEdit::LeadingPosition);
  receiptChip_ = new QLabel(tr("Receipt #: %1").arg(opened_.receiptNo));
  receiptChip_->setObjectName(QStringLiteral("receiptChip"));
  receiptChip_->setStyleSheet(QStringLiteral(
      "background: #E3F2FD; color: #0D47A1; border-radius: 10px; padding: 4px 10px;"));
  header->addWidget(party, 1);
  header->addWidget(receiptChip_);
  return header;
}

QHBoxLayout* PurchaseFormPage::buildBalanceLine() {
  auto* balanceLine = new QHBoxLayout;
  balanceLine->addWidget(new QLabel(tr("Pending Balance")));
  balance_ = new QLabel;
  balance_->setObjectName(QStringLiteral("pendingBalance"));
  balanceLine->addWidget(balance_);
  balanceLine->addStretch(1);
  return balanceLine;
}

// "Add Payment" and "Add Row", each behind its permission.
QHBoxLayout* PurchaseFormPage::buildActions() {
  auto* actions = new QHBoxLayout;
  addPayment_ = new QPushButton(tr("Add Payment"));
  addPayment_->setObjectName(QStringLiteral("addPaymentButton"));
  connect(addPayment_, &QPushButton::clicked, this, &PurchaseFormPage::tryAddPaymentRow);
  addRow_ = new QPushButton(AppIcons::themed(QStringLiteral("list-add")), tr("Add Row"));
  addRow_->setObjectName(QStringLiteral("addRowButton"));
  addRow_->setStyleSheet(QStringLiteral("background: #1976D2; color: white;"));
  connect(addRow_, &QPushButton::clicked, this, &PurchaseFormPage::addRow);
  actions->addWidget(new PermissionGate(QStringLiteral("payments.create"), addPayment_), 1);
  actions->addWidget(new PermissionGate(QStringLiteral("purchases.create"), addRow_), 1);
  return actions;
}

QListView* PurchaseFormPage::buildList() {
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("purchaseEntries"));
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->setMouseTracking(true);
  // Rows are as wide as the viewport; the scroll bar keeps its room, so a list that grows
  // past the window does not leave its open rows wider than the viewport.
  list_->setResizeMode(QListView::Adjust);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  model_ = new PurchaseFormEntriesModel(this);
  delegate_ = new PurchaseFormDelegate(this);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  return list_;
}

QWidget* PurchaseFormPage::buildFooter() {
  auto* footer = new QFrame;
  footer->setObjectName(QStringLiteral("totalFooter"));
  footer->setStyleSheet(
      QStringLiteral("#totalFooter { background: white; border-top: 1px solid #E0E0E0; }"));
  auto* footerLine = new QHBoxLayout(footer);
  footerLine->addWidget(new QLabel(tr("Total Amount")));
  footerLine->addStretch(1);
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("totalAmount"));
  total_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  footerLine->addWidget(total_);
  return footer;
}

// "Add to inv" and its switch, at the end of the top bar.
void PurchaseFormPage::buildInventorySwitch(QHBoxLayout* bar) {
  auto* inventoryIcon = new QLabel;
  inventoryIcon->setPixmap(AppIcons::themed(QStringLiteral("package-x-generic")).pixmap(18, 18));
  bar->addWidget(inventoryIcon);
  bar->addWidget(new QLabel(tr("Add to inv")));
  switch_ = new QCheckBox;
  switch_->setObjectName(QStringLiteral("addToInventorySwitch"));
  switch_->setChecked(addToInventoryDefault_);
  switch_->setEnabled(canMutatePurchase());
  // clicked fires for the user's clicks but not for setChecked, so the code can move the switch
  // without writing the setting again.
  connect(switch_, &QCheckBox::clicked, this, &PurchaseFormPage::setAddToInventoryDefault);
  bar->addWidget(switch_);
}

// The connections are collected so that the destructor can cut them itself. Each handler may run
// as soon as its connection exists, so the widgets must be there already.
void PurchaseFormPage::connectToState() {
  AppState& app = AppState::instance();
  connections_ << connect(&app.purchasesVersion, &VersionCounter::changed, this,
                          &PurchaseFormPage::onPurchaseChanged);
  connections_ << connect(&app.purchaseAddToInventoryNotifier, &ChangeNotifier::changed, this,
                          &PurchaseFormPage::onAddToInventoryChanged);
  connections_ << connect(&app.partyListVersion, &VersionCounter::changed, this,
                          &PurchaseFormPage::refreshHeader);
  connections_ << connect(&PermissionService::instance().stateNotifier(),
                          &PermissionStateNotifier::changed, this, [this] { refreshList(); });
}

void PurchaseFormPage::readAddToInventorySetting() {
  AppState& app = AppState::instance();
  try {
    // The result is not used: the value is taken from the notifier below, so a failed read falls
    // back on what the notifier already holds.
    app.getPurchaseAddToInventory();
  } catch (const std::exception& error) {
    qWarning("purchase form: add-to-inventory setting not read: %s", error.what());
  }
  addToInventoryDefault_ = app.purchaseAddToInventoryNotifier.value();
  switch_->setChecked(addToInventoryDefault_);
}

// The party's payments and the purchase's rows; one who may add purchases gets a fresh open row
// on top, the others closed.
void PurchaseFormPage::loadEntries() {
  if (!partyId().isEmpty()) loadPayments();
  for (const PurchaseLine& line : current_.lines) {
    // Deleted lines get no row but stay in current_.lines, from where autoSave carries them into
    // the next write.
    if (!line.deleted) rows_.append(purchaseRowFromLine(line, false));
  }
  if (!rows_.isEmpty()) {
    // The paid amount follows the rows' pay figures. With no rows the stored amount is left as it
    // was.
    double paid = 0;
    for (const PurchaseRowUI& row : rows_) paid += row.payAmount();
    current_.paidAmount = paid;
  }
  if (canCreatePurchase()) {
    for (PurchaseRowUI& row : rows_) row.isExpanded = false;
    rows_.prepend(emptyPurchaseRow(AppState::instance().now(), addToInventoryDefault_));
  }
}

PurchaseFormPage::~PurchaseFormPage() {
  // Qt would cut these only in the base class destructor, when this class's members are already
  // gone; a signal in between would run a handler on them.
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
  // The "Row deleted" bar goes with the form: its Undo has nothing left to act on.
  if (undoRow_) SnackBarHelper::close();
}

bool PurchaseFormPage::canCreatePurchase() const {
  return purchaseScreenPermits("purchases.create");
}
bool PurchaseFormPage::canMutatePurchase() const {
  return purchaseScreenPermits("purchases.create") || purchaseScreenPermits("purchases.update");
}
bool PurchaseFormPage::canDeletePurchase() const {
  return purchaseScreenPermits("purchases.delete");
}
bool PurchaseFormPage::canManagePayments() const {
  return purchaseScreenPermits("payments.create");
}

bool PurchaseFormPage::isWide() const { return Breakpoints::isWideWidth(width()); }

// Counts open and unsaved rows too, so the footer follows the typing.
double PurchaseFormPage::totalAmount() const {
  double total = 0;
  for (const PurchaseRowUI& row : rows_) total += row.total();
  return total;
}

double PurchaseFormPage::totalAmountWithout(const QString& lineId) const {
  double total = 0;
  for (const PurchaseRowUI& row : rows_) {
    if (row.lineId != lineId) total += row.total();
  }
  return total;
}

// Returns a copy, or nothing when AppState does not hold the purchase. The deleted flag is not
// tested here, so callers that care must look at it.
std::optional<Purchase> PurchaseFormPage::heldPurchase() const {
  for (const Purchase& held : AppState::instance().purchases()) {
    if (held.purchaseId == current_.purchaseId) return held;
  }
  return std::nullopt;
}

// The pointer is good only until rows_ changes. Saving, reloading, inserting and removing can all
// do that, so look the row up again by its id afterwards.
PurchaseRowUI* PurchaseFormPage::rowById(const QString& lineId) {
  for (PurchaseRowUI& row : rows_) {
    if (row.lineId == lineId) return &row;
  }
  return nullptr;
}

int PurchaseFormPage::rowPosition(const QString& lineId) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].lineId == lineId) return i;
  }
  return -1;
}

// Null for a closed row, which has no widget. refreshList builds the cards anew, so fetch the card
// after it and do not keep the pointer.
PurchaseRowCard* PurchaseFormPage::cardFor(const QString& lineId) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    auto* card = qobject_cast<PurchaseRowCard*>(list_->indexWidget(model_->index(row)));
    if (card && card->lineId() == lineId) return card;
  }
  return nullptr;
}

// ---- list

void PurchaseFormPage::refreshList() {
  QList<DateTime> rowDates;
  for (const PurchaseRowUI& row : rows_) rowDates << row.dateTime;
  QList<DateTime> paymentDates;
  for (const PurchasePaymentHandle& payment : payments_) paymentDates << payment->date;
  // The reset makes the view drop its index widgets, so every open entry needs a new one below.
  // Focus and cursor are lost with them, which is why plain typing does not come through here.
  model_->reset(mergedEntryOrder(rowDates, paymentDates));
  for (int row = 0; row < model_->rowCount(); ++row) placeIndexWidget(row);
  // Item heights depend on the widgets just placed, so the layout has to run after them.
  list_->doItemsLayout();
  refreshTotal();
}

// Gives an entry its widget if it is open: a row while it is expanded, saved or not, and a payment
// while it is unsaved. The others are left to the delegate.
void PurchaseFormPage::placeIndexWidget(int row) {
  const SaleListEntryRef& entry = model_->entries()[row];
  const QModelIndex index = model_->index(row);
  if (!entry.isPayment) {
    const PurchaseRowUI& purchaseRow = rows_[entry.index];
    if (!purchaseRow.isExpanded) return;
    list_->setIndexWidget(
        index, new PurchaseRowCard(this, purchaseRow.lineId, isWide(), list_->viewport()));
    return;
  }
  const PurchasePaymentHandle payment = payments_[entry.index];
  if (payment->saved) return;
  PaymentRowActions actions;
  actions.number = static_cast<int>(payment->receiptNo);
  actions.permission = QStringLiteral("payments.create");
  actions.readOnly = !canManagePayments();
  actions.canManage = canManagePayments();
  // A payment whose action is still running is shown as busy in its new widget too, since the
  // rebuild would otherwise lose that state.
  actions.busy = busyPayments_.contains(payment.get());
  // The actions are stored in a widget and some finish after a dialog, when the page may be gone;
  // the guarded pointer turns them into no-ops then.
  QPointer<PurchaseFormPage> self(this);
  actions.onSaveOrEdit = [self, payment] {
    if (self) self->togglePaymentSaved(payment);
  };
  actions.onDelete = [self, payment] {
    if (self) self->deletePaymentRow(payment);
  };
  actions.onPickDate = [self, payment] {
    // The page and the payment are passed as parameters, not captured: parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    detached([](QPointer<PurchaseFormPage> self, PurchasePaymentHandle payment) -> QCoro::Task<> {
      const std::optional<DateTime> picked = co_await pickDateTime(self, payment->date);
      // Tested after the wait, since the page can close while the picker is open.
      if (!picked || !self) co_return;
      payment->date = *picked;
      self->refreshList();
    }(self, payment));
  };
  actions.onPickBank = [self, payment] {
    if (!self || !self->canManagePayments()) return;
    detached([](QPointer<PurchaseFormPage> self, PurchasePaymentHandle payment) -> QCoro::Task<> {
      const std::optional<QString> bank = co_await pickBank(self, payment->bankName);
      if (!self) co_return;
      // A cancelled picker gives nothing, and the bank chosen earlier stays.
      if (bank) payment->bankName = bank;
      self->refreshList();
    }(self, payment));
  };
  // Esc on a stored payment under edit: back to the stored values, still stored.
  actions.onRestore = [self, payment] {
    // A payment that was never stored has no values to return to, so it is left as typed.
    if (!self || !payment->paymentId) return;
    for (const Payment& stored : AppState::instance().payments()) {
      if (stored.paymentId == *payment->paymentId && !stored.deleted) {
        *payment = purchasePaymentRowFromPayment(stored, payment->localIndex);
      }
    }
    self->refreshList();
  };
  list_->setIndexWidget(index, new PaymentRowUI(payment, actions));
}

void PurchaseFormPage::refreshHeader() {
  const double balance = pendingBalance();
  balance_->setText(partyHeaderBalanceText(balance));
  balance_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;")
                              .arg((partyOwes(balance) ? kRed : kGreen).name()));
  // data() reads rows and payments live, so a repaint is enough to bring the closed cards up to
  // date.
  list_->viewport()->update();
}

void PurchaseFormPage::refreshTotal() { total_->setText(fixedText(totalAmount(), 2)); }

void PurchaseFormPage::resizeEvent(QResizeEvent* event) {
  // Cards are told at construction whether the page is wide, so crossing the limit means building
  // them again. Any other change of size needs just a new layout, which keeps the open cards,
  // their focus and their cursor.
  const bool wasWide = Breakpoints::isWideWidth(event->oldSize().width());
  QWidget::resizeEvent(event);
  if (wasWide != isWide()) {
    refreshList();
  } else {
    list_->doItemsLayout();
  }
}

// ---- rows

void PurchaseFormPage::addRow() {
  if (!canCreatePurchase()) return;
  for (PurchaseRowUI& row : rows_) row.isExpanded = false;
  rows_.prepend(emptyPurchaseRow(AppState::instance().now(), addToInventoryDefault_));
  refreshList();
  // The card exists only after refreshList, and it is looked up by id because the merged order
  // decides where the new row stands.
  if (PurchaseRowCard* card = cardFor(rows_.first().lineId)) card->productField()->setFocus();
}

// The common way to change an open row: it refuses a read-only page, an unknown id and a saved
// row, then counts the change in revision. The reference given to the callback is valid during
// that call only. The list is not rebuilt, so the field being typed in keeps its focus; callers
// that need the cards redrawn do it themselves.
void PurchaseFormPage::editRow(const QString& lineId,
                               const std::function<void(PurchaseRowUI&)>& change) {
  if (isReadOnly()) return;
  PurchaseRowUI* row = rowById(lineId);
  if (!row || row->isSaved) return;
  change(*row);
  ++row->revision;
  refreshTotal();
}

// Passes a typed quantity through quantityGuard and tells whether it was taken. On a refusal the
// guard's restore text goes back into the row and its field, and the user sees the reason.
bool PurchaseFormPage::editQuantity(const QString& lineId, const QString& text) {
  PurchaseRowUI* row = rowById(lineId);
  if (!row || isLocked(*row)) return false;
  const QuantityGuardDecision decision = quantityGuard(*row, text);
  if (decision.refused) {
    // The field goes back after this keystroke has been handled.
    QPointer<PurchaseFormPage> self(this);
    QTimer::singleShot(0, this, [self, lineId, restore = decision.restoreText] {
      if (!self) return;
      // Row and card are both looked up again, as either may be gone by the time the timer fires.
      if (PurchaseRowUI* current = self->rowById(lineId)) current->qtyText = restore;
      if (PurchaseRowCard* card = self->cardFor(lineId)) {
        card->qtyField()->setText(restore);
        card->qtyField()->setCursorPosition(static_cast<int>(restore.size()));
        card->refreshFigures();
      }
      self->refreshTotal();
    });
    showPurchaseMessage(this, decision.message);
    return false;
  }
  editRow(lineId, [&](PurchaseRowUI& r) {
    r.qtyText = text;
    // Moves only when the guard names a new valid quantity, so text it merely tolerates does not
    // replace the last good one.
    if (decision.newLastValidQty) r.lastValidQty = *decision.newLastValidQty;
  });
  return true;
}

void PurchaseFormPage::applyProductSuggestion(const QString& lineId,
                                              const FormMemorySuggestion& suggestion) {
  // The names cross over: the suggestion's buyPrice fills the row's rate, and its rate fills the
  // row's sale price. An empty category and prices of zero or less leave the row's own values in
  // place.
  editRow(lineId, [&](PurchaseRowUI& r) {
    r.productText = suggestion.text;
    const QString category = suggestion.category.value_or(QString()).trimmed();
    if (!category.isEmpty()) r.category = suggestion.category.value_or(QString());
    if (suggestion.buyPrice && *suggestion.buyPrice > 0) {
      r.rateText = fixedText(*suggestion.buyPrice, 2);
    }
    if (suggestion.rate && *suggestion.rate > 0) r.salePriceText = fixedText(*suggestion.rate, 2);
  });
  // The card is laid out again with the filled values; the quantity takes the focus.
  QPointer<PurchaseFormPage> self(this);
  // Rebuilding the list replaces the card, so it waits for the event loop instead of removing
  // widgets whose handler may still be running.
  QTimer::singleShot(0, this, [self, lineId] {
    if (!self) return;
    self->refreshList();
    if (PurchaseRowCard* card = self->cardFor(lineId)) card->qtyField()->setFocus();
  });
}

void PurchaseFormPage::fillPayWithTotal(const QString& lineId) {
  PurchaseRowUI* row = rowById(lineId);
  if (!row || isLocked(*row)) return;
  const QString text = payTextForTotal(*row);
  editRow(lineId, [&text](PurchaseRowUI& r) { r.payText = text; });
  if (PurchaseRowCard* card = cardFor(lineId)) {
    // editRow changes the row alone, so the open card's field and figures are brought in line by
    // hand.
    card->payField()->setText(text);
    card->refreshFigures();
    card->payField()->setFocus();
  }
}

// Only changes how the row is shown. Nothing is written, and a saved row stays saved, unlike in
// reopenRow.
void PurchaseFormPage::toggleExpanded(const QString& lineId) {
  PurchaseRowUI* row = rowById(lineId);
  if (!row) return;
  row->isExpanded = !row->isExpanded;
  refreshList();
}

QStringList PurchaseFormPage::categoryOptions() {
  AppState& app = AppState::instance();
  // The options are kept until one of these three counters moves. An empty result does not count
  // as cached and is worked out again on the next call.
  const QList<qint64> key{app.itemsVersion.value(), app.purchasesVersion.value(),
                          app.salesVersion.value()};
  if (key != categoryKey_ || categoryCache_.isEmpty()) {
    // The leading :: reaches the free function of the same name, which this member would otherwise
    // hide.
    categoryCache_ = ::categoryOptions(app.items(), app.categoryMemorySuggestions());
    categoryKey_ = key;
  }
  return categoryCache_;
}

void PurchaseFormPage::pickRowDateTime(const QString& lineId) {
  const PurchaseRowUI* row = rowById(lineId);
  if (!row || isLocked(*row)) return;
  // The row's date goes in by value and the row is found again by id later, because a pointer into
  // rows_ may not survive the time the picker is open. If the row was saved or removed meanwhile,
  // editRow changes nothing.
  detached([](QPointer<PurchaseFormPage> self, QString lineId, DateTime initial) -> QCoro::Task<> {
    const std::optional<DateTime> picked = co_await pickDateTime(self, initial);
    if (!picked || !self) co_return;
    self->editRow(lineId, [&picked](PurchaseRowUI& r) { r.dateTime = *picked; });
    self->refreshList();
  }(this, lineId, row->dateTime));
}

void PurchaseFormPage::setAddToInventoryDefault(bool on) {
  if (isReadOnly()) {
    // The click has already flipped the box, so a refused change must set it back.
    switch_->setChecked(addToInventoryDefault_);
    return;
  }
  const bool before = addToInventoryDefault_;
  // Set before the store is written, so that onAddToInventoryChanged finds the same value when the
  // notifier fires and does not do the work twice.
  addToInventoryDefault_ = on;
  for (PurchaseRowUI& row : rows_) {
    // Rows that are no longer blank drafts keep the choice they were given.
    if (row.isBlankDraft()) row.addToInventory = on;
  }
  refreshList();
  try {
    AppState::instance().setPurchaseAddToInventory(on);
  } catch (const std::exception& error) {
    // The drafts follow the stored setting again.
    const bool stored = AppState::instance().purchaseAddToInventoryNotifier.value();
    addToInventoryDefault_ = stored;
    (void)before;
    for (PurchaseRowUI& row : rows_) {
      if (row.isBlankDraft()) row.addToInventory = stored;
    }
    switch_->setChecked(stored);
    refreshList();
    showPurchaseMessage(this, tr("Failed to save: ") + purchaseErrorText(error));
  }
}

void PurchaseFormPage::onAddToInventoryChanged() {
  const bool value = AppState::instance().purchaseAddToInventoryNotifier.value();
  // Equal values mean the page already shows this setting, as after its own write.
  if (value == addToInventoryDefault_) return;
  addToInventoryDefault_ = value;
  switch_->setChecked(value);
  for (PurchaseRowUI& row : rows_) {
    if (row.isBlankDraft()) row.addToInventory = value;
  }
  refreshList();
}

// ---- following the purchase

void PurchaseFormPage::onPurchaseChanged() {
  if (ownWrite_ || closing_ || closed_) return;
  const std::optional<Purchase> held = heldPurchase();
  if (!held) return;
  if (held->deleted) {
    closeSelf();
    return;
  }
  // The counter can rise without this purchase having changed. Only a later stamp than the last
  // one seen leads to a reload.
  if (lastSeenUpdatedAt_ && !(held->updatedAt > *lastSeenUpdatedAt_)) return;
  reloadKeepingUnsaved(*held);
}

void PurchaseFormPage::reloadKeepingUnsaved(const Purchase& held) {
  // Focus leaves first, so a field that commits its text on losing focus does so into the old
  // rows, before they are merged.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  rows_ = Planner::mergeReloadedRows(rows_, held);
  if (rows_.isEmpty() && canCreatePurchase()) {
    rows_.append(emptyPurchaseRow(AppState::instance().now(), addToInventoryDefault_));
  }
  // The purchase and its stamp move together. With the old stamp kept, the next check would find
  // the same change again and refuse the save.
  current_ = held;
  lastSeenUpdatedAt_ = held.updatedAt;
  refreshList();
}

// True tells the caller to stop: the rows were replaced or the page is closing, so pointers into
// rows_ are no longer good. False means nothing newer is held and the write may go on.
bool PurchaseFormPage::reloadIfStale() {
  const std::optional<Purchase> held = heldPurchase();
  if (!held || !lastSeenUpdatedAt_ || !(held->updatedAt > *lastSeenUpdatedAt_)) return false;
  if (held->deleted) {
    closeSelf();
    return true;
  }
  reloadKeepingUnsaved(*held);
  showPurchaseMessage(this,
                      tr("This purchase was changed elsewhere. Check your rows and save again."));
  return true;
}

void PurchaseFormPage::closeSelf() {
  if (closed_) return;
  closed_ = true;
  // Lets allowPop agree at once, without another save or a question.
  discarding_ = true;
  QPointer<PurchaseFormPage> self(this);
  // Leaving waits for the event loop, because callers are still inside a save or a notifier and go
  // on using the page after this returns.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (Navigator* navigator = Navigator::of(self)) navigator->popRouteOf(self);
  });
}

// Writes the rows as one purchase and returns false if that was refused or failed, after showing
// why. True can also mean there was nothing to do: no party, no permission or a closed page. On
// failure rows_ is not rolled back; the caller undoes its own change.
bool PurchaseFormPage::autoSave() {
  if (partyId().isEmpty() || !canMutatePurchase() || closed_) return true;
  if (saving_) {
    // A call that arrives while a save is running does not start another; it asks the running one
    // for one more round and returns true without waiting for the result.
    savePending_ = true;
    return true;
  }
  saving_ = true;
  bool ok = true;
  do {
    savePending_ = false;
    // Checked in every round, before anything is written, so a newer copy from elsewhere is merged
    // rather than overwritten.
    if (reloadIfStale()) {
      ok = false;
      break;
    }
    const std::optional<Purchase> held = heldPurchase();
    const QList<PurchaseLine> planned = Planner::plannedLines(rows_, current_.lines);
    // No line is left to write. If the purchase had live lines and no unsaved row names a product,
    // the purchase itself is deleted and the page closes; with such a row still open, the ordinary
    // save below goes on.
    if (planned.isEmpty()) {
      if (Planner::liveLines(current_.lines).isEmpty()) break;
      if (!Planner::anyUnsavedWithProduct(rows_)) {
        AppState& app = AppState::instance();
        // Asked before the deletion, so a refusal changes nothing in the store.
        if (const std::optional<QString> refusal =
                app.checkCanDeletePurchase(current_.purchaseId)) {
          showPurchaseMessage(this, *refusal);
          ok = false;
          break;
        }
        try {
          OwnWrite own(ownWrite_);
          app.softDeletePurchase(current_.purchaseId);
        } catch (const std::exception& error) {
          lastSaveError_ = purchaseErrorText(error);
          showPurchaseMessage(this, *lastSaveError_);
          ok = false;
          break;
        }
        lastSaveError_.reset();
        closeSelf();
        break;
      }
    }
    const double paid = Planner::paidSum(planned);
    // Inside do-while, continue jumps to the condition, so an unneeded write still honours a round
    // asked for meanwhile.
    if (Planner::skipSave(held.value_or(current_), planned, paid)) continue;
    Purchase toSave = current_;
    // Lines marked deleted have no row, so they are added back here; otherwise the write would
    // drop them from the purchase.
    toSave.lines = planned + Planner::deletedLines(current_.lines);
    toSave.paidAmount = paid;
    try {
      OwnWrite own(ownWrite_);
      AppState::instance().addPurchase(toSave);
    } catch (const std::exception& error) {
      // Kept beyond the message, since allowPop shows it again when the user tries to leave. The
      // next successful write clears it.
      lastSaveError_ = purchaseErrorText(error);
      showPurchaseMessage(this, *lastSaveError_);
      ok = false;
      break;
    }
    lastSaveError_.reset();
    // Takes over the stored version with its new stamp, so the page's own write is not mistaken
    // for a change from elsewhere.
    if (std::optional<Purchase> stored = heldPurchase()) current_ = *stored;
    lastSeenUpdatedAt_ = current_.updatedAt;
  } while (savePending_);
  saving_ = false;
  savePending_ = false;
  return ok;
}

// ---- row save, edit, delete and undo

bool PurchaseFormPage::addStock(const PurchaseRowUI& row) {
  const QString product = row.productText.trimmed();
  const double qty = row.quantity();
  const double rate = row.rate();
  // A row without a product or a positive quantity has nothing to bring in, which counts as
  // success. A rate of 0 is accepted. Written as negations, the tests also turn away NaN, which
  // fails every comparison.
  if (product.isEmpty() || !(qty > 0) || !(rate >= 0)) return true;
  const double sale = row.salePrice();
  AppState::instance().addOrUpdateItemFromPurchase(
      row.category, row.dateTime, row.lineId, product, rate, current_.purchaseId, qty,
      sale > 0 ? std::optional<double>(sale) : std::nullopt);
  return true;
}

// Used to reverse a removal after a later step failed. A second failure is only logged, so the
// error shown to the user stays the first one.
void PurchaseFormPage::putStockBack(const PurchaseRowUI& row) {
  try {
    addStock(row);
  } catch (const std::exception& error) {
    qWarning("purchase form: stock of a row not put back: %s", error.what());
  }
}

// Takes a row's stock out in two steps, its batches and then the item's quantity. It shows errors
// itself and returns false, so callers simply stop.
bool PurchaseFormPage::removeStock(const PurchaseRowUI& row) {
  const QString product = row.productText.trimmed();
  if (product.isEmpty() || !(row.quantity() > 0)) return true;
  AppState& app = AppState::instance();
  try {
    app.deleteBatchesForPurchaseRow(row.lineId, product, current_.purchaseId);
  } catch (const std::exception& error) {
    showPurchaseError(this, error);
    return false;
  }
  try {
    app.subtractOrRemoveItemFromPurchase(product, current_.purchaseId, row.lineId, row.quantity());
  } catch (const std::exception& error) {
    // The batches are already gone at this point, so the row's stock is added again before giving
    // up.
    putStockBack(row);
    showPurchaseError(this, error);
    return false;
  }
  return true;
}

void PurchaseFormPage::toggleRowSaved(const QString& lineId) {
  if (isReadOnly() || busy_) return;
  PurchaseRowUI* found = rowById(lineId);
  if (!found) return;
  if (partyId().isEmpty()) {
    showPurchaseMessage(this, tr("Select a party first"));
    return;
  }
  // A purchase changed elsewhere is taken in first, so nothing typed is written over it.
  if (reloadIfStale()) return;
  found = rowById(lineId);
  if (!found) return;
  // While this is set, another toggle or delete returns at once, so two changes of stock cannot
  // run into each other. Both branches report failures themselves and return, and the flag is then
  // cleared.
  busy_ = true;
  if (found->isSaved) {
    reopenRow(lineId, *found);
  } else {
    saveRow(lineId, *found);
  }
  busy_ = false;
}

// Saving an open row: the purchase is written first, then the row's stock comes in.
void PurchaseFormPage::saveRow(const QString& lineId, PurchaseRowUI& found) {
  // The row as it was before saving, kept for putting it back and for the stock call.
  const PurchaseRowUI before = found;
  const bool effective = before.effectiveAddToInventory();
  if (const std::optional<QString> refusal = rowSaveRefusal(partyId(), before)) {
    showPurchaseMessage(this, *refusal);
    return;
  }
  // Marked before the write because autoSave plans its lines from rows_; an unmarked row would be
  // planned as still open.
  found.isSaved = true;
  found.isExpanded = false;
  found.syncedToInventory = effective;
  ++found.revision;
  if (!autoSave()) {
    // Looked up by id, not through found: autoSave may have reloaded the purchase and replaced
    // rows_, which leaves the reference dangling.
    if (PurchaseRowUI* row = rowById(lineId)) *row = before;
    refreshList();
    return;
  }
  if (effective) addSavedRowStock(lineId, before);
  refreshList();
  refreshHeader();
}

// A row whose stock could not come in opens again, with any batches it left removed.
void PurchaseFormPage::addSavedRowStock(const QString& lineId, const PurchaseRowUI& before) {
  PurchaseRowUI saved = before;
  saved.isSaved = true;
  saved.syncedToInventory = true;
  try {
    addStock(saved);
  } catch (const std::exception& failure) {
    // A refusal (the stock value past the ceiling) says why; any other failure asks to retry.
    const auto* refusal = dynamic_cast<const ArgumentError*>(&failure);
    const QString message =
        refusal ? refusal->message() : tr("Could not add this row to inventory. Please try again.");
    // The attempt may have stored batches before it failed. Left in place, they would be there
    // beside the new ones on the next save.
    try {
      AppState::instance().deleteBatchesForPurchaseRow(lineId, before.productText.trimmed(),
                                                       current_.purchaseId);
    } catch (const std::exception& error) {
      qWarning("purchase form: batches of a failed row not removed: %s", error.what());
    }
    if (PurchaseRowUI* row = rowById(lineId)) {
      row->isSaved = false;
      row->syncedToInventory = false;
      row->isExpanded = true;
    }
    // The purchase was written with this row marked saved and in stock, so it is written again
    // with the row open.
    autoSave();
    showPurchaseMessage(this, message);
  }
}

// Opening a saved row again: its stock goes out first, and only if that worked does the row
// open; if the write after it fails, the stock goes back.
void PurchaseFormPage::reopenRow(const QString& lineId, PurchaseRowUI& found) {
  const PurchaseRowUI before = found;
  const QString product = before.productText.trimmed();
  if (before.syncedToInventory && !product.isEmpty()) {
    // Asked before any stock moves, so a refusal leaves the row, the batches and the purchase
    // untouched.
    if (const std::optional<QString> refusal =
            AppState::instance().checkCanDeletePurchaseRow(lineId, product, current_.purchaseId)) {
      showPurchaseMessage(this, *refusal);
      return;
    }
  }
  const bool hadStock = before.syncedToInventory;
  if (hadStock && !removeStock(before)) return;
  found.isSaved = false;
  found.isExpanded = true;
  ++found.revision;
  if (!autoSave()) {
    // Both halves are reversed, row and stock, so they agree again. The lookup by id is needed
    // because autoSave can replace rows_.
    if (PurchaseRowUI* row = rowById(lineId)) *row = before;
    if (hadStock) putStockBack(before);
  }
  refreshList();
  refreshHeader();
}

void PurchaseFormPage::insertRow(int index, const PurchaseRowUI& row) {
  // A remembered position may no longer exist: position 5 in a list of 3 goes to the end.
  if (index < 0 || index > rows_.size()) {
    rows_.append(row);
  } else {
    rows_.insert(index, row);
  }
}

void PurchaseFormPage::forgetUndo() {
  undoRow_.reset();
  undoIndex_ = -1;
  undoExpenseLines_.clear();
}

// Works in steps that can be reversed: stock out, expense lines out, row out, then the write. When
// a step fails, those before it are undone and the row stays. The undo data is set only after the
// write has succeeded.
void PurchaseFormPage::deleteRowWithUndo(const QString& lineId) {
  if (!canDeletePurchase() || busy_) return;
  if (reloadIfStale()) return;
  const int index = rowPosition(lineId);
  if (index < 0) return;
  const PurchaseRowUI row = rows_[index];
  const QString product = row.productText.trimmed();
  // Says whether the purchase holds this row as a live line. A draft that was never written has no
  // stock or expense lines to take out.
  bool stored = false;
  for (const PurchaseLine& line : current_.lines) {
    if (!line.deleted && line.lineId == lineId) stored = true;
  }
  AppState& app = AppState::instance();
  if (stored && row.syncedToInventory && !product.isEmpty()) {
    if (const std::optional<QString> refusal =
            app.checkCanDeletePurchaseRow(lineId, product, current_.purchaseId)) {
      showPurchaseMessage(this, *refusal);
      return;
    }
  }
  busy_ = true;
  const bool hadStock = stored && row.syncedToInventory;
  if (hadStock && !removeStock(row)) {
    busy_ = false;
    return;
  }
  QList<RemovedExpenseLine> removedLines;
  if (stored && !product.isEmpty()) {
    try {
      // The removed lines are kept, since both a failed write and Undo need them to restore what
      // was there.
      removedLines = app.deleteExpenseLinesForPurchaseRow(current_.purchaseId, lineId);
    } catch (const std::exception& error) {
      if (hadStock) putStockBack(row);
      showPurchaseError(this, error);
      busy_ = false;
      return;
    }
  }
  rows_.removeAt(index);
  if (!autoSave()) {
    insertRow(index, row);
    if (hadStock) putStockBack(row);
    if (!removedLines.isEmpty()) {
      try {
        app.restoreExpenseLines(removedLines);
      } catch (const std::exception& error) {
        qWarning("purchase form: expense lines not restored: %s", error.what());
      }
    }
    refreshList();
    busy_ = false;
    return;
  }
  undoRow_ = row;
  undoIndex_ = index;
  undoExpenseLines_ = removedLines;
  busy_ = false;
  // Removing the last line can make autoSave delete the whole purchase and close the page; no Undo
  // is offered then.
  if (closed_) return;
  refreshList();
  refreshHeader();
  QPointer<PurchaseFormPage> self(this);
  showUndoMessage(this, tr("Row deleted"), [self] {
    if (self) self->undoDelete();
  });
}

void PurchaseFormPage::undoDelete() {
  if (!undoRow_ || undoIndex_ < 0 || closed_) return;
  // Copied out, because forgetUndo clears the members. They are cleared before the write, so a
  // second Undo finds nothing to do.
  const PurchaseRowUI row = *undoRow_;
  const QList<RemovedExpenseLine> expenseLines = undoExpenseLines_;
  insertRow(undoIndex_, row);
  forgetUndo();
  if (!autoSave()) {
    rows_.removeAt(rowPosition(row.lineId));
    refreshList();
    return;
  }
  if (row.isSaved && row.syncedToInventory) {
    try {
      addStock(row);
    } catch (const std::exception&) {
      // The row stays, but is marked as not in stock and written again, so that a later delete or
      // reopening does not take out stock that never came back.
      if (PurchaseRowUI* current = rowById(row.lineId)) current->syncedToInventory = false;
      autoSave();
      showPurchaseMessage(this, tr("Row restored, but could not re-add it to inventory."));
    }
  }
  if (!expenseLines.isEmpty()) {
    try {
      AppState::instance().restoreExpenseLines(expenseLines);
    } catch (const std::exception& error) {
      showPurchaseError(this, error);
    }
  }
  refreshList();
  refreshHeader();
}

// Decides whether the page may leave. It saves first; if the save fails or typed text would be
// lost, it returns false at once and asks the user, whose answer arrives later and pops the route
// itself.
bool PurchaseFormPage::allowPop() {
  if (discarding_) return true;
  SnackBarHelper::close();
  // Keeps onPurchaseChanged from reloading the rows or closing the page while this last save runs.
  closing_ = true;
  const bool ok = autoSave();
  closing_ = false;
  // A row short of a product, quantity or rate is not written; what was typed in it would go.
  if (closed_ || (ok && !Planner::anyTypingNotKept(rows_, current_.lines))) {
    closed_ = true;
    return true;
  }
  const QString title = ok ? tr("Leave without this row?") : tr("Could not save this purchase");
  const QString text =
      ok ? tr("A row is not complete: a row is kept once it has a product, a quantity and a "
              "rate. Leaving now loses what was typed in it.")
         : lastSaveError_.value_or(QString());
  detached([](QPointer<PurchaseFormPage> self, QString title, QString text) -> QCoro::Task<> {
    const bool discard =
        co_await confirmDialog(self, title, text, tr("Stay"), tr("Discard changes"));
    if (!discard || !self) co_return;
    // Set before the pop, so that a further call of allowPop agrees without saving or asking
    // again.
    self->discarding_ = true;
    self->closed_ = true;
    if (Navigator* navigator = Navigator::of(self)) navigator->popRouteOf(self, true);
  }(this, title, text));
  return false;
}

void PurchaseFormPage::shareRow(const QString& lineId) {
  const PurchaseRowUI* row = rowById(lineId);
  if (!row) return;
  detached(showPurchaseReceiptFlow(this, opened_.receiptNo, current_, *row));
}
