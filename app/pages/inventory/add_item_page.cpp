/*
 * Lets the user add stock items through a form, search the held ones and act on a row: edit it,
 * delete it or settle a pending change. AppState holds the items; rebuild() copies the visible
 * ones into the list model, and the delegate paints them as cards and decides in partsOf() which
 * buttons a row offers. Clicks, the context menu and the keyboard all end in
 * AddItemPage::runPart(), which starts a dialog or calls AppState. Afterwards rebuild() resets the
 * model, so an index or item reference taken before it must not be used later.
 */
#include "pages/inventory/add_item_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "pages/inventory/item_delete_dialog.h"
#include "pages/inventory/item_edit_dialog.h"
#include "pages/inventory/item_field_errors.h"
#include "state/app_state.h"
#include "state/validators.h"
#include "viewmodels/error_text.h"
#include "viewmodels/item_list.h"
#include "widgets/app_icons.h"
#include "widgets/deletion_request_dialog.h"
#include "widgets/memory_text_field.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/screen_messages.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/unsigned_number_field.h"

namespace {
// The card is 6 px shorter than this, which leaves the gap between rows; the two text lines end 50
// px below its top, inside the remaining 58.
constexpr int kRowHeight = 64;
constexpr int kButton = 30;
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kBlue(0x1E, 0x88, 0xE5);

// Reads the permission state afresh at each call, so a change of rights takes effect without
// anything to invalidate here.
bool hasPermission(const char* key) {
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}

QString partIcon(ItemListDelegate::Part part) {
  using Part = ItemListDelegate::Part;
  switch (part) {
    case Part::edit:
      return QStringLiteral("document-edit-symbolic");
    case Part::remove:
      return QStringLiteral("edit-delete-symbolic");
    case Part::confirm:
      return QStringLiteral("emblem-ok-symbolic");
    case Part::restore:
      return QStringLiteral("edit-undo-symbolic");
    case Part::revert:
      return QStringLiteral("document-revert-symbolic");
    case Part::row:
      return {};
  }
  return {};
}

// Review parts keep their own colours whatever the icon theme.
QIcon partPicture(ItemListDelegate::Part part) {
  using Part = ItemListDelegate::Part;
  if (part == Part::confirm) return AppIcons::reviewConfirm();
  if (part == Part::restore) return AppIcons::reviewRestore();
  if (part == Part::revert) return AppIcons::reviewRevert();
  return AppIcons::themed(partIcon(part));
}

// The field has no parent yet; it belongs to the form once the grid layout takes it in.
QLineEdit* numberField(const QString& name) {
  auto* field = new QLineEdit(QStringLiteral("0"));
  field->setObjectName(name);
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  acceptUnsignedNumbersOnly(field);
  return field;
}

}  // namespace

// The category gets what is left after the separator and the stock: at width 300 with 60 and 40
// taken, it is elided to 200. In a row too narrow for both, the room is held at 0 instead of going
// negative. Eliding comes before isolatedName(), so the cut is measured on the bare category.
QString itemSubtitlePrefix(const QFontMetrics& metrics, const QString& category,
                           const QString& stockText, int width) {
  const QString separator = QStringLiteral(" | Stock: ");
  const int room =
      width - metrics.horizontalAdvance(separator) - metrics.horizontalAdvance(stockText);
  return isolatedName(metrics.elidedText(category, Qt::ElideRight, std::max(0, room))) + separator;
}

namespace {
// A failure the user must see: the error's text on a red bar.
void showFailure(QWidget* context, const std::exception& error) {
  SnackBarHelper::show(context, SnackBar{.text = errorText(error), .background = kRed});
}
}  // namespace

// ---- model

int ItemListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is an item, and items have no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// A full reset drops the view's current index and selection; rebuild() notes the selected item's
// id beforehand and selects it again afterwards.
void ItemListModel::reset(QList<Item> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const Item& item = items_[index.row()];
  switch (role) {
    // The display role gives the name too, because the view's type-to-find matches on that role.
    case Qt::DisplayRole:
    case NameRole:
      return item.name;
    case CategoryRole:
      return item.category;
    case StockTextRole:
      return itemStockText(item.quantity);
    case NoStockRole:
      return itemHasNoStock(item.quantity);
    case PriceTextRole:
      return QString::number(item.price, 'f', 2);
    case ReviewStatusRole:
      return static_cast<int>(item.reviewStatus);
    case ItemIdRole:
      return item.itemId;
    default:
      return {};
  }
}

// ---- delegate

ItemListDelegate::ItemListDelegate(AddItemPage* page, QListView* view)
    : QStyledItemDelegate(view), page_(page), view_(view) {}

// All rows get the same size, which setUniformItemSizes() on the list relies on.
QSize ItemListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {view_->viewport()->width(), kRowHeight};
}

// The one place that decides a row's buttons, listed from left to right. Painting, hit tests, tool
// tips, the menu and the shortcut keys all ask here, so they agree on what is offered. The index
// must be valid and come straight from an ItemListModel: the cast and the row lookup are
// unchecked, and a proxy model in between would break both.
QList<ItemListDelegate::Part> ItemListDelegate::partsOf(const QModelIndex& index) const {
  // Until the permissions are known, no row offers a button.
  if (PermissionService::instance().state().isLoading) return {};
  const auto* model = static_cast<const ItemListModel*>(index.model());
  const Item& item = model->items()[index.row()];
  if (AppState::isPendingReviewRecord(item)) {
    // A staff device sees the pending chip only; the owner decides.
    if (AuthService::instance().isQRUser()) return {};
    QList<Part> parts{Part::confirm, Part::restore};
    // Status 2 is a pending edit, which can also be taken back; a pending deletion (status 1)
    // offers just confirm and restore.
    if (item.reviewStatus == 2) parts << Part::revert;
    return parts;
  }
  AppState& app = AppState::instance();
  // editItem() and deleteItem() refuse purchase-managed items as well, so a button shown here
  // would do nothing.
  if (AppState::isPurchaseManagedItem(item) || !app.canEmployeeModify(item)) return {};
  QList<Part> parts;
  if (hasPermission("inventory.update")) parts << Part::edit;
  // Deleting hangs on a different permission from editing; deleteItem() tests the same key, and
  // the two must stay in step.
  if (hasPermission("inventory.adjust")) parts << Part::remove;
  return parts;
}

// The texts serve as tool tips and as the captions of the actions menu. The review status matters
// for confirm alone, whose meaning depends on whether a deletion or an edit is pending.
QString ItemListDelegate::tipOf(Part part, int reviewStatus) {
  switch (part) {
    case Part::edit:
      return tr("Edit item");
    case Part::remove:
      return tr("Delete item");
    case Part::confirm:
      return reviewStatus == 1 ? tr("Confirm deletion") : tr("Confirm edit");
    case Part::restore:
      return tr("Restore");
    case Part::revert:
      return tr("Revert edit");
    case Part::row:
      return {};
  }
  return {};
}

QRect ItemListDelegate::hitRect(const QModelIndex& index, Part part) const {
  // The card spans the viewport, whatever width the list laid the row out at.
  QRect row = view_->visualRect(index).adjusted(0, 0, 0, -6);
  row.setWidth(view_->viewport()->width());
  if (part == Part::row) return row;
  const QList<Part> parts = partsOf(index);
  const qsizetype at = parts.indexOf(part);
  // A part the row does not offer gets a null rectangle, which contains no point and so can't be
  // hit.
  if (at < 0) return {};
  // Buttons are laid out from the right edge, 34 px apart. With a card whose right() is 399 and
  // two parts, the last one ends at 399 - 8 = 391 and starts at x 361; the first is shifted by 34
  // and starts at 327.
  const int right = row.right() - 8 - static_cast<int>(parts.size() - 1 - at) * (kButton + 4);
  return {right - kButton, row.center().y() - kButton / 2, kButton, kButton};
}

