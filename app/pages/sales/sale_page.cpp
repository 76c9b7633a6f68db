/*
 * Lets the user pick a wholesale or retail customer and opens the sale form for that choice.
 * SalePage::rebuild() reads the customers from AppState, filters them by the search text and hands
 * the rows to a CustomerListModel. CustomerListDelegate paints them and turns clicks back into
 * calls on the page. Most actions run as detached coroutines that wait for a dialog or a pushed
 * form and then rebuild. The retail tab shows either an embedded SaleFormPage or, in multi-row
 * mode, a list in which agents with customers get real widgets. Changes in AppState or the
 * permissions lead back to rebuild().
 */
#include "pages/sales/sale_page.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include <qcoro/qcorosignal.h>
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/rtl_text.h"

#include "core/detached.h"
#include "pages/sales/add_customer_dialog.h"
#include "pages/sales/retail_agent_card.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/customer_search.h"
#include "viewmodels/error_text.h"
#include "viewmodels/sale_standing_text.h"
#include "viewmodels/sales_layout.h"
#include "widgets/app_icons.h"
#include "widgets/deletion_request_dialog.h"
#include "widgets/dialog_route.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/urdu_face_line.h"

namespace {
// The row includes a gap of 6 below the card, leaving 70 for it: 8 above the name, 20 for the
// name, 18 each for phone and balance, and 6 below them.
constexpr int kRowHeight = 76;
// The name's line as the English face needs it; the phone and balance lines follow it.
constexpr int kNameLine = 20;
constexpr int kNameTop = 8;
constexpr int kButton = 30;

// The published permission state, the same one the gates follow.
bool hasPermission(const char* key) {
  // The key is turned into text with fromLatin1, and the answer is asked for anew at each call
  // instead of being kept.
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}

// Only the edit and delete tips differ between retail rows and customers. The row itself has no
// tip, and helpEvent() leaves that case to the base class.
QString partTip(CustomerListDelegate::Part part, bool retail) {
  using Part = CustomerListDelegate::Part;
  switch (part) {
    case Part::edit:
      return retail ? QObject::tr("Edit retail row") : QObject::tr("Edit customer");
    case Part::remove:
      return retail ? QObject::tr("Delete retail row") : QObject::tr("Delete customer");
    case Part::confirm:
      return QObject::tr("Confirm");
    case Part::restore:
      return QObject::tr("Restore");
    case Part::revert:
      return QObject::tr("Revert edit");
    case Part::row:
      return {};
  }
  // The switch has no default, so the compiler can point out a part added to the enum later. This
  // return serves a value outside the enum.
  return {};
}

QString partIcon(CustomerListDelegate::Part part) {
  using Part = CustomerListDelegate::Part;
  switch (part) {
    case Part::edit:
      return QStringLiteral("document-edit");
    case Part::remove:
      return QStringLiteral("edit-delete");
    case Part::confirm:
      return QStringLiteral("emblem-ok");
    case Part::restore:
      return QStringLiteral("edit-undo");
    case Part::revert:
      return QStringLiteral("document-revert");
    case Part::row:
      return {};
  }
  return {};
}

// Review parts keep their own colours whatever the icon theme.
QIcon partPicture(CustomerListDelegate::Part part) {
  using Part = CustomerListDelegate::Part;
  if (part == Part::confirm) return AppIcons::reviewConfirm();
  if (part == Part::restore) return AppIcons::reviewRestore();
  if (part == Part::revert) return AppIcons::reviewRevert();
  return AppIcons::themed(partIcon(part));
}

// The held sale a form opens on: the highest receipt number among the matches.
std::optional<Sale> latestSale(const std::function<bool(const Sale&)>& matches) {
  // Deleted sales are passed over. With receipts 7, 12 and 9 the sale with 12 wins, and of two
  // equal numbers the first one met stays. The result is a copy, so it does not depend on
  // AppState's list, and it is empty when nothing matches.
  std::optional<Sale> latest;
  for (const Sale& sale : AppState::instance().sales()) {
    if (sale.deleted || !matches(sale)) continue;
    if (!latest || sale.receiptNo > latest->receiptNo) latest = sale;
  }
  return latest;
}
}  // namespace

// ---- model

int CustomerListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The whole list is replaced, so indexes taken earlier are no longer valid and the view drops the
// widgets placed on its rows.
void CustomerListModel::reset(QList<CustomerListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const CustomerListRow& row = rows_[index.row()];
  const bool isDefault = row.kind == CustomerListRow::Kind::defaultRetail;
  // The default retail row has no customer record, so its balance is looked up under the fixed id
  // "RETAIL", the same id its click opens the form with.
  const QString key = isDefault ? QStringLiteral("RETAIL") : row.customer.customerId;
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return isDefault ? tr("Retail") : row.customer.name;
    case PhoneLineRole:
      if (isDefault) return tr("Default retail row");
      return row.customer.phone.isEmpty() ? tr("No phone") : tr("Phone: ") + row.customer.phone;
    case BalanceLineRole:
      // The balance is asked for at each call and not stored with the row, so a repaint shows the
      // current figure without a model reset.
      return balanceLineText(AppState::instance().customerBalance(key));
    case BalanceOwesRole:
      return balanceOwes(AppState::instance().customerBalance(key));
    case ReviewStatusRole:
      // The default row has no record to review and reports 0, which draws neither a tint nor a
      // pending text.
      return isDefault ? 0 : static_cast<int>(row.customer.reviewStatus);
    case KindRole:
      return static_cast<int>(row.kind);
    case StandingRole:
      return isDefault ? QString()
                       : SaleStandingText::of(AppState::instance().customerStanding(row.customer));
    default:
      return {};
  }
}

