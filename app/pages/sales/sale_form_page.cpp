#include "pages/sales/sale_form_page.h"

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
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_cart_card.h"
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
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kDeepOrange(0xFF, 0x57, 0x22);
const QColor kBlue(0x19, 0x76, 0xD2);
constexpr int kPaymentHeight = 56;
constexpr int kGap = 12;

// The published permission state, the same one the gates follow.
bool hasPermission(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}

}  // namespace

// ---- model

SaleFormEntriesModel::SaleFormEntriesModel(SaleFormPage* page)
    : QAbstractListModel(page), page_(page) {}

int SaleFormEntriesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

void SaleFormEntriesModel::reset(QList<SaleListEntryRef> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

void SaleFormEntriesModel::refreshRow(int row) {
  if (row < 0 || row >= entries_.size()) return;
  Q_EMIT dataChanged(index(row), index(row));
}

QVariant SaleFormEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const SaleListEntryRef& entry = entries_[index.row()];
  if (role == IsPaymentRole) return entry.isPayment;
  if (entry.isPayment) {
    const PaymentRowState& row = *page_->payments_[entry.index];
    switch (role) {
      case TitleRole:
        return tr("Payment #%1").arg(entry.index + 1);
      case SubtitleRole:
        return formatDateTime(row.date);
      case SummaryRole:
        return row.label();
      case TotalRole:
        return fixedText(row.amount());
      case Qt::DisplayRole:
        return tr("Payment #%1").arg(entry.index + 1);
      default:
        return {};
    }
  }
  const SaleCardState& card = *page_->cards_[entry.index];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return tr("Sale #%1").arg(card.sale.receiptNo);
    case SubtitleRole:
      return formatDateTime(card.date);
    case SummaryRole:
      return foldedProductSummary(card);
    case SummaryNamesRole:
      return foldedSummaryLines(card).names;
    case SummaryQuantitiesRole:
      return foldedSummaryLines(card).quantities;
    case MoreRowsRole:
      return moreRowsText(foldedSummaryLines(card).more);
    case GrandTotalRole:
      return fixedText(cardTotals(card.rows).grandTotal);
    case TotalRole:
      return tr("Total %1").arg(fixedText(cardTotals(card.rows).grandTotal));
    case CashCreditRole:
      return card.isLoan ? tr("Credit") : tr("Cash");
    case SavedRole:
      return card.isSaved() ? tr("(saved)") : QString();
    case ExpandedRole:
      return card.expanded;
    case ReviewStatusRole:
      return static_cast<int>(card.sale.reviewStatus);
    case ReviewChipRole:
      if (AppState::isPendingDeleteRecord(card.sale)) return tr("Pending delete");
      if (AppState::isPendingEditRecord(card.sale)) return tr("Pending edit");
      return QString();
    default:
      return {};
  }
}

// ---- delegate

SaleFormDelegate::SaleFormDelegate(SaleFormPage* page) : QStyledItemDelegate(page), page_(page) {}

QSize SaleFormDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (QWidget* widget = page_->listView()->indexWidget(index)) {
    const int width = page_->listView()->viewport()->width();
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) layout->activate();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return {width, std::max(height, widget->minimumSizeHint().height()) + kGap};
  }
  const int width = page_->listView()->viewport()->width();
  if (index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) {
    return {width, kPaymentHeight + kGap};
  }
  return {width, foldedLayout(index, QRect(0, 0, width, 0)).height + kGap};
}

FoldedSaleLayout SaleFormDelegate::foldedLayout(const QModelIndex& index, const QRect& card) const {
  FoldedSaleTexts texts;
  texts.title = index.data(SaleFormEntriesModel::TitleRole).toString();
  texts.subtitle = index.data(SaleFormEntriesModel::SubtitleRole).toString();
  texts.total = index.data(SaleFormEntriesModel::TotalRole).toString();
  texts.totalFigure = index.data(SaleFormEntriesModel::GrandTotalRole).toString();
  texts.cashCredit = index.data(SaleFormEntriesModel::CashCreditRole).toString();
  texts.saved = index.data(SaleFormEntriesModel::SavedRole).toString();
  texts.summaryLines =
      static_cast<int>(index.data(SaleFormEntriesModel::SummaryNamesRole).toStringList().size());
  texts.more = !index.data(SaleFormEntriesModel::MoreRowsRole).toString().isEmpty();
  return foldedSaleLayout(card, texts, page_->listView()->font());
}

void SaleFormDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -kGap));
}

QRect SaleFormDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect row = page_->listView()->visualRect(index).adjusted(0, 0, 0, -kGap);
  // The delete button and the review controls sit at the end of the header line at any width.
  switch (part) {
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
  if (index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) {
    // A saved payment's "Edit" sits where a wide card's receipt button does.
    if (part == Part::header) return row;
    if (part == Part::receipt) return {row.right() - 190, row.top() + 16, 80, 32};
    return {};
  }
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
  if (page_->listView()->indexWidget(index)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
  const bool payment = index.data(SaleFormEntriesModel::IsPaymentRole).toBool();
  QColor background = payment ? QColor(0xF1, 0xF8, 0xE9) : QColor(Qt::white);
  if (!payment) {
    if (auto tint = reviewTint(index.data(SaleFormEntriesModel::ReviewStatusRole).toInt())) {
      background = *tint;
      background.setAlpha(255);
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

void SaleFormDelegate::paintFoldedSale(QPainter* painter, const QRect& card,
                                       const QModelIndex& index) const {
  namespace fonts = folded_sale_fonts;
  const QFont base = page_->listView()->font();
  const FoldedSaleLayout layout = foldedLayout(index, card);
  const bool credit =
      index.data(SaleFormEntriesModel::CashCreditRole).toString() == QLatin1String("Credit");
  const QColor accent = credit ? kDeepOrange : kGreen;
  const auto drawText = [painter](const QRect& rect, const QFont& font, const QColor& color,
                                  Qt::Alignment align, const QString& text) {
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, align | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
  };

  painter->drawPixmap(layout.arrow,
                      AppIcons::tinted(QStringLiteral("go-down-symbolic"), accent, 32));
  drawText(layout.title, fonts::title(base), Qt::black, Qt::AlignLeft,
           index.data(SaleFormEntriesModel::TitleRole).toString());
  drawText(layout.subtitle, fonts::small(base), accent, Qt::AlignLeft,
           index.data(SaleFormEntriesModel::SubtitleRole).toString());
  const QString saved = index.data(SaleFormEntriesModel::SavedRole).toString();
  const QString cashCredit = index.data(SaleFormEntriesModel::CashCreditRole).toString();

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
    for (qsizetype i = 0; i < layout.summaryLines.size() && i < names.size(); ++i) {
      const QRect line = layout.summaryLines[i];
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
  if (!layout.saved.isEmpty()) {
    drawText(layout.saved, fonts::small(base), Qt::gray, Qt::AlignLeft, saved);
  }
  painter->setFont(base);
  painter->setPen(QColor(0x60, 0x7D, 0x8B));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(layout.receipt, 4, 4);
  painter->drawText(layout.receipt, Qt::AlignCenter, tr("Receipt"));
  paintReviewOrDelete(painter, index);
}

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

void SaleFormDelegate::paintReviewOrDelete(QPainter* painter, const QModelIndex& index) const {
  switch (page_->foldedReview(index)) {
    case SaleFormPage::FoldedReview::buttons: {
      const bool pendingDelete = index.data(SaleFormEntriesModel::ReviewStatusRole).toInt() == 1;
      const QRect confirm = hitRect(index, Part::confirmReview).adjusted(6, 6, -6, -6);
      painter->setPen(QPen(kGreen, 1.6));
      painter->setBrush(Qt::NoBrush);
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
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

bool SaleFormDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                   const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip) return false;
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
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
    return false;
  }
  const SaleCardHandle& card = page_->cards()[entry.index];
  if (page_->foldedReview(index) == SaleFormPage::FoldedReview::buttons) {
    const QPoint at = mouse->position().toPoint();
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
  if (hitRect(index, Part::receipt).contains(mouse->position().toPoint())) {
    SaleCardSetup setup;
    setup.customerName = page_->customerName();
    setup.phone = page_->phone();
    setup.page = page_;
    detached(SaleCartCard::showReceiptOptions(card, setup));
    return true;
  }
  page_->toggleExpanded(card.get());
  return true;
}

// ---- page

SaleFormPage::SaleFormPage(const Sale& sale, bool embedded, bool isRetail, QWidget* parent)
    : QWidget(parent),
      customerName_(sale.customerName),
      customerId_(sale.customerId.value_or(QString())),
      phone_(sale.phone),
      scope_(scopeCustomerIdFor(customerId_)),
      embedded_(embedded),
      isRetail_(isRetail) {
  setObjectName(QStringLiteral("saleFormPage"));
  setFocusPolicy(Qt::StrongFocus);
  AppState& app = AppState::instance();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 12);

  if (!embedded_) {
    auto* header = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    auto* name = new QLabel(customerName_.isEmpty() ? tr("Customer") : customerName_);
    name->setObjectName(QStringLiteral("customerName"));
    name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    agent_ = new QLabel;
    agent_->setObjectName(QStringLiteral("agentName"));
    who->addWidget(name);
    who->addWidget(agent_);
    header->addLayout(who, 1);
    header->addWidget(new QLabel(tr("Balance")));
    balance_ = new QLabel;
    balance_->setObjectName(QStringLiteral("headerBalance"));
    header->addWidget(balance_);
    column->addLayout(header);
  }

  if (isRetail_) {
    modeToggle_ = new QWidget;
    auto* toggle = new QHBoxLayout(modeToggle_);
    toggle->setContentsMargins(0, 0, 0, 0);
    auto* lines =
        new QPushButton(AppIcons::themed(QStringLiteral("document-print")), tr("Sales Lines"));
    lines->setObjectName(QStringLiteral("salesLinesTab"));
    lines->setFlat(true);
    auto* quick =
        new QPushButton(AppIcons::themed(QStringLiteral("media-skip-forward")), tr("Quick Sell"));
    quick->setObjectName(QStringLiteral("quickSellTab"));
    quick->setFlat(true);
    connect(lines, &QPushButton::clicked, this, [this] { setQuickSellMode(false); });
    connect(quick, &QPushButton::clicked, this, [this] { setQuickSellMode(true); });
    toggle->addWidget(lines, 1);
    toggle->addWidget(quick, 1);
    column->addWidget(modeToggle_);
  }

  actionBar_ = new QWidget;
  auto* actions = new QHBoxLayout(actionBar_);
  actions->setContentsMargins(0, 0, 0, 0);
  if (!isPaymentReadOnly()) {
    auto* addPayment = new QPushButton(tr("Add Payment"));
    addPayment->setObjectName(QStringLiteral("addPaymentButton"));
    connect(addPayment, &QPushButton::clicked, this, &SaleFormPage::tryAddPaymentRow);
    actions->addWidget(new PermissionGate(QStringLiteral("customer_payments.create"), addPayment),
                       1);
  }
  if (canMutateSale()) {
    auto* addSale = new QPushButton(tr("Add Sale"));
    addSale->setObjectName(QStringLiteral("addSaleButton"));
    addSale->setStyleSheet(QStringLiteral("background: #2E7D32; color: white;"));
    connect(addSale, &QPushButton::clicked, this, &SaleFormPage::addSaleCard);
    actions->addWidget(new PermissionGate(QStringLiteral("sales.create"), addSale), 1);
  }
  column->addWidget(actionBar_);

  body_ = new QStackedWidget;
  auto* listPage = new QWidget;
  auto* listColumn = new QVBoxLayout(listPage);
  listColumn->setContentsMargins(0, 0, 0, 0);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("saleEntries"));
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setUniformItemSizes(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  model_ = new SaleFormEntriesModel(this);
  delegate_ = new SaleFormDelegate(this);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setMouseTracking(true);
  empty_ = new QLabel(tr("No sales yet. Tap \"Add Sale\" to start."));
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);
  listColumn->addWidget(list_, 1);
  listColumn->addWidget(empty_, 1);
  body_->addWidget(listPage);
  column->addWidget(body_, 1);

  auto* footer = new QHBoxLayout;
  footer->addWidget(new QLabel(tr("Total Amount")));
  footer->addStretch(1);
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("totalAmount"));
  total_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  footer->addWidget(total_);
  column->addLayout(footer);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (embedded_) {
    outer->addWidget(content);
  } else {
    auto* page = new QWidget;
    PageScaffold::wrap(page, tr("Sale Form"), content);
    outer->addWidget(page);
  }

  loadCards();
  connections_ << connect(&app.salesVersion, &VersionCounter::changed, this,
                          &SaleFormPage::handleSalesChanged);
  connections_ << connect(&app.partyListVersion, &VersionCounter::changed, this,
                          &SaleFormPage::refreshHeader);
  connections_ << connect(&app.salesVersion, &VersionCounter::changed, this,
                          &SaleFormPage::refreshTotal);
  connections_ << connect(&PermissionService::instance().stateNotifier(),
                          &PermissionStateNotifier::changed, list_->viewport(),
                          [this] { list_->viewport()->update(); });
  loadCustomerPayments();
  taxEnabled_ = app.isTaxEnabled();
  taxPercentage_ = app.getTaxPercentage();
  for (const SaleCardHandle& card : cards_) {
    if (!card->isSaved() && card->rows.size() == 1 && card->rows[0].isBlank()) {
      card->defaultTaxPercentage = defaultTaxPercentage();
      card->rows[0].taxPercentage = defaultTaxPercentage();
    }
  }
  app.loadIndependentSales();
  app.loadSalesAgents();
  agentName_ =
      app.salesAgentsNotifier.value() ? app.agentNameForCustomer(customerId_) : std::nullopt;
  if (isRetail_) {
    app.loadSaleRetailQuickSell();
    connections_ << connect(&app.saleRetailQuickSellNotifier, &ChangeNotifier::changed, this,
                            &SaleFormPage::refreshModeVisibility);
  }
  refreshModeVisibility();
  refreshHeader();
  refreshTotal();
  refreshList();
}

SaleFormPage::~SaleFormPage() {
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
}

bool SaleFormPage::canCreateSale() const { return hasPermission("sales.create"); }
bool SaleFormPage::canUpdateSale() const { return hasPermission("sales.update"); }
bool SaleFormPage::canDeleteSale() const { return hasPermission("sales.delete"); }
bool SaleFormPage::canManageCustomerPayments() const {
  return hasPermission("customer_payments.create");
}

double SaleFormPage::scopeBalance() const { return AppState::instance().customerBalance(scope_); }

bool SaleFormPage::anyUnsaved() const {
  return std::any_of(cards_.begin(), cards_.end(),
                     [](const SaleCardHandle& card) { return card->hasUnsavedChanges; });
}

bool SaleFormPage::allowPop() {
  if (anyUnsaved()) {
    SnackBarHelper::show(this, SnackBar{tr("Please save or delete unsaved sales")});
    return false;
  }
  return true;
}

void SaleFormPage::refreshDefaultCategory() {
  const QStringList options = categoryOptions(AppState::instance().items(),
                                              AppState::instance().categoryMemorySuggestions());
  defaultCategory_ = options.isEmpty() ? QString() : options.first();
}

SaleCardHandle SaleFormPage::cardFor(const Sale& sale, bool expanded) {
  return std::make_shared<SaleCardState>(
      SaleCardState::forSale(sale, expanded, defaultTaxPercentage(), defaultCategory_));
}

SaleCardHandle SaleFormPage::newBlankCard() {
  Sale sale;
  sale.customerId = scope_;
  sale.customerName = customerName_;
  sale.phone = phone_;
  sale.date = AppState::instance().now();
  sale.receiptNo = AppState::instance().nextSaleNumber();
  return cardFor(sale, true);
}

void SaleFormPage::loadCards() {
  // Read once per load: with thousands of sales, per card it was most of the first paint.
  refreshDefaultCategory();
  cards_.clear();
  for (const Sale& sale : scopeSales(AppState::instance().sales(), scope_)) {
    cards_.append(cardFor(sale, false));
  }
  if (canCreateSale()) cards_.prepend(newBlankCard());
}

void SaleFormPage::addSaleCard() {
  if (!canCreateSale()) return;
  refreshDefaultCategory();
  for (const SaleCardHandle& card : cards_) card->expanded = false;
  cards_.prepend(newBlankCard());
  refreshList();
}

void SaleFormPage::syncCards() {
  refreshDefaultCategory();
  cards_ = syncCardsWithSource(
      cards_, AppState::instance().sales(), scope_, canCreateSale(),
      [this] { return newBlankCard(); }, [this](const Sale& sale) { return cardFor(sale, false); });
  refreshList();
}

void SaleFormPage::handleSalesChanged() {
  if (anyUnsaved()) {
    pendingSalesSync_ = true;
    return;
  }
  pendingSalesSync_ = false;
  syncCards();
}

void SaleFormPage::flushPendingSalesSyncIfSafe() {
  if (!pendingSalesSync_ || anyUnsaved()) return;
  pendingSalesSync_ = false;
  syncCards();
}

void SaleFormPage::onCardSaved() {
  refreshList();
  flushPendingSalesSyncIfSafe();
}

void SaleFormPage::onCardDeleted(const SaleCardState* state) {
  cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                              [state](const SaleCardHandle& card) { return card.get() == state; }),
               cards_.end());
  refreshList();
  flushPendingSalesSyncIfSafe();
}

void SaleFormPage::toggleExpanded(const SaleCardState* state) {
  for (const SaleCardHandle& card : cards_) {
    if (card.get() == state) card->expanded = !card->expanded;
  }
  refreshList();
}

SaleCardSetup SaleFormPage::setupFor() {
  SaleCardSetup setup;
  setup.customerName = customerName_;
  setup.phone = phone_;
  setup.isReadOnly = !canMutateSale();
  setup.canCreate = canCreateSale();
  setup.canUpdate = canUpdateSale();
  setup.canDelete = canDeleteSale();
  setup.page = this;
  QPointer<SaleFormPage> self(this);
  setup.isStillShown = [self](const SaleCardState* state) {
    if (!self) return false;
    return std::any_of(self->cards_.begin(), self->cards_.end(),
                       [state](const SaleCardHandle& card) { return card.get() == state; });
  };
  setup.onSaved = [self] {
    if (self) self->onCardSaved();
  };
  setup.onUnsavedCleared = [self] {
    if (self) self->flushPendingSalesSyncIfSafe();
  };
  setup.onStateChanged = [self](const SaleCardState* state) {
    if (self) self->refreshCard(state);
  };
  setup.onRelayout = [self] {
    if (self) self->list_->doItemsLayout();
  };
  return setup;
}

SaleCardSetup SaleFormPage::setupForCard(const SaleCardHandle& card) {
  SaleCardSetup setup = setupFor();
  QPointer<SaleFormPage> self(this);
  const SaleCardState* state = card.get();
  setup.onDeleted = [self, state] {
    if (self) self->onCardDeleted(state);
  };
  return setup;
}

QWidget* SaleFormPage::cardWidgetFor(const SaleCardState* state) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const SaleListEntryRef& entry = model_->entries()[row];
    if (!entry.isPayment && cards_[entry.index].get() == state) {
      return list_->indexWidget(model_->index(row));
    }
  }
  return nullptr;
}