namespace {
constexpr int kPriceWidth = 110;
}  // namespace

// The "Pending …" chip a staff device sees on a row waiting for the owner; none otherwise.
QString ItemListDelegate::chipText(const QModelIndex& index) const {
  const auto* model = static_cast<const ItemListModel*>(index.model());
  const Item& item = model->items()[index.row()];
  // Having no buttons is part of the test, so the chip and the buttons never share a row.
  // partsOf() is empty while permissions load, so a pending row shows the chip during that time as
  // well.
  if (!partsOf(index).isEmpty() || !AppState::isPendingReviewRecord(item)) return {};
  return item.reviewStatus == 1 ? tr("Pending delete") : tr("Pending edit");
}

QRect ItemListDelegate::chipRect(const QModelIndex& index) const {
  const QString chip = chipText(index);
  if (chip.isEmpty()) return {};
  const QRect card = hitRect(index, Part::row);
  // The 4 spare pixels keep the text from filling its box to the last pixel.
  const int width = QFontMetrics(view_->font()).horizontalAdvance(chip) + 4;
  return {card.right() - 8 - width, card.top(), width, card.height()};
}

QRect ItemListDelegate::priceRect(const QModelIndex& index) const {
  const QRect card = hitRect(index, Part::row);
  // The price stands left of the buttons, or of the chip that takes their place.
  const QRect chip = chipRect(index);
  // With two buttons the space kept free is 2 * 34 + 8 = 76, so for a right() of 399 the price box
  // starts at 399 - 76 - 110 = 213 and ends just before the first button at 327. With a chip, the
  // price ends 8 px left of it; with neither, 8 px from the card's edge.
  const int trailing = chip.isValid() ? card.right() - chip.left() + 8
                                      : static_cast<int>(partsOf(index).size()) * (kButton + 4) + 8;
  return {card.right() - trailing - kPriceWidth, card.top(), kPriceWidth, card.height()};
}

void ItemListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The painter is shared with the other rows, so the font, pen and render hint set below must be
  // undone by the restore() at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The card comes from hitRect() and not from option.rect, so what is painted and what reacts to
  // the mouse are the same area.
  const QRect card = hitRect(index, Part::row);
  QColor background(Qt::white);
  const int reviewStatus = index.data(ItemListModel::ReviewStatusRole).toInt();
  if (auto tint = reviewTint(reviewStatus)) {
    // Blends the translucent tint over white into an opaque colour, channel by channel. A channel
    // of 0.2 at alpha 0.5 becomes 1 - 0.8 * 0.5 = 0.6; alpha 0 leaves white.
    background = QColor::fromRgbF(1 - (1 - tint->redF()) * tint->alphaF(),
                                  1 - (1 - tint->greenF()) * tint->alphaF(),
                                  1 - (1 - tint->blueF()) * tint->alphaF());
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, background);
  if (option.state & QStyle::State_Selected) {
    painter->setPen(QPen(kBlue, 2));
    painter->drawPath(path);
  }
  const QList<Part> parts = partsOf(index);
  const QRect price = priceRect(index);
  const int left = card.left() + 16;
  // The text stops 8 px before the price: a price box at 213 and a left edge of 16 leave 189. The
  // floor of 40 keeps the width positive in a very narrow window, where the text may then run
  // under the price.
  const int textWidth = std::max(40, price.left() - 8 - left);

  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  const QFontMetrics boldMetrics(bold);
  painter->drawText(
      QRect(left, card.top() + 8, textWidth, 22), Qt::AlignVCenter,
      isolatedName(boldMetrics.elidedText(index.data(ItemListModel::NameRole).toString(),
                                          Qt::ElideRight, textWidth)));

  // "Category | Stock: " then the stock, red and bold when there is none. Only the category
  // gives way in a narrow row: the separator and the stock always show whole.
  const QString stock = index.data(ItemListModel::StockTextRole).toString();
  painter->setFont(option.font);
  painter->setPen(Qt::darkGray);
  const QFontMetrics metrics(option.font);
  const QString shownPrefix = itemSubtitlePrefix(
      metrics, index.data(ItemListModel::CategoryRole).toString(), stock, textWidth);
  const QRect subtitle(left, card.top() + 32, textWidth, 18);
  painter->drawText(subtitle, Qt::AlignVCenter, shownPrefix);
  const bool noStock = index.data(ItemListModel::NoStockRole).toBool();
  QFont stockFont = option.font;
  if (noStock) stockFont.setBold(true);
  painter->setFont(stockFont);
  painter->setPen(noStock ? kRed : QColor(Qt::darkGray));
  // The stock starts where the prefix ends. The prefix is measured with the regular font it was
  // drawn in, not with the bold one that may now be set.
  painter->drawText(subtitle.adjusted(metrics.horizontalAdvance(shownPrefix), 0, 0, 0),
                    Qt::AlignVCenter, stock);

  painter->setFont(bold);
  painter->setPen(kBlue);
  painter->drawText(price, Qt::AlignVCenter | Qt::AlignRight,
                    index.data(ItemListModel::PriceTextRole).toString());
  for (Part part : parts) {
    // The icon is inset by 5 px on each side, so a 20 px picture sits in a 30 px click area.
    partPicture(part).paint(painter, hitRect(index, part).adjusted(5, 5, -5, -5));
  }
  if (const QRect chip = chipRect(index); chip.isValid()) {
    painter->setFont(option.font);
    painter->setPen(reviewStatus == 1 ? kRed : QColor(0xE6, 0x51, 0x00));
    painter->drawText(chip, Qt::AlignVCenter | Qt::AlignRight, chipText(index));
  }
  painter->restore();
}