// ---- delegate

CustomerListDelegate::CustomerListDelegate(SalePage* page, QListView* view)
    : QStyledItemDelegate(view), page_(page), view_(view) {}

QSize CustomerListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // A row with a widget, an agent card, is as tall as the card asks plus 8. The rest are sized by
  // their text.
  if (QWidget* widget = view_->indexWidget(index)) {
    return {view_->viewport()->width(), widget->sizeHint().height() + 8};
  }
  // Only the name's line varies in height. A name needing 30 instead of 20 makes the row 76 + 30 -
  // 20 = 86 high.
  const QString name = index.data(CustomerListModel::NameRole).toString();
  return {view_->viewport()->width(),
          kRowHeight + nameLineHeightFor(option.font, name, kNameLine) - kNameLine};
}

// Gives the place of the name's line with the same offsets paint() uses, so a change to the
// drawing must be made in both.
QRect CustomerListDelegate::nameRect(const QModelIndex& index) const {
  const QRect card = view_->visualRect(index).adjusted(0, 0, 0, -6);
  return {card.left() + 52, card.top() + kNameTop, std::max(0, card.width() - 200),
          nameLineHeightFor(view_->font(), index.data(CustomerListModel::NameRole).toString(),
                            kNameLine)};
}

// Lists the buttons a row offers, from left to right. Painting, clicks and tips all start from
// this list, so a button that is not offered can be neither seen nor pressed.
QList<CustomerListDelegate::Part> CustomerListDelegate::partsOf(const QModelIndex& index) const {
  // The cast is unchecked: the delegate must sit on a view whose model is a CustomerListModel
  // itself, with no proxy in between.
  const auto* model = static_cast<const CustomerListModel*>(index.model());
  const CustomerListRow& row = model->rows()[index.row()];
  if (row.kind == CustomerListRow::Kind::defaultRetail) return {};
  // Nothing while permissions load, as the gates do.
  if (PermissionService::instance().state().isLoading) return {};
  AppState& app = AppState::instance();
  QList<Part> parts;
  if (row.kind == CustomerListRow::Kind::customer &&
      AppState::isPendingReviewRecord(row.customer)) {
    // A staff device sees the pending chip only; the owner decides.
    if (AuthService::instance().isQRUser()) return {};
    // A record waiting for a decision offers the decision alone, without edit or delete. Undoing
    // an edit makes sense only for status 2, the pending edit.
    parts << Part::confirm << Part::restore;
    if (row.customer.reviewStatus == 2) parts << Part::revert;
    return parts;
  }
  // The user's permissions are not enough: the record itself must also be open to this user's
  // changes.
  if (!app.canEmployeeModify(row.customer)) return parts;
  if (hasPermission("customers.update")) parts << Part::edit;
  if (hasPermission("customers.delete")) parts << Part::remove;
  return parts;
}

// Gives a part's place in view coordinates, for painting and for hit tests alike. A part the row
// does not offer gives an empty rectangle, which contains no point.
QRect CustomerListDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect row = view_->visualRect(index).adjusted(0, 0, 0, -6);
  if (part == Part::row) return row;
  const QList<Part> parts = partsOf(index);
  const qsizetype at = parts.indexOf(part);
  if (at < 0) return {};
  // Buttons are counted from the right, 36 apart, with 40 kept free for the arrow. With edit and
  // delete, delete ends 40 before the row's right edge and edit ends 76 before it.
  const int right = row.right() - 40 - static_cast<int>(parts.size() - 1 - at) * (kButton + 6);
  return {right - kButton, row.center().y() - kButton / 2, kButton, kButton};
}

void CustomerListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // An agent card draws itself, and painting under it would show through or waste work.
  if (view_->indexWidget(index)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = option.rect.adjusted(0, 0, 0, -6);
  QColor background(Qt::white);
  if (auto tint = reviewTint(index.data(CustomerListModel::ReviewStatusRole).toInt())) {
    // The tint is blended over white by hand to get an opaque colour. A channel of 0.8 at an alpha
    // of 0.1 becomes 1 - 0.2 * 0.1 = 0.98.
    background = QColor::fromRgbF(1 - (1 - tint->redF()) * tint->alphaF(),
                                  1 - (1 - tint->greenF()) * tint->alphaF(),
                                  1 - (1 - tint->blueF()) * tint->alphaF());
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, background);
  const bool isDefault = index.data(CustomerListModel::KindRole).toInt() ==
                         static_cast<int>(CustomerListRow::Kind::defaultRetail);
  AppIcons::themed(isDefault ? QStringLiteral("emblem-shared") : QStringLiteral("avatar-default"))
      .paint(painter, QRect(card.left() + 12, card.center().y() - 14, 28, 28));
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  // The text begins after the icon: 12 of margin, 28 of icon and 12 of gap make 52. Taking 200 off
  // the width ends the text about 147 before the right edge, just short of the first of three
  // buttons at 142.
  const int left = card.left() + 52;
  // The texts give way to the buttons: each is cut with "…" to the room left of them.
  const int room = std::max(0, card.width() - 200);
  // The helper measures and draws with the painter's current font, so font and pen must be set
  // before each call.
  const auto line = [painter, left, room, &card](int top, int height, const QString& text) {
    painter->drawText(QRect(left, card.top() + top, room, height), Qt::AlignVCenter,
                      isolatedName(painter->fontMetrics().elidedText(text, Qt::ElideRight, room)));
  };
  const QString name = index.data(CustomerListModel::NameRole).toString();
  const QString standing = index.data(CustomerListModel::StandingRole).toString();
  const int nameLine = nameLineHeightFor(option.font, name, kNameLine);
  if (standing.isEmpty()) {
    line(kNameTop, nameLine, name);
  } else {
    // A customer the shop never recorded says so right after its name, as a sale card does; the
    // line reaches as far as the buttons, the review chip or the arrow let it.
    const QList<Part> buttons = partsOf(index);
    // Without buttons a pending record shows its state as text on the right, so the line must stop
    // before that text.
    const int reviewStatus = index.data(CustomerListModel::ReviewStatusRole).toInt();
    int lineEnd = card.right() - 40;
    if (!buttons.isEmpty()) {
      lineEnd = hitRect(index, buttons.first()).left() - 8;
    } else if (reviewStatus == 1 || reviewStatus == 2) {
      lineEnd = card.right() - 164;
    }
    // On a card 600 wide starting at 0, with edit and delete, the first button begins at 493, so
    // the line may run to 485. That gives 485 - 52 = 433, more than the usual 400.
    const int lineRoom = std::max(room, lineEnd - left);
    const int standingWidth = QFontMetrics(option.font).horizontalAdvance(standing) + 2;
    // The standing gets its width first and the name is cut to what remains, so a long name cannot
    // push the standing out of the line.
    const int nameRoom = std::max(0, lineRoom - standingWidth - 10);
    const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideRight, nameRoom);
    painter->drawText(QRect(left, card.top() + kNameTop, nameRoom, nameLine), Qt::AlignVCenter,
                      shown);
    // The standing follows the name as it was drawn, cut or not, and not the end of the room
    // reserved for it.
    const int after = left + painter->fontMetrics().horizontalAdvance(shown) + 10;
    painter->setFont(option.font);
    painter->setPen(QColor(0xE6, 0x51, 0x00));
    painter->drawText(QRect(after, card.top() + kNameTop, standingWidth, nameLine),
                      Qt::AlignVCenter, standing);
    painter->setPen(Qt::black);
  }
  painter->setFont(option.font);
  painter->setPen(Qt::darkGray);
  // Phone and balance hang below the real height of the name's line, so a taller name moves them
  // down instead of running into them.
  line(kNameTop + nameLine, 18, index.data(CustomerListModel::PhoneLineRole).toString());
  painter->setPen(index.data(CustomerListModel::BalanceOwesRole).toBool()
                      ? QColor(0xD3, 0x2F, 0x2F)
                      : QColor(0x2E, 0x7D, 0x32));
  line(kNameTop + nameLine + 18, 18, index.data(CustomerListModel::BalanceLineRole).toString());
  const QList<Part> parts = partsOf(index);
  for (Part part : parts) {
    // The picture is inset by 5 on each side, which makes it 20 by 20 inside a button area of 30
    // by 30.
    partPicture(part).paint(painter, hitRect(index, part).adjusted(5, 5, -5, -5));
  }
  const int reviewStatus = index.data(CustomerListModel::ReviewStatusRole).toInt();
  // The text stands in for the decision buttons when they are not offered, as on a staff device or
  // while permissions load.
  if (parts.isEmpty() && (reviewStatus == 1 || reviewStatus == 2)) {
    painter->setFont(option.font);
    painter->setPen(reviewStatus == 1 ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xE6, 0x51, 0x00));
    painter->drawText(QRect(card.right() - 160, card.top(), 112, card.height()),
                      Qt::AlignVCenter | Qt::AlignRight,
                      reviewStatus == 1 ? tr("Pending delete") : tr("Pending edit"));
  }
  AppIcons::themed(QStringLiteral("go-next"))
      .paint(painter, QRect(card.right() - 32, card.center().y() - 10, 20, 20));
  painter->restore();
}

bool CustomerListDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                       const QStyleOptionViewItem&, const QModelIndex& index) {
  // The release alone counts as the click; other events are left unhandled.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  const auto* model = static_cast<const CustomerListModel*>(index.model());
  // The row is copied on purpose. A review action rebuilds the page at once, which replaces the
  // model's rows, and a reference into them would then point to freed memory.
  const CustomerListRow row = model->rows()[index.row()];
  // The buttons lie inside the row, so they are tried first. A click that misses them falls
  // through to opening the form.
  for (Part part : partsOf(index)) {
    if (!hitRect(index, part).contains(at)) continue;
    if (part == Part::edit) page_->editCustomer(row.customer);
    if (part == Part::remove) page_->deleteCustomer(row.customer);
    if (part == Part::confirm || part == Part::restore || part == Part::revert) {
      page_->runReview(row.customer, part);
    }
    // Returns at once, because the action may have reset the model and the index may no longer be
    // valid.
    return true;
  }
  switch (row.kind) {
    case CustomerListRow::Kind::customer:
      page_->openSaleForm(row.customer);
      break;
    case CustomerListRow::Kind::defaultRetail:
      page_->openRetailForm(QStringLiteral("RETAIL"), QStringLiteral("Retail"), QString());
      break;
    default:
      // A retail customer and an agent are both opened under their own id, while the default row
      // uses the shared retail id.
      page_->openRetailForm(row.customer.customerId, row.customer.name, row.customer.phone);
  }
  return true;
}