void SaleFormPage::placeIndexWidget(int row) {
  const SaleListEntryRef& entry = model_->entries()[row];
  const QModelIndex index = model_->index(row);
  QWidget* widget = nullptr;
  if (!entry.isPayment) {
    const SaleCardHandle& card = cards_[entry.index];
    if (!card->expanded) return;
    widget = new SaleCartCard(card, setupForCard(card), list_->viewport());
  } else {
    const PaymentRowHandle& payment = payments_[entry.index];
    if (payment->saved) return;
    PaymentRowActions actions;
    actions.number = static_cast<int>(entry.index) + 1;
    actions.readOnly = isPaymentReadOnly();
    actions.canManage = canMutateSale() && canManageCustomerPayments();
    actions.busy = busyPayments_.contains(payment.get());
    actions.onSaveOrEdit = [this, payment] { savePaymentRow(payment); };
    actions.onDelete = [this, payment] { deletePaymentRow(payment); };
    QPointer<SaleFormPage> self(this);
    actions.onPickDate = [self, payment] {
      detached([](QPointer<SaleFormPage> self, PaymentRowHandle payment) -> QCoro::Task<> {
        const std::optional<DateTime> picked = co_await pickDateTime(self, payment->date);
        if (!picked || !self) co_return;
        payment->date = *picked;
        self->refreshList();
      }(self, payment));
    };
    actions.onPickBank = [self, payment] {
      if (!self || !self->canMutateSale() || !self->canManageCustomerPayments()) return;
      detached([](QPointer<SaleFormPage> self, PaymentRowHandle payment) -> QCoro::Task<> {
        const std::optional<QString> bank = co_await pickBank(self, payment->bankName);
        if (!self) co_return;
        if (bank) {
          payment->bankName = bank;
          payment->methodEdited = true;
        }
        self->refreshList();
      }(self, payment));
    };
    actions.onRestore = [self, payment] {
      if (!self || !payment->paymentId) return;
      for (const CustomerPayment& stored : AppState::instance().customerPayments()) {
        if (stored.paymentId == *payment->paymentId) {
          *payment = PaymentRowState::fromPayment(stored, payment->localIndex);
        }
      }
      payment->saved = true;
      self->refreshList();
    };
    widget = new PaymentRowUI(payment, actions);
  }
  list_->setIndexWidget(index, widget);
}

