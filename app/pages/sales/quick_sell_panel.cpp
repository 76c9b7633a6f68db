/*
 * Offers products as tiles from which one unit is sold with a tap and the last such sale is undone
 * by holding a button. QuickSellPanel fills QuickSellModel, which asks the panel back which items
 * are being sold or can be undone; the delegate paints the tiles and turns mouse events into
 * sellOneUnit, startHold and cancelHold. Painting and hit tests share hitRect, so the buttons
 * react where they are drawn. A completed sale or undo rebuilds the model, after which older
 * indexes and references into its list are no longer valid.
 */
#include "pages/sales/quick_sell_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "access_control/application/permission_service.h"
#include "core/rtl_text.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "state/app_state.h"
#include "utils/two_line_text.h"
#include "viewmodels/error_text.h"
#include "viewmodels/quick_sell.h"
#include "viewmodels/sale_stock_check.h"
#include "viewmodels/sales_layout.h"
#include "widgets/app_icons.h"
#include "widgets/stock_warning_badge.h"

namespace {
constexpr int kTileWidth = 420;
constexpr int kTileHeight = 96;
constexpr int kGap = 12;

bool can(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}
}  // namespace

QuickSellModel::QuickSellModel(QuickSellPanel* panel) : QAbstractListModel(panel), panel_(panel) {}

int QuickSellModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

void QuickSellModel::reset(QList<Item> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

void QuickSellModel::refreshAll() {
  // An empty list would ask for an index of row -1, so nothing is announced then.
  if (!items_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

QVariant QuickSellModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const Item& item = items_[index.row()];
  const bool out = !(item.quantity > 0);
  const bool busy = panel_->isSelling(item.itemId);
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return item.name;
    case CategoryRole:
      return item.category.trimmed().isEmpty() ? QString() : item.category;
    case PriceRole:
      return fixedText(item.price);
    case BadgeRole:
      return stockBadge(item.quantity).text;
    case SellTextRole:
      return busy ? QString() : out ? tr("Out") : tr("Sell");
    case SellEnabledRole:
      return !out && !busy;
    case UndoEnabledRole:
      // Undo takes three things at once: the permission to delete sales, a sale made from this
      // panel, and no sale of the item in progress.
      return can("sales.delete") && panel_->hasUndo(item.itemId) && !busy;
    case HoldRole:
      return panel_->holdProgress(item.itemId);
    default:
      return {};
  }
}

QuickSellDelegate::QuickSellDelegate(QuickSellPanel* panel)
    : QStyledItemDelegate(panel), panel_(panel) {}

QSize QuickSellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const int width = panel_->grid()->viewport()->width();
  // In a grid the tile is at most 420 wide and shrinks with a narrower viewport; in a list it
  // fills the row. The height is the same for all tiles, and setUniformItemSizes relies on tiles
  // of one size.
  return {isQuickSellGrid(panel_->width()) ? std::min(kTileWidth, width) : width - 2, kTileHeight};
  (void)option;
}

QRect QuickSellDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect tile = panel_->grid()->visualRect(index);
  // The undo and sell parts fill this bar: 44 + 1 + 131 = 176. For a 420 by 96 tile at 0,0,
  // right() is 419 and bottom() 95, so the bar starts at 231,47, undo takes 231 to 274 and sell
  // 276 to 406.
  const QRect button(tile.right() - 12 - 176, tile.bottom() - 12 - 36, 176, 36);
  switch (part) {
    case Part::tile:
      return tile;
    case Part::undo:
      return {button.left(), button.top(), 44, 36};
    case Part::sell:
      return {button.left() + 45, button.top(), 131, 36};
  }
  return tile;
}

void QuickSellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect tile = option.rect;
  QPainterPath path;
  path.addRoundedRect(QRectF(tile).adjusted(1, 1, -1, -1), 10, 10);
  painter->fillPath(path, Qt::white);
  painter->setPen(QColor(0xE0, 0xE0, 0xE0));
  painter->drawPath(path);
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  // The name in at most two lines, the second ending in "…": the box holds two lines, and a
  // third would be cut through its letters.
  const QRect text(tile.left() + 12, tile.top() + 8, tile.width() - 210, 40);
  // Each line in its own direction: a line break ends an isolate.
  QStringList nameLines = twoLineElided(index.data(QuickSellModel::NameRole).toString(),
                                        QFontMetrics(bold), text.width())
                              .split(QLatin1Char('\n'));
  for (QString& nameLine : nameLines) nameLine = isolatedName(nameLine);
  painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, nameLines.join(QLatin1Char('\n')));
  painter->setFont(option.font);
  const Item& item = panel_->model()->items()[index.row()];
  const StockBadge badge = stockBadge(item.quantity);
  const QSize badgeSize = StockWarningBadge::badgeSize(badge, option.font);
  // The category and the chip share the room left of the buttons; the category gives way, so
  // the chip is never under them.
  const QString category = index.data(QuickSellModel::CategoryRole).toString();
  int left = tile.left() + 12;
  const int buttonsLeft = can("sales.create") ? hitRect(index, Part::undo).left() : tile.right();
  // With undo at 231, left at 12 and a badge 130 wide, 231 - 8 - 130 - 6 - 12 leaves 75 for the
  // category; a badge 60 wide would leave 145, cut to 90. Below the width of three ellipses the
  // category is dropped and the badge moves to the left edge.
  const int categoryRoom = std::min(90, buttonsLeft - 8 - badgeSize.width() - 6 - left);
  if (!category.isEmpty() && categoryRoom >= painter->fontMetrics().horizontalAdvance(u'…') * 3) {
    painter->setPen(Qt::darkGray);
    painter->drawText(QRect(left, tile.bottom() - 34, categoryRoom, 24), Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(category, Qt::ElideRight, categoryRoom));
    left += categoryRoom + 6;
  }
  StockWarningBadge::paintBadge(
      *painter, QRect(QPoint(left, tile.bottom() - 10 - badgeSize.height()), badgeSize), badge,
      option.font);
  painter->setPen(Qt::black);
  painter->setFont(bold);
  painter->drawText(QRect(tile.right() - 200, tile.top() + 8, 188, 24), Qt::AlignRight,
                    index.data(QuickSellModel::PriceRole).toString());
  if (can("sales.create")) {
    const QRect undo = hitRect(index, Part::undo);
    const QRect sell = hitRect(index, Part::sell);
    const bool undoOn = index.data(QuickSellModel::UndoEnabledRole).toBool();
    const bool sellOn = index.data(QuickSellModel::SellEnabledRole).toBool();
    QPainterPath bar;
    bar.addRoundedRect(QRectF(undo.united(sell)), 18, 18);
    // The clip rounds the outer corners of both parts at once, since each is filled as a plain
    // rectangle. It lasts until the painter is restored.
    painter->setClipPath(bar);
    painter->fillRect(undo, undoOn ? QColor(0x61, 0x61, 0x61) : QColor(0xBD, 0xBD, 0xBD));
    const double hold = index.data(QuickSellModel::HoldRole).toDouble();
    if (hold > 0) {
      QRect filled = undo;
      // Hold progress runs from 0 to 1, so halfway 22 of the 44 pixels are lightened.
      filled.setWidth(static_cast<int>(undo.width() * hold));
      painter->fillRect(filled, QColor(255, 255, 255, 90));
    }
    AppIcons::themed(QStringLiteral("edit-undo"))
        .paint(painter, QRect(undo.center().x() - 9, undo.center().y() - 9, 18, 18));
    painter->fillRect(sell, sellOn ? QColor(0x4C, 0xAF, 0x50) : QColor(0xE0, 0xE0, 0xE0));
    painter->setPen(sellOn ? Qt::white : QColor(0x9E, 0x9E, 0x9E));
    const QString word = index.data(QuickSellModel::SellTextRole).toString();
    painter->drawText(sell, Qt::AlignCenter, word.isEmpty() ? QStringLiteral("…") : word);
  }
  painter->restore();
}

bool QuickSellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                    const QModelIndex& index) {
  // Without this permission paint draws no buttons, so their places must not react either; undo
  // therefore needs it besides sales.delete.
  if (!can("sales.create")) return false;
  // A copy, because sellOneUnit rebuilds the model and still reads the item's name afterwards; a
  // reference into the list could by then point at freed data.
  const Item item = panel_->model()->items()[index.row()];
  if (event->type() == QEvent::MouseButtonPress) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (hitRect(index, Part::undo).contains(at)) {
      panel_->startHold(item.itemId);
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* release = static_cast<QMouseEvent*>(event);
    // Letting go before the hold is complete calls off the undo. After a completed hold there is
    // no animation left and this does nothing.
    panel_->cancelHold(item.itemId);
    if (hitRect(index, Part::sell).contains(release->position().toPoint()) &&
        index.data(QuickSellModel::SellEnabledRole).toBool()) {
      // Two taps on "Sell" that make one gesture make one sale: the second does nothing.
      if (isSecondTap(item.itemId, release)) return true;
      lastSoldItemId_ = item.itemId;
      lastSold_.start();
      // The sale runs on the screen thread: taps made meanwhile wait in the queue and come
      // after it, with the times they were made at.
      panel_->sellOneUnit(item);
      // The clock was started before the sale, so the elapsed time covers the sale itself. With a
      // release at 10000, a sale of 900 ms and a double-click interval of 400, taps on the same
      // item up to 10900 are ignored; a sale of 50 ms gives 10400.
      const quint64 busy =
          std::max<qint64>(lastSold_.elapsed(), QApplication::doubleClickInterval());
      lastSaleBusyUntil_ = release->timestamp() + busy;
      return true;
    }
  }
  return false;
}