// Acts on the release of the mouse button. Returning false leaves the event to the view; true
// tells it that a button took the click.
bool ItemListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                   const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // A copy, not a reference: runPart() may rebuild the list, which replaces the model's items
  // while the action is still using this one. For the same reason the loop returns right after it
  // and does not touch the index again.
  const Item item = static_cast<const ItemListModel*>(index.model())->items()[index.row()];
  for (Part part : partsOf(index)) {
    if (!hitRect(index, part).contains(at)) continue;
    page_->runPart(item, part);
    return true;
  }
  return false;
}

bool ItemListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  const int reviewStatus = index.data(ItemListModel::ReviewStatusRole).toInt();
  for (Part part : partsOf(index)) {
    if (hitRect(index, part).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), tipOf(part, reviewStatus), view);
      return true;
    }
  }
  // Away from the buttons the default tool tip handling applies.
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- page

AddItemPage::AddItemPage(QWidget* parent)
    : QWidget(parent),
      search_(new QLineEdit),
      name_(new MemoryTextField(AppState::instance().manualItemMemorySuggestions())),
      category_(new QComboBox),
      quantity_(numberField(QStringLiteral("itemQuantity"))),
      price_(numberField(QStringLiteral("itemPrice"))),
      quantityError_(itemFieldError(QStringLiteral("itemQuantityError"))),
      priceError_(itemFieldError(QStringLiteral("itemPriceError"))),
      add_(new QPushButton(tr("Add Item"))),
      list_(new QListView),
      model_(new ItemListModel(this)),
      empty_(new QLabel),
      total_(new QLabel) {
  setObjectName(QStringLiteral("addItemPage"));
  // The new item's worth and the "Total Value" it adds to stay under the ceiling.
  limitRowTotal({quantity_, price_},
                {tr("Stock value"),
                 [](double worth) { return worth + itemsTotalValue(AppState::instance().items()); },
                 [] { return itemsTotalValue(AppState::instance().items()); }});
  followFigureRefusals({{quantity_, quantityError_}, {price_, priceError_}});
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(10);
  column->addWidget(buildSearchField());
  column->addWidget(buildNewItemCard());
  buildListAndEmptyText();
  // The list and the empty text have the same stretch, but rebuild() shows one and hides the
  // other, so the visible one gets all the free height.
  column->addWidget(list_, 1);
  column->addWidget(empty_, 1);
  column->addLayout(buildFooter());
  PageScaffold::wrap(this, tr("Add Items"), body);
  // Must come after PageScaffold::wrap(): it looks for the back button among the page's children
  // by name and does nothing if there is none.
  syncWhenLeaving();
  setFieldTabOrder();
  connectEditing();
  connectToState();
  // The first fill comes last, as it needs the model, the delegate and the fields in place.
  rebuild();
}