void SaleFormPage::refreshList() {
  QList<DateTime> cardDates;
  for (const SaleCardHandle& card : cards_) cardDates << card->date;
  QList<DateTime> paymentDates;
  for (const PaymentRowHandle& payment : payments_) paymentDates << payment->date;
  model_->reset(mergedEntryOrder(cardDates, paymentDates));
  for (int row = 0; row < model_->rowCount(); ++row) placeIndexWidget(row);
  list_->doItemsLayout();
  const bool empty = model_->rowCount() == 0;
  list_->setVisible(!empty);
  empty_->setVisible(empty);
}

void SaleFormPage::refreshCard(const SaleCardState* state) {
  // Folding and unfolding change which rows carry widgets; anything else redraws one row.
  refreshList();
  (void)state;
}

void SaleFormPage::refreshHeader() {
  if (!balance_) return;
  const double balance = scopeBalance();
  balance_->setText(headerBalanceText(balance));
  balance_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;")
                              .arg((balanceOwes(balance) ? kRed : kGreen).name()));
  agent_->setText(agentName_ && !agentName_->isEmpty() ? tr("Agent: ") + *agentName_ : QString());
  agent_->setVisible(agentName_ && !agentName_->isEmpty());
}

void SaleFormPage::refreshTotal() {
  double total = 0;
  for (const Sale& sale : AppState::instance().sales()) {
    if (!sale.deleted && matchesScope(scope_, sale.customerId)) total += sale.totalWithTax();
  }
  total_->setText(fixedText(total));
}

