/*
 * Draws folded sales and saved payments straight onto the list view and answers their clicks and
 * tool tips, with no widget per row. The texts come from the model's roles; rows that hold an
 * index widget are measured through that widget and skipped when painting. Geometry has one
 * source: foldedLayout places a sale's texts, and hitRect gives the places of buttons and chip to
 * painting, tool tips and clicks alike, so what is drawn and what reacts stay together. The page
 * decides which review or delete controls a row offers and carries out the actions.
 */
#include "pages/sales/sale_form_delegate.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/config.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/saved_payment_layout.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/error_text.h"
#include "viewmodels/sale_item_choices.h"
#include "widgets/app_icons.h"
#include "widgets/bank_picker.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

namespace {
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kDeepOrange(0xFF, 0x57, 0x22);
const QColor kBlue(0x19, 0x76, 0xD2);
// Height of a saved payment without the gap: its 32 pixel buttons start 16 below the top, which
// leaves 8 below them.
constexpr int kPaymentHeight = 56;
// Blank strip under each entry. sizeHint adds it to the row, and painting, hit testing and editor
// placement take it off again, so a change here reaches them together.
constexpr int kGap = 12;
}  // namespace

// The page is also the QObject parent, so the delegate is destroyed with it and page_ needs no
// null check.
SaleFormDelegate::SaleFormDelegate(SaleFormPage* page) : QStyledItemDelegate(page), page_(page) {}

QSize SaleFormDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // A row with a widget is as tall as the widget needs at the viewport's width; the entry's texts
  // play no part.
  if (QWidget* widget = page_->listView()->indexWidget(index)) {
    const int width = page_->listView()->viewport()->width();
    // Polishing applies the style and fonts, and activating the layout works off pending changes.
    // Without them a widget just built or rebuilt could be measured at an outdated height.
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) layout->activate();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // The minimum hint is a floor, so a height-for-width result that comes out smaller can't
    // squeeze the content.
    return {width, std::max(height, widget->minimumSizeHint().height()) + kGap};
  }
  const int width = page_->listView()->viewport()->width();
  if (index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) {
    return {width, kPaymentHeight + kGap};
  }
  // Only the two counts are read here. A view may ask for the size of every row, and a text role
  // would make the model build and keep that row's texts.
  const int lines = index.data(SaleFormEntriesModel::SummaryLineCountRole).toInt();
  const bool more = index.data(SaleFormEntriesModel::MoreRowCountRole).toInt() > 0;
  return {width, foldedSaleHeight(width, lines, more) + kGap};
}

// Expects the card without its gap. The texts are measured with the list view's font, the same
// base paintFoldedSale derives its fonts from; another font there would no longer fit these
// rectangles.
FoldedSaleLayout SaleFormDelegate::foldedLayout(const QModelIndex& index, const QRect& card) const {
  FoldedSaleTexts texts;
  texts.title = index.data(SaleFormEntriesModel::TitleRole).toString();
  texts.subtitle = index.data(SaleFormEntriesModel::SubtitleRole).toString();
  texts.total = index.data(SaleFormEntriesModel::TotalRole).toString();
  texts.totalFigure = index.data(SaleFormEntriesModel::GrandTotalRole).toString();
  texts.cashCredit = index.data(SaleFormEntriesModel::CashCreditRole).toString();
  texts.saved = index.data(SaleFormEntriesModel::SavedRole).toString();
  // The number of names has to match SummaryLineCountRole, from which sizeHint took the row's
  // height.
  texts.summaryLines =
      static_cast<int>(index.data(SaleFormEntriesModel::SummaryNamesRole).toStringList().size());
  texts.more = !index.data(SaleFormEntriesModel::MoreRowsRole).toString().isEmpty();
  return foldedSaleLayout(card, texts, page_->listView()->font());
}

void SaleFormDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
  // Cuts off the gap that sizeHint added, so the widget ends where a painted card would.
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -kGap));
}