QLineEdit* AddItemPage::buildSearchField() {
  search_->setObjectName(QStringLiteral("itemSearch"));
  search_->setPlaceholderText(tr("Search items..."));
  search_->setClearButtonEnabled(true);
  search_->addAction(AppIcons::themed(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
  return search_;
}

// The "New Item" card.
QWidget* AddItemPage::buildNewItemCard() {
  auto* form = new QFrame;
  form->setObjectName(QStringLiteral("newItemCard"));
  form->setStyleSheet(QStringLiteral("#newItemCard { background: white; border-radius: 10px; }"));
  auto* grid = new QGridLayout(form);
  grid->setContentsMargins(16, 12, 16, 12);
  auto* heading = new QLabel(tr("New Item"));
  heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  grid->addWidget(heading, 0, 0, 1, 2);
  name_->setObjectName(QStringLiteral("itemName"));
  name_->setPlaceholderText(tr("Item Name"));
  name_->setMaxLength(100);
  category_->setObjectName(QStringLiteral("itemCategory"));
  grid->addWidget(new QLabel(tr("Item Name")), 1, 0);
  grid->addWidget(new QLabel(tr("Category")), 1, 1);
  grid->addWidget(name_, 2, 0);
  grid->addWidget(category_, 2, 1);
  grid->addWidget(new QLabel(tr("Quantity")), 3, 0);
  grid->addWidget(new QLabel(tr("Price")), 3, 1);
  grid->addWidget(quantity_, 4, 0);
  grid->addWidget(price_, 4, 1);
  grid->addWidget(quantityError_, 5, 0);
  grid->addWidget(priceError_, 5, 1);
  add_->setObjectName(QStringLiteral("addItemButton"));
  add_->setIcon(AppIcons::themed(QStringLiteral("list-add")));
  // The gate covers the button alone; Enter in the price field also leads to save(), which
  // therefore checks the permission itself.
  grid->addWidget(new PermissionGate(QStringLiteral("inventory.update"), add_), 6, 0, 1, 2);
  return form;
}

void AddItemPage::buildListAndEmptyText() {
  list_->setObjectName(QStringLiteral("itemList"));
  list_->setModel(model_);
  delegate_ = new ItemListDelegate(this, list_);
  list_->setItemDelegate(delegate_);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setUniformItemSizes(true);
  list_->setResizeMode(QListView::Adjust);
  // The cards are always as wide as the viewport, so there is nothing to scroll to sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Sends the list's key presses and context menu requests through eventFilter() before the list
  // handles them.
  list_->installEventFilter(this);
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: grey;"));
}

// "Total Value" and the held items' worth.
QHBoxLayout* AddItemPage::buildFooter() {
  auto* footer = new QHBoxLayout;
  auto* totalCaption = new QLabel(tr("Total Value"));
  totalCaption->setStyleSheet(QStringLiteral("font-weight: 600;"));
  total_->setObjectName(QStringLiteral("totalValue"));
  total_->setStyleSheet(QStringLiteral("font-weight: 700; color: #1E88E5;"));
  footer->addWidget(totalCaption);
  footer->addStretch(1);
  footer->addWidget(total_);
  return footer;
}

// Leaving the screen asks for a sync a little later, so the changes reach the cloud.
void AddItemPage::syncWhenLeaving() {
  if (auto* back = findChild<QToolButton*>(QStringLiteral("backButton"))) {
    // Only its own click: the style sheet's bookkeeping also listens to the button.
    QObject::disconnect(back, &QToolButton::clicked, nullptr, nullptr);
    connect(back, &QToolButton::clicked, this, [this] {
      // The page may not outlive the pop, so what follows uses AppState and nothing of the page.
      // Without a navigator the sync is still scheduled.
      if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
      AppState::instance().scheduleSyncAfterSave();
    });
  }
}

// The calls build one chain, each starting from the widget the previous one placed. They need the
// widgets to be in the same window already, so this runs after the page is assembled.
void AddItemPage::setFieldTabOrder() {
  setTabOrder(search_, name_);
  setTabOrder(name_, category_);
  setTabOrder(category_, quantity_);
  setTabOrder(quantity_, price_);
  setTabOrder(price_, add_);
  setTabOrder(add_, list_);
}

// Search, the form's Enter walk (a remembered name fills its category and price) and "Add Item".
void AddItemPage::connectEditing() {
  connect(search_, &QLineEdit::textChanged, this, &AddItemPage::rebuild);
  // A remembered name fills in just what it knows: a blank category keeps the present choice, and
  // a missing or non-positive rate leaves the price alone. A rate of 12.5 is entered as "12.50".
  name_->onSelected = [this](const FormMemorySuggestion& suggestion) {
    const QString category = suggestion.category.value_or(QString()).trimmed();
    if (!category.isEmpty()) {
      selectedCategory_ = category;
      refreshCategories();
    }
    if (suggestion.rate && *suggestion.rate > 0) {
      price_->setText(QString::number(*suggestion.rate, 'f', 2));
    }
    quantity_->setFocus();
    // Selecting the text lets the user type straight over the "0" the field starts with.
    quantity_->selectAll();
  };
  name_->onSubmitted = [this](const QString&) {
    quantity_->setFocus();
    quantity_->selectAll();
  };
  // activated fires for the user's own choice and not for setCurrentIndex(), so refilling the box
  // can't overwrite selectedCategory_.
  connect(category_, &QComboBox::activated, this, [this](int index) {
    selectedCategory_ = index < 0 ? QStringLiteral("General") : category_->itemText(index);
  });
  connect(quantity_, &QLineEdit::returnPressed, this, [this] {
    price_->setFocus();
    price_->selectAll();
  });
  connect(price_, &QLineEdit::returnPressed, this, &AddItemPage::save);
  connect(add_, &QPushButton::clicked, this, &AddItemPage::save);
}

// AppState and PermissionService are shared and not owned by the page. Passing the page as
// receiver makes Qt drop these connections when it is destroyed.
void AddItemPage::connectToState() {
  AppState& app = AppState::instance();
  connect(&app.itemsVersion, &VersionCounter::changed, this, &AddItemPage::rebuild);
  connect(&app.salesVersion, &VersionCounter::changed, this, &AddItemPage::rebuild);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &AddItemPage::rebuild);
}

// Read-only fields still let their text be selected and copied; a combo box has no such mode and
// is disabled instead. The search field stays usable without the permission.
void AddItemPage::applyAccess() {
  const bool readOnly = !hasPermission("inventory.update");
  name_->setReadOnly(readOnly);
  quantity_->setReadOnly(readOnly);
  price_->setReadOnly(readOnly);
  category_->setEnabled(!readOnly);
}

// The box is emptied and refilled, so the choice is kept in selectedCategory_ and looked up again
// by text. If it is not among the options, "General" is shown; if that is absent too, the index is
// -1 and nothing is selected.
void AddItemPage::refreshCategories() {
  AppState& app = AppState::instance();
  const QStringList options = itemCategoryOptions(app.items(), app.categoryMemorySuggestions());
  const QSignalBlocker blocker(category_);
  category_->clear();
  category_->addItems(options);
  const qsizetype at = options.indexOf(selectedCategory_);
  category_->setCurrentIndex(at >= 0
                                 ? static_cast<int>(at)
                                 : static_cast<int>(options.indexOf(QStringLiteral("General"))));
}

// Brings the whole page in line with AppState and the permissions. It runs at each change of the
// search text, after actions here and on the state signals, and leaves the typed name, quantity
// and price untouched.
void AddItemPage::rebuild() {
  AppState& app = AppState::instance();
  applyAccess();
  refreshCategories();
  name_->setSuggestions(app.manualItemMemorySuggestions());
  // Must be read before the model is reset, which clears the current index. The id is kept rather
  // than the row, since a search or a deletion moves rows; if the item is no longer shown, nothing
  // is selected.
  const QString selectedId = list_->currentIndex().data(ItemListModel::ItemIdRole).toString();
  const QList<Item> shown = visibleItems(app.items(), itemSearchQuery(search_->text()));
  model_->reset(shown);
  for (int row = 0; row < shown.size(); ++row) {
    if (shown[row].itemId == selectedId) list_->setCurrentIndex(model_->index(row));
  }
  // Tells a search without a match apart from a stock that holds no item yet.
  empty_->setText(hasLiveItem(app.items()) ? tr("No items found.") : tr("No items added yet."));
  empty_->setVisible(shown.isEmpty());
  list_->setVisible(!shown.isEmpty());
  // Sums all held items, not just the shown ones, so searching does not change the total.
  total_->setText(QString::number(itemsTotalValue(app.items()), 'f', 2));
}

void AddItemPage::save() {
  if (!hasPermission("inventory.update")) return;
  const QString name = name_->text().trimmed();
  if (const std::optional<QString> refusal = Validators::validateItemName(name)) {
    showScreenMessage(this, *refusal);
    return;
  }
  // A blank field is 0; a text that is not a number is refused beside its field, never saved
  // as another number.
  const std::optional<double> quantity =
      savedItemFigure(quantity_, quantityError_, tr("Quantity"), 0);
  const std::optional<double> price = savedItemFigure(price_, priceError_, tr("Price"), 0);
  // Both figures are read before this test, so two bad fields are both marked in one go.
  if (!quantity || !price) return;
  Item item;
  item.category = Validators::sanitizeString(selectedCategory_);
  item.name = Validators::sanitizeString(name);
  item.quantity = *quantity;
  item.price = *price;
  try {
    AppState::instance().createManualItem(item);
  } catch (const std::exception& error) {
    // Returning here leaves the form as typed, so the user can try again without entering it anew.
    showScreenError(this, error);
    return;
  }
  showScreenMessage(this, tr("Item saved"));
  // The category is not reset, so several items of one category can be entered in a row.
  name_->clear();
  quantity_->setText(QStringLiteral("0"));
  price_->setText(QStringLiteral("0"));
  rebuild();
}

void AddItemPage::editItem(const Item& item) {
  if (!hasPermission("inventory.update") || AppState::isPurchaseManagedItem(item)) return;
  // The lambda captures nothing and gets the page and the item as parameters: a coroutine keeps
  // its parameters in its own frame, while captures would vanish with the temporary lambda at the
  // first suspension. The QPointer turns null if the page is destroyed while the dialog is open.
  detached([](QPointer<AddItemPage> self, Item item) -> QCoro::Task<> {
    const bool saved = co_await showEditItemDialog(self, item);
    if (saved && self) self->rebuild();
  }(this, item));
}

// Asks first, then deletes and rebuilds. Which question is asked depends on isOwnRecord(); the
// deletion after a yes is the same call in both cases.
void AddItemPage::deleteItem(const Item& item) {
  if (!hasPermission("inventory.adjust") || AppState::isPurchaseManagedItem(item)) return;
  detached([](QPointer<AddItemPage> self, Item item) -> QCoro::Task<> {
    bool yes = false;
    if (AppState::instance().isOwnRecord(item)) {
      yes = co_await confirmDeletionRequest(self, tr("Item \"%1\"").arg(isolatedName(item.name)));
    } else {
      yes = co_await showDeleteItemDialog(self, item);
    }
    // If the page went away while the question was open, nothing is deleted, even after a yes.
    if (!yes || !self) co_return;
    try {
      AppState::instance().deleteItem(item.itemId);
    } catch (const std::exception& error) {
      if (self) showFailure(self, error);
      co_return;
    }
    if (self) self->rebuild();
  }(this, item));
}

// Edit and delete return at once, because they wait for a dialog and rebuild when it is done. The
// review parts act immediately and share the rebuild at the end, which a failure skips.
void AddItemPage::runPart(const Item& item, ItemListDelegate::Part part) {
  using Part = ItemListDelegate::Part;
  if (part == Part::edit) return editItem(item);
  if (part == Part::remove) return deleteItem(item);
  AppState& app = AppState::instance();
  try {
    // This case has to come before the last branch, which takes the remaining confirms. Confirm on
    // status 1 deletes the item; on status 2 it falls through to restoreItem().
    if (part == Part::confirm && item.reviewStatus == 1) {
      app.deleteItem(item.itemId);
    } else if (part == Part::revert) {
      app.revertItemEdit(item.itemId);
    } else if (part == Part::confirm || part == Part::restore) {
      // Confirming an edit keeps the edited values and clears the mark, as a restore does.
      app.restoreItem(item.itemId);
    }
  } catch (const std::exception& error) {
    showFailure(this, error);
    return;
  }
  rebuild();
}

void AddItemPage::showActionsMenu(const QModelIndex& index, const QPoint& where) {
  if (!index.isValid()) return;
  // Copied here and again into each action: the menu stays open after this method returns, and the
  // model may be reset before an action is chosen.
  const Item item = model_->items()[index.row()];
  const QList<ItemListDelegate::Part> parts = delegate_->partsOf(index);
  if (parts.isEmpty()) return;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("itemActionsMenu"));
  // popup() does not wait for the choice, so the menu lives on the heap and deletes itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (ItemListDelegate::Part part : parts) {
    QAction* action = menu->addAction(ItemListDelegate::tipOf(part, int(item.reviewStatus)));
    connect(action, &QAction::triggered, this, [this, item, part] { runPart(item, part); });
  }
  menu->popup(where);
}