bool QuickSellDelegate::eventFilter(QObject* watched, QEvent* event) {
  // The grid's viewport is no editor: the base class must not take its keys or its focus.
  if (watched != panel_->grid()->viewport())
    return QStyledItemDelegate::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // A new press clears the flag, so a double-click whose release did not arrive here cannot
      // swallow a later release.
      doubleClickOnSell_ = false;
      return false;
    case QEvent::MouseButtonDblClick: {
      // The window system sends a double-click in place of its second press. On "Sell" it is
      // the second tap of the sale its first tap made; the grid was rebuilt by that sale, so
      // the grid would see a release without a press: the pair is taken here, whole.
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const QModelIndex index = panel_->grid()->indexAt(at);
      doubleClickOnSell_ = index.isValid() && hitRect(index, Part::sell).contains(at);
      return doubleClickOnSell_;
    }
    case QEvent::MouseButtonRelease: {
      const bool secondTap = doubleClickOnSell_;
      doubleClickOnSell_ = false;
      return secondTap;
    }
    default:
      return false;
  }
}

// Only a repeated tap on the item sold last counts; a tap on another tile is not held back. An
// event without a timestamp is judged by the clock started at the sale.
bool QuickSellDelegate::isSecondTap(const QString& itemId, const QMouseEvent* event) const {
  if (lastSoldItemId_ != itemId || !lastSold_.isValid()) return false;
  if (event->timestamp() == 0) return lastSold_.elapsed() < QApplication::doubleClickInterval();
  return event->timestamp() <= lastSaleBusyUntil_;
}