void SaleFormPage::loadCustomerPayments() {
  QList<CustomerPayment> scoped;
  for (const CustomerPayment& payment : AppState::instance().customerPayments()) {
    if (!payment.deleted && matchesScope(scope_, payment.customerId)) scoped << payment;
  }
  std::stable_sort(
      scoped.begin(), scoped.end(),
      [](const CustomerPayment& a, const CustomerPayment& b) { return a.date > b.date; });
  for (const CustomerPayment& payment : scoped) {
    payments_.append(std::make_shared<PaymentRowState>(
        PaymentRowState::fromPayment(payment, nextPaymentRowIndex_++)));
  }
}

void SaleFormPage::tryAddPaymentRow() {
  if (isPaymentReadOnly()) return;
  if (!canAddPayment(scopeBalance())) {
    SnackBarHelper::show(this, SnackBar{tr("There is no pending payment.")});
    return;
  }
  auto row = std::make_shared<PaymentRowState>();
  row->date = AppState::instance().now();
  row->localIndex = nextPaymentRowIndex_++;
  payments_.prepend(row);
  refreshList();
}

bool SaleFormPage::canDeleteFolded(const QModelIndex& index) const {
  const SaleListEntryRef& entry = model_->entries()[index.row()];
  if (entry.isPayment || PermissionService::instance().state().isLoading) return false;
  const Sale& sale = cards_[entry.index]->sale;
  return canDeleteSale() && !AppState::isPendingReviewRecord(sale) &&
         AppState::instance().canEmployeeModify(sale);
}