QRect SaleFormDelegate::hitRect(const QModelIndex& index, Part part) const {
  // visualRect gives viewport coordinates, the same system as option.rect in paint and the
  // positions of mouse and help events, so the results compare directly.
  const QRect row = page_->listView()->visualRect(index).adjusted(0, 0, 0, -kGap);
  // The delete button and the review controls sit at the end of the header line at any width.
  switch (part) {
    // Delete and restore share one place, since paintReviewOrDelete draws only one of them.
    // QRect::right() is the last pixel inside: in a row from 0 to 399 this button covers 355 to
    // 386, confirm covers 319 to 350 with 4 pixels between them, and the chip covers 293 to 386.
    case Part::remove:
    case Part::restoreReview:
      return {row.right() - 44, row.top() + 16, 32, 32};
    case Part::confirmReview:
      return {row.right() - 80, row.top() + 16, 32, 32};
    case Part::reviewChip:
      return {row.right() - 106, row.top() + 20, 94, 24};
    default:
      break;
  }
  // Payments have no folded layout, so just these two parts exist besides the fixed ones above.
  // The empty rectangle for the rest contains no point, so a hit test on it fails.
  if (index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) {
    // A saved payment's "Edit" sits where a wide card's receipt button does.
    if (part == Part::header) return row;
    if (part == Part::receipt) return {row.right() - 190, row.top() + 16, 80, 32};
    return {};
  }
  // Worked out anew on each call, so the answer follows the current texts and width.
  const FoldedSaleLayout layout = foldedLayout(index, row);
  switch (part) {
    case Part::header:
      return layout.header;
    case Part::receipt:
      return layout.receipt;
    case Part::products:
      return layout.products;
    case Part::total:
      return layout.total;
    case Part::cashCredit:
      return layout.cashCredit;
    case Part::saved:
      return layout.saved;
    case Part::summaryBlock:
      return layout.summaryBlock;
    default:
      return {};
  }
}

void SaleFormDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The widget covers this row and paints itself.
  if (page_->listView()->indexWidget(index)) return;
  // The helpers below change pen, brush and font freely; the restore at the end keeps that from
  // leaking into the next row.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
  const bool payment = index.data(SaleFormEntriesModel::IsPaymentRole).toBool();
  QColor background = payment ? QColor(0xF1, 0xF8, 0xE9) : QColor(Qt::white);
  if (!payment) {
    if (auto tint = reviewTint(index.data(SaleFormEntriesModel::ReviewStatusRole).toInt())) {
      background = *tint;
      background.setAlpha(255);
      // Mixes the tint with white by its alpha, channel by channel, to get an opaque colour: a
      // channel of 0.2 at alpha 0.1 becomes 1 - 0.8 * 0.1 = 0.92.
      background = QColor::fromRgbF(1 - (1 - tint->redF()) * tint->alphaF(),
                                    1 - (1 - tint->greenF()) * tint->alphaF(),
                                    1 - (1 - tint->blueF()) * tint->alphaF());
    }
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, background);
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawPath(path);
  if (payment) {
    paintPayment(painter, option, card, index);
  } else {
    paintFoldedSale(painter, card, index);
  }
  painter->restore();
}