QuickSellPanel::QuickSellPanel(SaleFormPage* page)
    : QWidget(page),
      page_(page),
      search_(new QLineEdit),
      grid_(new QListView),
      model_(new QuickSellModel(this)),
      delegate_(new QuickSellDelegate(this)),
      empty_(new QLabel) {
  setObjectName(QStringLiteral("quickSellPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  search_->setObjectName(QStringLiteral("productSearch"));
  search_->setPlaceholderText(tr("Search products"));
  search_->setClearButtonEnabled(true);
  column->addWidget(search_);
  grid_->setObjectName(QStringLiteral("quickSellGrid"));
  grid_->setModel(model_);
  grid_->setItemDelegate(delegate_);
  // The view turns a double-click it did not see pressed into a press; the delegate takes it
  // first, as the second tap it is.
  grid_->viewport()->installEventFilter(delegate_);
  // Qt's setViewMode changes just those list properties that have not been set, so the explicit
  // flow, wrapping, spacing and movement below survive the mode switches in resizeEvent. Static
  // movement keeps tiles from being dragged.
  grid_->setViewMode(QListView::IconMode);
  grid_->setFlow(QListView::LeftToRight);
  grid_->setWrapping(true);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setMovement(QListView::Static);
  grid_->setSpacing(kGap / 2);
  grid_->setUniformItemSizes(true);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  grid_->setFrameShape(QFrame::NoFrame);
  column->addWidget(grid_, 1);
  empty_->setObjectName(QStringLiteral("quickSellEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_, 1);
  connect(search_, &QLineEdit::textChanged, this, &QuickSellPanel::rebuild);
  connect(&AppState::instance().itemsVersion, &VersionCounter::changed, this,
          &QuickSellPanel::rebuild);
  connect(&AppState::instance().salesVersion, &VersionCounter::changed, this,
          &QuickSellPanel::rebuild);
  rebuild();
}

// Runs for typing in the search field, for changed items or sales, and after a sale or undo here.
// Grid and empty text share the same space, so exactly one of them is shown.
void QuickSellPanel::rebuild() {
  AppState& app = AppState::instance();
  const QList<Item> products =
      quickSellProducts(app.items(), lastSoldByItem(app.sales()), search_->text());
  model_->reset(products);
  empty_->setText(quickSellEmptyText(search_->text()));
  empty_->setVisible(products.isEmpty());
  grid_->setVisible(!products.isEmpty());
}

bool QuickSellPanel::hasUndo(const QString& itemId) const {
  return std::any_of(undoEntries_.begin(), undoEntries_.end(),
                     [&itemId](const UndoEntry& entry) { return entry.itemId == itemId; });
}

void QuickSellPanel::sellOneUnit(const Item& item) {
  if (!can("sales.create") || !(item.quantity > 0) || selling_.contains(item.itemId)) return;
  AppState& app = AppState::instance();
  // A code-login sale takes no stock, so the stock check of the cards runs here too.
  StockCheckContext check{
      {SaleRowValues{item.name, item.category, QStringLiteral("1"), QString(), 0}},
      Sale(),
      app.items(),
      false,
      [](const QString& name) {
        return AppState::instance().reservedQuantityForPendingSales(name);
      }};
  // The check runs on a card of a single row with quantity 1, so the row index is 0. A returned
  // text refuses the sale before anything is marked or stored.
  if (const auto refusal = checkRowStock(check, 0)) {
    showScreenMessage(this, *refusal);
    return;
  }
  // From here each way out has to remove the id again, or the tile would stay busy and unsellable.
  selling_.insert(item.itemId);
  model_->refreshAll();
  QuickSaleInput input;
  input.scopeCustomerId = page_->scopeCustomerId();
  input.customerName = page_->customerName();
  input.phone = page_->phone();
  input.now = AppState::instance().now();
  input.receiptNo = app.nextSaleNumber();
  input.taxPercentage = page_->defaultTaxPercentage();
  input.ownerTaxRegistrationNumber = app.getTaxRegistrationNumber();
  const Sale sale = buildQuickSale(item, input);
  try {
    app.addSale(sale, false);
  } catch (const std::exception& error) {
    selling_.remove(item.itemId);
    model_->refreshAll();
    showScreenError(this, error);
    return;
  }
  selling_.remove(item.itemId);
  // The entry is added after addSale has succeeded, so a failed sale leaves nothing to undo. A
  // rebuild triggered during addSale could not know the entry yet, so another one has to follow.
  undoEntries_.append({item.itemId, item.name, sale.saleId});
  rebuild();
  showScreenMessage(this, tr("Sold 1 × ") + isolatedName(item.name));
}

void QuickSellPanel::undoLastForItem(const QString& itemId) {
  qsizetype at = -1;
  // Running through to the end keeps the latest match: for sales A, B, A an undo of A picks
  // position 2, the next one position 0.
  for (qsizetype i = 0; i < undoEntries_.size(); ++i) {
    if (undoEntries_[i].itemId == itemId) at = i;
  }
  if (at < 0) return;
  const UndoEntry entry = undoEntries_[at];
  AppState& app = AppState::instance();
  // The sale is looked up before deleteSale, while it can still be found. Whether it is the user's
  // own record decides the closing message: a request sent for approval or an undo done.
  std::optional<Sale> stored;
  for (const Sale& sale : app.sales()) {
    if (sale.saleId == entry.saleId) stored = sale;
  }
  const bool request = stored && app.isOwnRecord(*stored);
  try {
    app.deleteSale(entry.saleId);
  } catch (const std::exception& error) {
    // The entry stays in the list after a failure, so the undo can be tried again.
    showScreenMessage(this, tr("Could not undo: ") + errorText(error));
    return;
  }
  undoEntries_.removeAt(at);
  rebuild();
  showScreenMessage(
      this, request
                ? tr("Undo of the sale of %1 sent for approval").arg(isolatedName(entry.itemName))
                : tr("Undid sale of ") + isolatedName(entry.itemName));
}

void QuickSellPanel::startHold(const QString& itemId) {
  if (!can("sales.delete") || !hasUndo(itemId) || selling_.contains(itemId)) return;
  // A second press during a running hold must not start another animation, whose map entry would
  // replace the first.
  if (animations_.contains(itemId)) return;
  auto* hold = new QVariantAnimation(this);
  hold->setStartValue(0.0);
  hold->setEndValue(1.0);
  hold->setDuration(static_cast<int>(holdDuration_.count()));
  animations_.insert(itemId, hold);
  connect(hold, &QVariantAnimation::valueChanged, this, [this, itemId](const QVariant& value) {
    holds_[itemId] = value.toDouble();
    grid_->viewport()->update();
  });
  // Reached when the hold has run its full time. Both map entries go before the undo, so the tile
  // is idle when it is rebuilt; deleteLater is used because the animation is still emitting this
  // signal.
  connect(hold, &QVariantAnimation::finished, this, [this, itemId, hold] {
    animations_.remove(itemId);
    holds_.remove(itemId);
    hold->deleteLater();
    undoLastForItem(itemId);
  });
  hold->start();
}

void QuickSellPanel::cancelHold(const QString& itemId) {
  QVariantAnimation* hold = animations_.take(itemId);
  if (!hold) return;
  // Stopping before the end emits no finished signal, so the undo does not run.
  hold->stop();
  hold->deleteLater();
  holds_.remove(itemId);
  grid_->viewport()->update();
}

void QuickSellPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool grid = isQuickSellGrid(width());
  // The view mode is switched just when the width crosses the limit. sizeHint uses the same
  // isQuickSellGrid test on the panel's width, so mode and tile size change together.
  if (grid != grid600_) {
    grid600_ = grid;
    grid_->setViewMode(grid ? QListView::IconMode : QListView::ListMode);
    grid_->doItemsLayout();
  }
}