bool CustomerListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Everything but a wholesale customer counts as retail for the wording of the tip.
  const bool retail = index.data(CustomerListModel::KindRole).toInt() !=
                      static_cast<int>(CustomerListRow::Kind::customer);
  for (Part part : partsOf(index)) {
    if (hitRect(index, part).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), partTip(part, retail), view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- page

SalePage::SalePage(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel),
      search_(new QLineEdit),
      closeSearch_(new QToolButton),
      multiRow_(new QCheckBox),
      multiRowBox_(new QWidget),
      tabs_(new QTabBar),
      stack_(new QStackedWidget),
      wholesale_(new QListView),
      retail_(new QListView),
      wholesaleModel_(new CustomerListModel(this)),
      retailModel_(new CustomerListModel(this)),
      empty_(new QLabel),
      fab_(new QPushButton),
      retailStack_(new QStackedWidget) {
  // Widgets are built and connected before the settings are loaded, since a load may announce a
  // change and so run rebuild(), which touches nearly all of them. The remembered tab is set last,
  // just before the first rebuild().
  setObjectName(QStringLiteral("salePage"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addLayout(buildTopBar());
  buildLists();
  auto* wholesalePage = new QWidget;
  auto* wholesaleColumn = new QVBoxLayout(wholesalePage);
  wholesaleColumn->setContentsMargins(0, 0, 0, 0);
  wholesaleColumn->addWidget(wholesale_, 1);
  wholesaleColumn->addWidget(empty_, 1);
  // The embedded form is made once with the page and stays, so switching tabs or turning multi-row
  // on leaves its cards as they are.
  retailForm_ = new SaleFormPage(retailSaleToOpen(), true, true);
  retailStack_->addWidget(retailForm_);
  retailStack_->addWidget(retail_);
  stack_->addWidget(wholesalePage);
  stack_->addWidget(retailStack_);
  column->addWidget(stack_, 1);
  column->addLayout(buildFabLine());
  buildTabs();
  column->addWidget(tabs_);
  PageScaffold::wrap(this, tr("Sales"), body);
  connectToState();

  AppState& app = AppState::instance();
  app.loadSaleRetailMultiRow();
  app.loadIndependentSales();
  app.loadSalesAgents();
  // A remembered value other than 1 falls back to the wholesale tab, so tabIndex_ starts as 0 or
  // 1.
  tabIndex_ = app.getDefaultSaleTab() == 1 ? 1 : 0;
  rebuild();
}

QHBoxLayout* SalePage::buildTopBar() {
  auto* bar = new QHBoxLayout;
  title_->setObjectName(QStringLiteral("salePageTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  search_->setObjectName(QStringLiteral("customerSearch"));
  search_->setPlaceholderText(tr("Search"));
  search_->setClearButtonEnabled(true);
  closeSearch_->setObjectName(QStringLiteral("closeSearchButton"));
  closeSearch_->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  closeSearch_->setToolTip(tr("Close search"));
  // Pressing it must not take the focus from the field first, or search mode ends under it.
  closeSearch_->setFocusPolicy(Qt::NoFocus);
  connect(closeSearch_, &QToolButton::clicked, this, &SalePage::closeSearch);
  // The page watches the field's focus through eventFilter(), which is how search mode begins and
  // ends.
  search_->installEventFilter(this);
  bar->addWidget(closeSearch_);
  bar->addWidget(title_);
  bar->addSpacing(18);
  bar->addWidget(search_, 1);
  auto* multiRowLine = new QHBoxLayout(multiRowBox_);
  multiRowLine->setContentsMargins(0, 0, 0, 0);
  auto* multiRowIcon = new QLabel;
  multiRowIcon->setPixmap(AppIcons::themed(QStringLiteral("view-list")).pixmap(20, 20));
  multiRowIcon->setToolTip(tr("Multi-row"));
  auto* multiRowText = new QLabel(tr("Multi-row"));
  multiRowText->setObjectName(QStringLiteral("multiRowText"));
  multiRow_->setObjectName(QStringLiteral("multiRowSwitch"));
  multiRowLine->addWidget(multiRowIcon);
  multiRowLine->addWidget(multiRowText);
  multiRowLine->addWidget(multiRow_);
  bar->addWidget(multiRowBox_);
  return bar;
}

void SalePage::buildLists() {
  // Both lists get the same settings, but each needs a delegate of its own, because the delegate
  // works out its rectangles from the one view it holds.
  for (QListView* view : {wholesale_, retail_}) {
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    // Rows follow the list's width, so a narrow window keeps every row's buttons in sight.
    view->setResizeMode(QListView::Adjust);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  wholesale_->setObjectName(QStringLiteral("wholesaleList"));
  retail_->setObjectName(QStringLiteral("retailList"));
  wholesale_->setModel(wholesaleModel_);
  retail_->setModel(retailModel_);
  wholesaleDelegate_ = new CustomerListDelegate(this, wholesale_);
  retailDelegate_ = new CustomerListDelegate(this, retail_);
  wholesale_->setItemDelegate(wholesaleDelegate_);
  retail_->setItemDelegate(retailDelegate_);
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);
}

const Sale& SalePage::retailSaleToOpen() {
  // The retail sale the embedded form opens on, chosen once.
  const std::optional<Sale> retailSale = latestSale([](const Sale& sale) {
    // A sale without a customer id, or with a blank one, counts as retail just like one marked
    // "RETAIL".
    const QString id = sale.customerId.value_or(QString()).trimmed();
    return id.isEmpty() || id == QLatin1String("RETAIL");
  });
  if (retailSale) {
    retailSale_ = *retailSale;
  } else {
    // With no retail sale held, a new one is prepared and a receipt number drawn. The embedded
    // form finds the sale unstored and gives that number to its first blank card.
    retailSale_.customerId = QStringLiteral("RETAIL");
    retailSale_.customerName = QStringLiteral("Retail");
    retailSale_.date = AppState::instance().now();
    retailSale_.receiptNo = AppState::instance().nextSaleNumber();
  }
  return retailSale_;
}

// The button is wrapped in a gate for creating customers, while refreshChrome() decides separately
// whether the current tab has a use for it.
QHBoxLayout* SalePage::buildFabLine() {
  fab_->setObjectName(QStringLiteral("addCustomerButton"));
  fab_->setIcon(AppIcons::themed(QStringLiteral("list-add")));
  auto* fabLine = new QHBoxLayout;
  fabLine->addStretch(1);
  fabLine->addWidget(new PermissionGate(QStringLiteral("customers.create"), fab_));
  return fabLine;
}

void SalePage::buildTabs() {
  tabs_->setObjectName(QStringLiteral("saleTabs"));
  // The order of the tabs must match the pages of stack_, since one index, tabIndex_, drives both.
  tabs_->addTab(AppIcons::themed(QStringLiteral("go-home")), tr("Wholesale"));
  tabs_->addTab(AppIcons::themed(QStringLiteral("emblem-shared")), tr("Retail"));
  tabs_->setExpanding(true);
}

void SalePage::connectToState() {
  AppState& app = AppState::instance();
  // The click signal is used and not the change signal, because refreshChrome() sets the current
  // tab itself and that must not come back here as a choice by the user.
  connect(tabs_, &QTabBar::tabBarClicked, this, &SalePage::setTab);
  connect(search_, &QLineEdit::textChanged, this, &SalePage::rebuild);
  connect(fab_, &QPushButton::clicked, this, &SalePage::addButtonPressed);
  // The switch shows the stored setting: a click asks to store the new value and the page
  // follows the setting's notifier, so a refused write leaves the switch as it was.
  connect(multiRow_, &QCheckBox::clicked, this, [this](bool on) {
    // The box has already flipped when the click arrives, so it is first put back to the stored
    // value. Setting it from code emits no click, so this does not call itself.
    multiRow_->setChecked(AppState::instance().saleRetailMultiRowNotifier.value());
    try {
      AppState::instance().setSaleRetailMultiRow(on);
    } catch (const std::exception& error) {
      showScreenMessage(this, tr("Failed to save: ") + errorText(error));
    }
  });
  connect(&app.saleRetailMultiRowNotifier, &ChangeNotifier::changed, this, &SalePage::rebuild);
  connect(&app.salesAgentsNotifier, &ChangeNotifier::changed, this, &SalePage::rebuild);
  connect(&app.partyListVersion, &VersionCounter::changed, this, &SalePage::rebuild);
  connect(&app.customersVersion, &VersionCounter::changed, this, &SalePage::rebuild);
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &SalePage::rebuild);
}

// Multi-row applies to the retail tab alone: on the wholesale tab the answer is false whatever the
// setting says.
bool SalePage::multiRowMode() const {
  return tabIndex_ == 1 && AppState::instance().saleRetailMultiRowNotifier.value();
}

void SalePage::setTab(int index) {
  // Qt reports -1 for a click on the bar beside the tabs, and that must not become a tab index.
  if (index < 0 || index > 1) return;
  const bool changed = index != tabIndex_;
  tabIndex_ = index;
  // The new index is already set, so the rebuild caused by clearing the text works on the new tab.
  // Pressing the current tab again keeps the search.
  if (changed) search_->clear();
  rebuild();
  // The choice is stored only for users who may create or update sales; for others the tab still
  // changes on screen.
  if (hasPermission("sales.create") || hasPermission("sales.update")) {
    // The remembered tab is a convenience: a failed write is logged, not shown.
    try {
      AppState::instance().setDefaultSaleTab(index);
    } catch (const std::exception& error) {
      qWarning("sale page: default tab not stored: %s", qPrintable(errorText(error)));
    }
  }
}

// Brings titles, buttons and visible pages in line with tab, mode, search and width, without
// reading the customers again. That makes it cheap enough for focus and resize events.
void SalePage::refreshChrome() {
  const bool multi = multiRowMode();
  QString title = tr("Select Customer");
  if (tabIndex_ == 1) {
    title = narrow_ ? tr("Retail") : multi ? tr("Retail Customers") : tr("Retail Sale");
  }
  title_->setText(title);
  const bool searching = searchMode();
  closeSearch_->setVisible(searching);
  title_->setVisible(!searching);
  // On the retail tab the field is of use only with the multi-row list. It also stays while
  // searching, so that it does not vanish under the user's typing.
  search_->setVisible(searching || tabIndex_ == 0 || multi);
  multiRowBox_->setVisible(tabIndex_ == 1 && !searching);
  multiRow_->setChecked(AppState::instance().saleRetailMultiRowNotifier.value());
  multiRow_->setEnabled(hasPermission("sales.create") || hasPermission("sales.update"));
  fab_->setText(tabIndex_ == 0 ? tr("Add Customer") : tr("Add Retail Row"));
  fab_->setVisible(tabIndex_ == 0 || multi);
  tabs_->setCurrentIndex(tabIndex_);
  stack_->setCurrentIndex(tabIndex_);
  // Page 0 is the embedded form and page 1 the multi-row list, in the order the constructor added
  // them.
  retailStack_->setCurrentIndex(multi ? 1 : 0);
}

// The one place that fills the lists. It is safe to call repeatedly, as each run builds its rows
// from scratch, and only the list of the current tab is filled.
void SalePage::rebuild() {
  refreshChrome();
  AppState& app = AppState::instance();
  const QString query = search_->text();
  if (tabIndex_ == 0) {
    const QList<Customer> all = app.getWholesaleCustomers();
    QList<CustomerListRow> rows;
    for (const Customer& customer : all) {
      if (customerMatchesQuery(customer, query))
        rows.append({CustomerListRow::Kind::customer, customer, {}});
    }
    wholesaleModel_->reset(rows);
    // The text depends on the unfiltered list: a shop with no customers gets the hint to add one,
    // while a search without a hit says that nothing was found.
    empty_->setText(all.isEmpty() ? tr("No customers yet.\nTap + button to add a customer.")
                                  : tr("No customers found"));
    empty_->setVisible(rows.isEmpty());
    wholesale_->setVisible(!rows.isEmpty());
    return;
  }
  // In single mode the retail tab shows the embedded form, which follows AppState on its own, so
  // there are no rows to make.
  if (!multiRowMode()) return;
  QList<CustomerListRow> rows;
  if (defaultRetailRowVisible(query)) rows.append({CustomerListRow::Kind::defaultRetail, {}, {}});
  const bool agents = app.salesAgentsNotifier.value();
  for (const Customer& customer : app.getRetailCustomers()) {
    if (!customerMatchesQuery(customer, query)) continue;
    const QList<Customer> brought =
        agents ? app.getAgentCustomers(customer.customerId) : QList<Customer>();
    // A retail customer becomes an agent row only when the agents setting is on and at least one
    // customer is credited to them. Otherwise the row is a plain painted one.
    rows.append(
        {brought.isEmpty() ? CustomerListRow::Kind::retailCustomer : CustomerListRow::Kind::agent,
         customer, brought});
  }
  retailModel_->reset(rows);
  // The cards are placed after the reset, because the reset drops earlier widgets and the indexes
  // must belong to the new rows.
  for (int row = 0; row < rows.size(); ++row) {
    if (rows[row].kind != CustomerListRow::Kind::agent) continue;
    auto* card = new RetailAgentCard(rows[row].customer, rows[row].agentCustomers);
    // The callbacks outlive this call, so they hold a copy of the customer and not a reference
    // into the local rows.
    const Customer agent = rows[row].customer;
    card->onTap = [this, agent] { openRetailForm(agent.customerId, agent.name, agent.phone); };
    card->onEdit = [this, agent] { editCustomer(agent); };
    card->onDelete = [this, agent] { deleteCustomer(agent); };
    card->onOpenCustomer = [this](const Customer& customer) { openSaleForm(customer); };
    card->onResized = [this] {
      // Once the card's layout has taken in the change, its row takes the card's new height.
      QTimer::singleShot(0, retail_, [list = retail_] { list->doItemsLayout(); });
    };
    retail_->setIndexWidget(retailModel_->index(row), card);
  }
  if (rows.isEmpty()) {
    retailModel_->reset({});
    empty_->setText(tr("No retail customers found"));
  }
  // The heights of agent rows come from their cards, so the layout has to run once the cards are
  // in place.
  retail_->doItemsLayout();
}

namespace {
// Opens the form and waits until it is closed. The sale is taken by value, because the caller's
// copy is gone once the coroutine first waits.
QCoro::Task<> pushForm(QPointer<SalePage> page, Sale sale, bool isRetail) {
  Navigator* navigator = Navigator::of(page);
  // The navigator around the page is preferred and the application's is the fallback. With
  // neither, nothing is opened.
  if (!navigator) navigator = appNavigator();
  if (!navigator) co_return;
  Route* route = navigator->push(new SaleFormPage(sale, false, isRetail));
  co_await qCoro(route, &Route::finished);
  // Sales and payments made in the form may have changed balances, so the list is built again. The
  // guarded pointer covers a page closed in the meantime.
  if (page) page->rebuild();
}
}  // namespace

void SalePage::openSaleForm(const Customer& customer) {
  const QString id = customer.customerId;
  // The form needs a sale to know its customer. The latest one held serves for that, and the form
  // then loads the customer's other sales by itself.
  std::optional<Sale> sale =
      latestSale([&id](const Sale& s) { return s.customerId.value_or(QString()) == id; });
  if (!sale) {
    if (!hasPermission("sales.create")) {
      showScreenMessage(this, tr("No sales yet for \"%1\"").arg(isolatedName(customer.name)));
      return;
    }
    // Without a held sale, a new one carries the customer's details and a fresh receipt number,
    // which the form passes to its first blank card. The permission check comes first, so no
    // number is drawn for a user who cannot use it.
    sale = Sale();
    sale->customerId = customer.customerId;
    sale->customerName = customer.name;
    sale->phone = customer.phone;
    sale->date = AppState::instance().now();
    sale->receiptNo = AppState::instance().nextSaleNumber();
  }
  detached(pushForm(this, *sale, false));
}

void SalePage::openRetailForm(const QString& customerId, const QString& name,
                              const QString& phone) {
  // Works like openSaleForm() but takes bare values, because the default retail row has no
  // customer record, and opens the form in retail mode.
  std::optional<Sale> sale =
      latestSale([&customerId](const Sale& s) { return s.customerId == customerId; });
  if (!sale) {
    if (!hasPermission("sales.create")) {
      showScreenMessage(this, tr("No sales yet for \"%1\"").arg(isolatedName(name)));
      return;
    }
    sale = Sale();
    sale->customerId = customerId;
    sale->customerName = name;
    sale->phone = phone;
    sale->date = AppState::instance().now();
    sale->receiptNo = AppState::instance().nextSaleNumber();
  }
  detached(pushForm(this, *sale, true));
}

void SalePage::addButtonPressed() {
  QPointer<SalePage> self(this);
  if (tabIndex_ == 0) {
    // The lambda captures nothing and gets the page as a parameter. The coroutine keeps its
    // parameters while it waits, whereas captures would end with the lambda.
    detached([](QPointer<SalePage> self) -> QCoro::Task<> {
      co_await showAddCustomerDialog(self);
      if (self) self->rebuild();
    }(self));
    return;
  }
  detached([](QPointer<SalePage> self) -> QCoro::Task<> {
    auto* card = new QWidget;
    QVBoxLayout* layout = DialogCard::build(card, tr("Add Retail Row"));
    auto* name = new QLineEdit(card);
    name->setObjectName(QStringLiteral("retailNameField"));
    name->setPlaceholderText(tr("Name"));
    auto* number = new QLineEdit(card);
    number->setObjectName(QStringLiteral("retailNumberField"));
    number->setPlaceholderText(tr("Number"));
    layout->addWidget(new QLabel(tr("Name")));
    layout->addWidget(name);
    layout->addWidget(new QLabel(tr("Number")));
    layout->addWidget(number);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), card);
    auto* ok = new QPushButton(tr("OK"), card);
    ok->setObjectName(QStringLiteral("primaryButton"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, card,
                     [card] { closeDialogRoute(card, false); });
    // The answer is a list of two trimmed texts on OK and a plain false on Cancel, and the size
    // check after the wait tells them apart.
    const auto accept = [card, name, number] {
      closeDialogRoute(card, QStringList{name->text().trimmed(), number->text().trimmed()});
    };
    QObject::connect(ok, &QPushButton::clicked, card, accept);
    // Return in the name field moves on to the number, and Return there confirms, so the form can
    // be filled without the mouse.
    QObject::connect(name, &QLineEdit::returnPressed, number, [number] { number->setFocus(); });
    QObject::connect(number, &QLineEdit::returnPressed, card, accept);
    // The card is not on screen yet: the Name field takes the focus once it is.
    QTimer::singleShot(0, name, [name] { name->setFocus(); });
    const QStringList answer = (co_await showDialogRoute(self, card)).toStringList();
    // Cancel's false turns into an empty list, so its size is 0 and nothing is added. The page may
    // also have been closed while the dialog was open.
    if (answer.size() != 2 || !self) co_return;
    try {
      AppState::instance().addRetailCustomer(answer[0], answer[1]);
    } catch (const std::exception& error) {
      if (self) showScreenError(self, error);
      co_return;
    }
    if (self) self->rebuild();
  }(self));
}

// The customer is copied into the coroutine, since the reference passed in may not last until the
// dialog is answered.
void SalePage::editCustomer(const Customer& customer) {
  QPointer<SalePage> self(this);
  detached([](QPointer<SalePage> self, Customer customer) -> QCoro::Task<> {
    AppState& app = AppState::instance();
    // The agent field is shown only to users who may assign agents and only for wholesale
    // customers. For the others agent stays null, and the answer has two entries instead of three.
    const bool showAgent = app.canAssignAgents() && !customer.isRetail;
    auto* card = new QWidget;
    QVBoxLayout* layout = DialogCard::build(card, tr("Edit Customer"));
    auto* name = new QLineEdit(customer.name, card);
    name->setObjectName(QStringLiteral("editNameField"));
    auto* phone = new QLineEdit(customer.phone, card);
    phone->setObjectName(QStringLiteral("editPhoneField"));
    layout->addWidget(new QLabel(tr("Customer Name")));
    layout->addWidget(name);
    layout->addWidget(new QLabel(tr("Phone")));
    layout->addWidget(phone);
    QLineEdit* agent = nullptr;
    if (showAgent) {
      agent =
          new QLineEdit(app.agentNameForCustomer(customer.customerId).value_or(QString()), card);
      agent->setObjectName(QStringLiteral("editAgentField"));
      layout->addWidget(new QLabel(tr("Agent (who brought this customer)")));
      layout->addWidget(agent);
      auto* hint = new QLabel(tr("Leave empty for none"));
      hint->setStyleSheet(QStringLiteral("color: grey; font-size: 12px;"));
      layout->addWidget(hint);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), card);
    auto* save = new QPushButton(tr("Save"), card);
    save->setObjectName(QStringLiteral("primaryButton"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, card,
                     [card] { closeDialogRoute(card, false); });
    const auto accept = [card, name, phone, agent] {
      QStringList values{name->text().trimmed(), phone->text().trimmed()};
      if (agent) values << agent->text().trimmed();
      closeDialogRoute(card, values);
    };
    QObject::connect(save, &QPushButton::clicked, card, accept);
    QObject::connect(phone, &QLineEdit::returnPressed, card, accept);
    const QStringList answer = (co_await showDialogRoute(self, card)).toStringList();
    if (answer.size() < 2 || !self) co_return;
    // A missing value means the field was not offered, while an empty text means it was left blank
    // for "none". The two must stay apart, or editing a phone number could be taken for a change
    // of agent.
    const std::optional<QString> agentName =
        answer.size() == 3 ? std::optional<QString>(answer[2]) : std::nullopt;
    try {
      app.updateCustomer(customer.customerId, answer[0], answer[1], agentName);
    } catch (const std::exception& error) {
      if (self) showScreenError(self, error);
      co_return;
    }
    if (self) self->rebuild();
  }(self, customer));
}

void SalePage::deleteCustomer(const Customer& customer) {
  QPointer<SalePage> self(this);
  detached([](QPointer<SalePage> self, Customer customer) -> QCoro::Task<> {
    AppState& app = AppState::instance();
    // A staff user's delete of a record the review rule gives to the owner becomes a request.
    const bool request = app.isOwnRecord(customer);
    bool yes = false;
    if (request) {
      yes = co_await confirmDeletionRequest(self,
                                            tr("Customer \"%1\"").arg(isolatedName(customer.name)));
    } else {
      yes = co_await confirmDialog(
          self, tr("Delete Customer"),
          tr("Delete \"%1\" and all its sales/payments?").arg(isolatedName(customer.name)),
          tr("Cancel"), tr("Delete"));
    }
    if (!yes || !self) co_return;
    // Checked after the user's answer, so it reflects the state at the moment of deletion and not
    // the one when the dialog opened.
    if (const std::optional<QString> refusal = app.checkCanDeleteCustomer(customer.customerId)) {
      showScreenMessage(self, *refusal);
      co_return;
    }
    try {
      // The same call serves a direct deletion and a request; only the wording around it differs
      // here.
      app.deleteCustomerCascade(customer.customerId);
    } catch (const std::exception& error) {
      if (self) showScreenError(self, error);
      co_return;
    }
    if (!self) co_return;
    self->rebuild();
    showScreenMessage(
        self,
        request
            ? tr("Deletion of customer \"%1\" sent for approval").arg(isolatedName(customer.name))
            : tr("Customer \"%1\" deleted").arg(isolatedName(customer.name)));
  }(self, customer));
}

void SalePage::runReview(const Customer& customer, CustomerListDelegate::Part part) {
  AppState& app = AppState::instance();
  try {
    // Confirming means deletion only for status 1, the pending delete. Confirming a pending edit
    // shares the last branch with restore, so Part::confirm with status 2 ends in
    // restoreCustomer().
    if (part == CustomerListDelegate::Part::confirm && customer.reviewStatus == 1) {
      app.deleteCustomerCascade(customer.customerId);
    } else if (part == CustomerListDelegate::Part::revert) {
      app.revertCustomerEdit(customer.customerId);
    } else {
      app.restoreCustomer(customer.customerId);
    }
  } catch (const std::exception& error) {
    showScreenError(this, error);
    return;
  }
  // The decision changes the row's tint and buttons, so the list is built again. After a failure
  // the rows are left as they were.
  rebuild();
}

// The form is asked to refuse because its allowPop() also shows the message about unsaved sales.
bool SalePage::allowPop() {
  // The embedded retail form holds unsaved cards: the page stays.
  if (retailForm_ && retailForm_->anyUnsaved()) return retailForm_->allowPop();
  return true;
}

void SalePage::closeSearch() {
  search_->clear();
  search_->clearFocus();
  // Losing the focus normally clears the flag through eventFilter(). Setting it here as well
  // covers a field that had no focus to lose.
  searchFocused_ = false;
  rebuild();
}

bool SalePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool focused = event->type() == QEvent::FocusIn;
    // Only a real change updates the page, so a repeated focus event costs nothing.
    if (focused != searchFocused_) {
      searchFocused_ = focused;
      refreshChrome();
    }
  }
  // The event is passed on and not consumed, since the field still needs it for its own cursor and
  // selection.
  return QWidget::eventFilter(watched, event);
}

void SalePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An agent card sits in its row as a widget: the rows are laid out again at the new width,
  // so that the card follows a narrower window instead of keeping its buttons out of sight.
  QTimer::singleShot(0, retail_, [list = retail_] { list->doItemsLayout(); });
  const bool narrow = isNarrowSalesPage(width());
  // A drag of the window edge sends many resize events, so the titles are updated only when the
  // width crosses the narrow limit.
  if (narrow != narrow_) {
    narrow_ = narrow;
    refreshChrome();
  }
}