// Follows foldedLayout's choice: a wide card has products and total in the header line, a narrow
// one lists its rows with a total line below. The controls at the end of the header come last,
// over the rest.
void SaleFormDelegate::paintFoldedSale(QPainter* painter, const QRect& card,
                                       const QModelIndex& index) const {
  namespace fonts = folded_sale_fonts;
  const QFont base = page_->listView()->font();
  const FoldedSaleLayout layout = foldedLayout(index, card);
  const bool credit =
      index.data(SaleFormEntriesModel::CashCreditRole).toString() == QLatin1String("Credit");
  const QColor accent = credit ? kDeepOrange : kGreen;
  // Shortens the text to the rectangle's width before isolatedName gets it, so anything added
  // there is neither measured nor cut off.
  const auto drawText = [painter](const QRect& rect, const QFont& font, const QColor& color,
                                  Qt::Alignment align, const QString& text) {
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(
        rect, align | Qt::AlignVCenter,
        isolatedName(QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width())));
  };

  painter->drawPixmap(layout.arrow,
                      AppIcons::tinted(QStringLiteral("go-down-symbolic"), accent, 32));
  drawText(layout.title, fonts::title(base), Qt::black, Qt::AlignLeft,
           index.data(SaleFormEntriesModel::TitleRole).toString());
  drawText(layout.subtitle, fonts::small(base), accent, Qt::AlignLeft,
           index.data(SaleFormEntriesModel::SubtitleRole).toString());
  const QString saved = index.data(SaleFormEntriesModel::SavedRole).toString();
  const QString cashCredit = index.data(SaleFormEntriesModel::CashCreditRole).toString();

  // The wide total is one text with its label, such as "Total 12.50"; the narrow branch draws the
  // label and the bare figure apart, at opposite ends of the line.
  if (layout.wide) {
    drawText(layout.products, fonts::products(base), Qt::black, Qt::AlignLeft,
             index.data(SaleFormEntriesModel::SummaryRole).toString());
    drawText(layout.total, fonts::total(base), accent, Qt::AlignLeft,
             index.data(SaleFormEntriesModel::TotalRole).toString());
  } else {
    const QStringList names = index.data(SaleFormEntriesModel::SummaryNamesRole).toStringList();
    const QStringList quantities =
        index.data(SaleFormEntriesModel::SummaryQuantitiesRole).toStringList();
    const QFont quantityFont = fonts::quantity(base);
    // Bounded by both lists, so a layout with more lines than names reads nothing past the end;
    // value(i) likewise gives an empty text where a quantity is missing.
    for (qsizetype i = 0; i < layout.summaryLines.size() && i < names.size(); ++i) {
      const QRect line = layout.summaryLines[i];
      // The quantity keeps its full width and the name is shortened instead. On a line from 0 to
      // 299 with a quantity 22 wide, 24 are reserved: the name gets 0 to 267, the quantity 276 to
      // 299, and 8 pixels stay free between them.
      const int quantityWidth =
          QFontMetrics(quantityFont).horizontalAdvance(quantities.value(i)) + 2;
      drawText(line.adjusted(0, 0, -(quantityWidth + 8), 0), fonts::products(base), Qt::black,
               Qt::AlignLeft, names[i]);
      drawText(QRect(line.right() - quantityWidth + 1, line.top(), quantityWidth, line.height()),
               quantityFont, Qt::black, Qt::AlignRight, quantities.value(i));
    }
    if (!layout.more.isEmpty()) {
      drawText(layout.more, fonts::small(base), Qt::gray, Qt::AlignLeft,
               index.data(SaleFormEntriesModel::MoreRowsRole).toString());
    }
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawLine(layout.totalLine.left(), layout.dividerY, layout.totalLine.right(),
                      layout.dividerY);
    drawText(layout.totalLine, base, Qt::black, Qt::AlignLeft, tr("Total"));
    drawText(layout.total, fonts::total(base), accent, Qt::AlignRight,
             index.data(SaleFormEntriesModel::GrandTotalRole).toString());
  }
  drawText(layout.cashCredit, fonts::cashCredit(base), accent, Qt::AlignLeft, cashCredit);
  // A sale the shop never recorded says so where "(saved)" stands, and prints no receipt.
  const bool receiptOffered = index.data(SaleFormEntriesModel::ReceiptOfferedRole).toBool();
  if (!layout.saved.isEmpty()) {
    drawText(layout.saved, fonts::small(base),
             receiptOffered ? QColor(Qt::gray) : QColor(0xE6, 0x51, 0x00), Qt::AlignLeft, saved);
  }
  // editorEvent tests the same role before it opens the receipt, so the button reacts only where
  // it is drawn.
  if (receiptOffered) {
    painter->setFont(base);
    painter->setPen(QColor(0x60, 0x7D, 0x8B));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(layout.receipt, 4, 4);
    painter->drawText(layout.receipt, Qt::AlignCenter, tr("Receipt"));
  }
  paintReviewOrDelete(painter, index);
}