void SaleFormPage::deleteFolded(const SaleCardHandle& card) {
  detached(SaleCartCard::deleteSale(card, setupForCard(card)));
}

SaleFormPage::FoldedReview SaleFormPage::foldedReview(const QModelIndex& index) const {
  const SaleListEntryRef& entry = model_->entries()[index.row()];
  if (entry.isPayment || !AppState::isPendingReviewRecord(cards_[entry.index]->sale)) {
    return FoldedReview::none;
  }
  // No permission gate: every user who did not sign in with a code is offered the decision,
  // and the business state refuses those who may not take it.
  return AuthService::instance().isQRUser() ? FoldedReview::chip : FoldedReview::buttons;
}

void SaleFormPage::reviewFolded(const SaleCardHandle& card, bool confirm) {
  if (!AppState::isPendingReviewRecord(card->sale) || AuthService::instance().isQRUser()) return;
  const SaleCardSetup setup = setupForCard(card);
  detached(confirm ? SaleCartCard::confirmReview(card, setup)
                   : SaleCartCard::restoreOrRevertReview(card, setup));
}

void SaleFormPage::editOrSavePayment(const PaymentRowHandle& row) { savePaymentRow(row); }

void SaleFormPage::removePayment(const PaymentRowHandle& row) { deletePaymentRow(row); }