bool AddItemPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = list_->currentIndex();
    const bool menuKey = key->key() == Qt::Key_Menu ||
                         (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier);
    if (current.isValid() && menuKey) {
      // A key press has no mouse position, so the menu opens at the middle of the current row.
      showActionsMenu(current, list_->viewport()->mapToGlobal(list_->visualRect(current).center()));
      return true;
    }
    if (current.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                              key->key() == Qt::Key_Delete)) {
      const QList<ItemListDelegate::Part> parts = delegate_->partsOf(current);
      const auto wanted = key->key() == Qt::Key_Delete ? ItemListDelegate::Part::remove
                                                       : ItemListDelegate::Part::edit;
      // Enter edits and Delete removes, provided the row offers that button. On a row pending
      // review neither is offered, so these keys do nothing there and the user must pick confirm
      // or restore. The reference into the model is good enough, since both actions copy the item
      // before they wait.
      if (parts.contains(wanted)) runPart(model_->items()[current.row()], wanted);
      // The key counts as handled even when the row lacks the action, so the list does not react
      // to it in its own way.
      return true;
    }
  }
  if (watched == list_ && event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // indexAt() expects viewport coordinates, hence the mapping from the global position. Over
    // empty space the index is invalid and no menu opens, but the event is still consumed.
    showActionsMenu(list_->indexAt(list_->viewport()->mapFromGlobal(menu->globalPos())),
                    menu->globalPos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