// Measures the texts first and lets savedPaymentLayout place them, then picks fonts and colours by
// whether the result is narrow.
void SaleFormDelegate::paintPayment(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QRect& card, const QModelIndex& index) const {
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  QFont small = option.font;
  small.setPixelSize(11);
  const QRect text = card.adjusted(14, 8, -14, -8);
  const QString title = index.data(SaleFormEntriesModel::TitleRole).toString();
  const QString date = index.data(SaleFormEntriesModel::SubtitleRole).toString();
  const QString amount = index.data(SaleFormEntriesModel::TotalRole).toString();
  QString method = index.data(SaleFormEntriesModel::SummaryRole).toString();
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics smallMetrics(small);
  // The left edge of "Edit" is handed over even if the button isn't drawn, so the texts lie the
  // same with or without the right to edit. The method is measured with its dot, which is appended
  // only once the layout turns out narrow.
  const SavedPaymentLayout layout = savedPaymentLayout(
      text, card.width(), hitRect(index, Part::receipt).left(),
      boldMetrics.horizontalAdvance(title), boldMetrics.horizontalAdvance(amount),
      smallMetrics.horizontalAdvance(method + QStringLiteral(" ·")));
  if (layout.narrow) method += QStringLiteral(" ·");
  const auto draw = [painter](const QRect& rect, const QFont& font, const QColor& color,
                              Qt::Alignment align, const QString& line) {
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, align | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(line, Qt::ElideRight, rect.width()));
  };
  draw(layout.title, bold, Qt::black, Qt::AlignLeft, title);
  draw(layout.date, small, Qt::darkGray, Qt::AlignLeft, date);
  draw(layout.amount, layout.narrow ? bold : option.font, kGreen, Qt::AlignRight, amount);
  draw(layout.method, layout.narrow ? small : option.font, layout.narrow ? Qt::darkGray : Qt::black,
       Qt::AlignLeft, method);
  painter->setFont(option.font);
  if (page_->canMutateSale() && page_->canManageCustomerPayments()) {
    // A saved payment offers "Edit" and delete in the places of a card's receipt and delete.
    const QRect edit = hitRect(index, Part::receipt);
    painter->setPen(QColor(0xEF, 0x6C, 0x00));
    painter->drawRoundedRect(edit, 4, 4);
    painter->drawText(edit, Qt::AlignCenter, tr("Edit"));
    AppIcons::themed(QStringLiteral("edit-delete"))
        .paint(painter, hitRect(index, Part::remove).adjusted(6, 6, -6, -6));
  }
}

// Review controls take the place of delete: the first two cases return before the delete icon is
// reached. A review status of 1 is a pending deletion; any other status here is treated as a
// pending edit.
void SaleFormDelegate::paintReviewOrDelete(QPainter* painter, const QModelIndex& index) const {
  switch (page_->foldedReview(index)) {
    case SaleFormPage::FoldedReview::buttons: {
      const bool pendingDelete = index.data(SaleFormEntriesModel::ReviewStatusRole).toInt() == 1;
      // The inset turns the 32 pixel click area into a 20 pixel drawing, so the target is larger
      // than the icon.
      const QRect confirm = hitRect(index, Part::confirmReview).adjusted(6, 6, -6, -6);
      painter->setPen(QPen(kGreen, 1.6));
      painter->setBrush(Qt::NoBrush);
      // Half the pen's width of 1.6 is taken off each side, which keeps the ring's stroke inside
      // the rectangle.
      painter->drawEllipse(QRectF(confirm).adjusted(0.8, 0.8, -0.8, -0.8));
      painter->drawPixmap(confirm.adjusted(5, 5, -5, -5),
                          AppIcons::tinted(QStringLiteral("emblem-ok-symbolic"), kGreen, 40));
      painter->drawPixmap(hitRect(index, Part::restoreReview).adjusted(6, 6, -6, -6),
                          AppIcons::tinted(pendingDelete ? QStringLiteral("view-refresh-symbolic")
                                                         : QStringLiteral("edit-undo-symbolic"),
                                           kBlue, 40));
      return;
    }
    case SaleFormPage::FoldedReview::chip: {
      const bool pendingDelete = index.data(SaleFormEntriesModel::ReviewStatusRole).toInt() == 1;
      QColor fill = pendingDelete ? QColor(0xF4, 0x43, 0x36) : QColor(0xFF, 0x98, 0x00);
      fill.setAlpha(31);
      const QRect chip = hitRect(index, Part::reviewChip);
      QPainterPath path;
      path.addRoundedRect(QRectF(chip), 8, 8);
      painter->fillPath(path, fill);
      QFont small = painter->font();
      small.setPixelSize(11);
      painter->setFont(small);
      painter->setPen(pendingDelete ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xE6, 0x51, 0x00));
      painter->drawText(chip, Qt::AlignCenter,
                        index.data(SaleFormEntriesModel::ReviewChipRole).toString());
      return;
    }
    case SaleFormPage::FoldedReview::none:
      break;
  }
  if (page_->canDeleteFolded(index)) {
    AppIcons::themed(QStringLiteral("edit-delete"))
        .paint(painter, hitRect(index, Part::remove).adjusted(6, 6, -6, -6));
  }
}