void SaleFormPage::savePaymentRow(const PaymentRowHandle& row) {
  if (!canMutateSale() || !canManageCustomerPayments()) return;
  if (busyPayments_.contains(row.get())) return;
  if (row->saved) {
    row->saved = false;
    refreshList();
    return;
  }
  const bool isNew = !row->paymentId.has_value();
  if (const auto refusal = paymentSaveRefusal(row->amount(), scopeBalance(), isNew)) {
    SnackBarHelper::show(this, SnackBar{*refusal});
    return;
  }
  CustomerPayment payment;
  payment.customerName = customerName_;
  payment.customerId = scope_;
  payment.date = row->date;
  payment.amount = row->amount();
  payment.method = row->methodText();
  try {
    AppState& app = AppState::instance();
    if (row->paymentId) {
      row->paymentId = app.replaceCustomerPayment(*row->paymentId, payment);
    } else {
      app.addCustomerPayment(payment);
      row->paymentId = payment.paymentId;
    }
  } catch (const std::exception& error) {
    showScreenError(this, error);
    return;
  }
  row->saved = true;
  row->storedMethodText = payment.method;
  row->methodEdited = false;
  refreshHeader();
  refreshList();
}

void SaleFormPage::deletePaymentRow(const PaymentRowHandle& row) {
  if (!canMutateSale() || !canManageCustomerPayments()) return;
  const auto remove = [this, &row] {
    payments_.removeAll(row);
    refreshHeader();
    refreshList();
  };
  if (!row->saved && !row->paymentId) {
    remove();
    return;
  }
  if (!row->saved) {
    // A stored payment under edit: only the row goes; the payment stays stored.
    remove();
    return;
  }
  try {
    AppState::instance().deleteCustomerPayment(*row->paymentId);
  } catch (const std::exception& error) {
    showScreenError(this, error);
    return;
  }
  remove();
}

bool SaleFormPage::quickSellOn() const {
  return isRetail_ && AppState::instance().saleRetailQuickSellNotifier.value();
}

void SaleFormPage::setQuickSellMode(bool on) {
  if (!canMutateSale() || on == quickSellOn()) return;
  if (!on) {
    // Back to the lines: the cards are read again, unsaved typing included.
    cards_.clear();
    loadCards();
    refreshList();
  }
  // The page shows what the quick-sell setting holds; a refused write changes nothing.
  try {
    AppState::instance().setSaleRetailQuickSell(on);
  } catch (const std::exception& error) {
    SnackBarHelper::show(this, SnackBar{tr("Failed to save: ") + errorText(error)});
  }
  refreshModeVisibility();
}

void SaleFormPage::refreshModeVisibility() {
  const bool quick = quickSellOn();
  if (quick && !quickSell_) {
    quickSell_ = new QuickSellPanel(this);
    body_->addWidget(quickSell_);
  }
  body_->setCurrentIndex(quick ? 1 : 0);
  actionBar_->setVisible(!quick);
  if (modeToggle_) {
    const auto tabs = modeToggle_->findChildren<QPushButton*>();
    for (QPushButton* tab : tabs) {
      const bool selected = (tab->objectName() == QLatin1String("quickSellTab")) == quick;
      tab->setEnabled(canMutateSale());
      tab->setStyleSheet(selected ? QStringLiteral("color: #1E90FF; font-weight: 700; "
                                                   "border-bottom: 3px solid #1E90FF;")
                                  : QStringLiteral("color: grey;"));
    }
  }
}

void SaleFormPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  list_->doItemsLayout();
}