// Gives tips for the review buttons and delete of a folded sale. Payments, rows with a widget and
// other events go to the base class.
bool SaleFormDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip || !index.isValid() ||
      index.data(SaleFormEntriesModel::IsPaymentRole).toBool() ||
      page_->listView()->indexWidget(index)) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QPoint at = event->pos();
  const bool pendingDelete = index.data(SaleFormEntriesModel::ReviewStatusRole).toInt() == 1;
  QString tip;
  switch (page_->foldedReview(index)) {
    case SaleFormPage::FoldedReview::buttons:
      if (hitRect(index, Part::confirmReview).contains(at)) {
        tip = pendingDelete ? tr("Confirm deletion") : tr("Confirm edit");
      } else if (hitRect(index, Part::restoreReview).contains(at)) {
        tip = pendingDelete ? tr("Restore sale") : tr("Revert edit");
      }
      break;
    case SaleFormPage::FoldedReview::chip:
      break;
    case SaleFormPage::FoldedReview::none:
      if (page_->canDeleteFolded(index) && hitRect(index, Part::remove).contains(at)) {
        tip = tr("Delete sale");
      }
      break;
  }
  // Hides a tip left from a button the pointer has just moved off. Returning true keeps the base
  // class from handling the event as well.
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

// Tries the small targets first and falls back to unfolding the card: review buttons, delete,
// receipt, then the toggle. Only a mouse release acts; for other events false leaves the view to
// its own handling.
bool SaleFormDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                   const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip) return false;
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // entry.index counts within the page's payments or within its cards, not within the merged list,
  // so it must not be mixed up with index.row().
  const SaleListEntryRef& entry = page_->model()->entries()[index.row()];
  if (entry.isPayment) {
    const PaymentRowHandle row = page_->paymentRows()[entry.index];
    const QPoint at = mouse->position().toPoint();
    if (hitRect(index, Part::receipt).contains(at)) {
      page_->editOrSavePayment(row);
      return true;
    }
    if (hitRect(index, Part::remove).contains(at)) {
      page_->removePayment(row);
      return true;
    }
    // A payment has nothing to unfold, so a click beside its buttons is left to the view.
    return false;
  }
  const SaleCardHandle& card = page_->loadedCard(entry.index);
  if (page_->foldedReview(index) == SaleFormPage::FoldedReview::buttons) {
    const QPoint at = mouse->position().toPoint();
    // A click that misses both buttons isn't used up; it goes on to the checks below and may still
    // unfold the card.
    for (const bool confirm : {true, false}) {
      if (hitRect(index, confirm ? Part::confirmReview : Part::restoreReview).contains(at)) {
        page_->reviewFolded(card, confirm);
        return true;
      }
    }
  }
  if (page_->canDeleteFolded(index) &&
      hitRect(index, Part::remove).contains(mouse->position().toPoint())) {
    page_->deleteFolded(card);
    return true;
  }
  if (index.data(SaleFormEntriesModel::ReceiptOfferedRole).toBool() &&
      hitRect(index, Part::receipt).contains(mouse->position().toPoint())) {
    // Only what is set here is filled in: the rights keep their default of false and the callbacks
    // stay empty.
    SaleCardSetup setup;
    setup.customerName = page_->customerName();
    setup.phone = page_->phone();
    setup.page = page_;
    // The coroutine may outlast this call. It takes card and setup by value, so its frame holds
    // its own copies, and the QPointer in setup turns null if the page is destroyed meanwhile.
    detached(SaleCartCard::showReceiptOptions(card, setup));
    return true;
  }
  page_->toggleExpanded(card.get());
  return true;
}
