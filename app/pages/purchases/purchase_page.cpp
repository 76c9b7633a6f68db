/*
 * Lists the parties with their balances, narrowed by a search field, and opens a party's latest
 * purchase or a new one in the purchase form. The model holds the filtered copy that rebuild()
 * hands it; the delegate paints the rows and passes clicks on its painted buttons to the page,
 * which acts through the app state. Painting, clicks and tooltips share one geometry, so a button
 * answers where it is drawn. Dialogs and the form run in detached coroutines that hold the page
 * weakly and test it after waiting, since it may be gone by then.
 */
#include "pages/purchases/purchase_page.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/detached.h"
#include "core/rtl_text.h"
#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_messages.h"
#include "state/app_state.h"
#include "utils/whole_figure_font.h"
#include "viewmodels/party_search.h"
#include "viewmodels/purchase_payment.h"
#include "widgets/app_icons.h"
#include "widgets/deletion_request_dialog.h"
#include "widgets/dialog_route.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/urdu_face_line.h"

namespace {
// Adds up as 8 above the name, 20 for the name, 18 each for phone and balance, and 12 below, of
// which the last 6 are the gap to the next card.
constexpr int kRowHeight = 76;
// The name's line as the English face needs it; the phone and balance lines follow it.
constexpr int kNameLine = 20;
constexpr int kNameTop = 8;
constexpr int kButton = 30;
constexpr int kCompactSearchWidth = 600;
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGreen(0x2E, 0x7D, 0x32);

// Lays the translucent tint over white by hand to get an opaque card colour: a channel at 0 with
// alpha 0.1 becomes 0.9. Without a tint the card stays white.
QColor tinted(int reviewStatus) {
  QColor background(Qt::white);
  if (auto tint = reviewTint(reviewStatus)) {
    background = QColor::fromRgbF(1 - (1 - tint->redF()) * tint->alphaF(),
                                  1 - (1 - tint->greenF()) * tint->alphaF(),
                                  1 - (1 - tint->blueF()) * tint->alphaF());
  }
  return background;
}

QString partTip(PartyListDelegate::Part part, int reviewStatus) {
  using Part = PartyListDelegate::Part;
  switch (part) {
    case Part::edit:
      return QObject::tr("Edit party");
    case Part::remove:
      return QObject::tr("Delete party");
    case Part::confirm:
      // The same button accepts a deletion on status 1 and an edit on any other, so the tip has to
      // follow the status.
      return reviewStatus == 1 ? QObject::tr("Confirm deletion") : QObject::tr("Confirm edit");
    case Part::restore:
      return reviewStatus == 1 ? QObject::tr("Restore") : QObject::tr("Revert edit");
    default:
      return {};
  }
}

QString partIcon(PartyListDelegate::Part part) {
  using Part = PartyListDelegate::Part;
  switch (part) {
    case Part::edit:
      return QStringLiteral("accessories-text-editor");
    case Part::remove:
      return QStringLiteral("edit-delete");
    case Part::confirm:
      return QStringLiteral("object-select-symbolic");
    case Part::restore:
      return QStringLiteral("edit-undo");
    default:
      return {};
  }
}

// Review parts keep their own colours whatever the icon theme.
QIcon partPicture(PartyListDelegate::Part part) {
  using Part = PartyListDelegate::Part;
  if (part == Part::confirm) return AppIcons::reviewConfirm();
  if (part == Part::restore) return AppIcons::reviewRestore();
  return AppIcons::themed(partIcon(part));
}
}  // namespace

// ---- model

int PartyListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so no entry has children.
  return parent.isValid() ? 0 : static_cast<int>(parties_.size());
}

// A full reset makes the view drop its current index and layout, which is why followPartyList
// avoids it when the parties are unchanged.
void PartyListModel::reset(QList<Party> parties) {
  beginResetModel();
  parties_ = std::move(parties);
  endResetModel();
}

QVariant PartyListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= parties_.size()) return {};
  const Party& party = parties_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return party.name;
    case PhoneLineRole:
      return party.phone.isEmpty() ? tr("No phone") : tr("Phone: ") + party.phone;
    case BalanceLineRole:
      // The balance is not kept in the model but asked for at each read, so a plain repaint is
      // enough to show a new one.
      return partyListBalanceText(AppState::instance().partyBalance(party.partyId));
    case BalanceOwesRole:
      return partyOwes(AppState::instance().partyBalance(party.partyId));
    case ReviewStatusRole:
      return static_cast<int>(party.reviewStatus);
    case PartyIdRole:
      return party.partyId;
    default:
      return {};
  }
}

// ---- delegate

PartyListDelegate::PartyListDelegate(PurchasePage* page, QListView* view)
    : QStyledItemDelegate(view), page_(page), view_(view) {}

// A name that needs a 34 pixel line gives 76 + 34 - 20 = 90. paint() measures the name the same
// way, and the two must agree or the balance line would leave the card.
QSize PartyListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QString name = index.data(PartyListModel::NameRole).toString();
  return {view_->viewport()->width(),
          kRowHeight + nameLineHeightFor(option.font, name, kNameLine) - kNameLine};
}

// Repeats the offsets paint() uses for the name, so a change to one belongs in both. The width
// leaves 52 at the left for the icon and 168 at the right, which ends the text 18 pixels before
// the review chip.
QRect PartyListDelegate::nameRect(const QModelIndex& index) const {
  const QRect card = view_->visualRect(index).adjusted(0, 0, 0, -6);
  return {
      card.left() + 52, card.top() + kNameTop, std::max(0, card.width() - 220),
      nameLineHeightFor(view_->font(), index.data(PartyListModel::NameRole).toString(), kNameLine)};
}

// Decides which controls a row has, for painting, clicks and tooltips alike, so a control that is
// not drawn cannot be hit either. The order of the list is the order from left to right. While
// permissions are still loading there are none.
QList<PartyListDelegate::Part> PartyListDelegate::partsOf(const QModelIndex& index) const {
  if (PermissionService::instance().state().isLoading) return {};
  // The cast and the row lookup hold only while the view sits directly on a PartyListModel; a
  // proxy model in between would break both.
  const Party& party = static_cast<const PartyListModel*>(index.model())->parties()[index.row()];
  AppState& app = AppState::instance();
  // A record waiting for review loses edit and delete. The owner's session gets the two review
  // buttons in their place, any other session just the chip.
  if (AppState::isPendingReviewRecord(party)) {
    if (!app.isOwnerAdminSession()) return {Part::chip};
    return {Part::confirm, Part::restore};
  }
  QList<Part> parts;
  // The record itself must be open to this user before the permissions count; both have to agree.
  if (!app.canEmployeeModify(party)) return parts;
  if (purchaseScreenPermits("parties.update")) parts << Part::edit;
  if (purchaseScreenPermits("parties.delete")) parts << Part::remove;
  return parts;
}

// Gives an empty rectangle for a part the row does not have, and an empty rectangle contains no
// point, so callers need no extra check.
QRect PartyListDelegate::hitRect(const QModelIndex& index, Part part) const {
  const QRect row = view_->visualRect(index).adjusted(0, 0, 0, -6);
  if (part == Part::row) return row;
  const QList<Part> parts = partsOf(index);
  const qsizetype at = parts.indexOf(part);
  if (at < 0) return {};
  if (part == Part::chip) return {row.right() - 150, row.center().y() - 12, 104, 24};
  // Buttons are placed from the right: the last ends 40 pixels from the edge, clear of the arrow,
  // and each earlier one sits 36 further left. With edit and delete both present, edit ends at 76
  // and delete at 40; with one alone, it ends at 40.
  const int right = row.right() - 40 - static_cast<int>(parts.size() - 1 - at) * (kButton + 6);
  return {right - kButton, row.center().y() - kButton / 2, kButton, kButton};
}

void PartyListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Cuts off the same 6 pixels as hitRect and nameRect; they stay unpainted as the gap between
  // cards.
  const QRect card = option.rect.adjusted(0, 0, 0, -6);
  const int status = index.data(PartyListModel::ReviewStatusRole).toInt();
  QPainterPath path;
  path.addRoundedRect(QRectF(card), 8, 8);
  painter->fillPath(path, tinted(status));
  // The blue outline marks the row that Enter would open, so it shows only while the list has the
  // keyboard focus.
  const bool current = view_->currentIndex() == index && view_->hasFocus();
  painter->setPen(current ? QPen(QColor(0x19, 0x76, 0xD2), 2) : QPen(QColor(0xE0, 0xE0, 0xE0)));
  painter->drawPath(path);
  AppIcons::themed(QStringLiteral("go-home"))
      .paint(painter, QRect(card.left() + 12, card.center().y() - 14, 28, 28));
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  const int left = card.left() + 52;
  const int width = card.width() - 220;
  // Draws one text line of the card, `top` counted from the card's upper edge. The text is
  // shortened before isolatedName gets it, so whatever that adds is neither measured nor cut off.
  const auto line = [&](int top, int height, const QFont& font, const QColor& color, int role) {
    painter->setFont(font);
    painter->setPen(color);
    const QString text = index.data(role).toString();
    painter->drawText(QRect(left, card.top() + top, width, height), Qt::AlignVCenter,
                      isolatedName(QFontMetrics(font).elidedText(text, Qt::ElideRight, width)));
  };
  // The lines under the name move down by what the name's face needs more.
  const int nameLine =
      nameLineHeightFor(option.font, index.data(PartyListModel::NameRole).toString(), kNameLine);
  line(kNameTop, nameLine, bold, Qt::black, PartyListModel::NameRole);
  line(kNameTop + nameLine, 18, option.font, Qt::darkGray, PartyListModel::PhoneLineRole);
  // The balance is a figure: a smaller type where it is long, never cut.
  const QString balance = index.data(PartyListModel::BalanceLineRole).toString();
  painter->setFont(wholeFigureFont(option.font, balance, width));
  painter->setPen(index.data(PartyListModel::BalanceOwesRole).toBool() ? kRed : kGreen);
  painter->drawText(QRect(left, card.top() + kNameTop + nameLine + 18, width, 18), Qt::AlignVCenter,
                    balance);
  for (Part part : partsOf(index)) {
    const QRect at = hitRect(index, part);
    if (part == Part::chip) {
      const bool pendingDelete = status == 1;
      QColor fill = pendingDelete ? QColor(0xF4, 0x43, 0x36) : QColor(0xFF, 0x98, 0x00);
      // 31 of 255 is about 12 percent, a pale wash behind the strongly coloured text.
      fill.setAlpha(31);
      QPainterPath chip;
      chip.addRoundedRect(QRectF(at), 8, 8);
      painter->fillPath(chip, fill);
      painter->setFont(option.font);
      painter->setPen(pendingDelete ? kRed : QColor(0xE6, 0x51, 0x00));
      painter->drawText(at, Qt::AlignCenter,
                        pendingDelete ? tr("Pending delete") : tr("Pending edit"));
      continue;
    }
    // The picture is 20 pixels wide inside the 30 pixel button, so the clickable area reaches 5
    // pixels past it on each side.
    partPicture(part).paint(painter, at.adjusted(5, 5, -5, -5));
  }
  AppIcons::themed(QStringLiteral("go-next"))
      .paint(painter, QRect(card.right() - 32, card.center().y() - 10, 20, 20));
  painter->restore();
}

// Acts on the release of the mouse button; every other event is left to the view.
bool PartyListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                    const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // A copy, not a reference: runReview can rebuild the list before it returns, which replaces the
  // model's parties while the handler is still using this one.
  const Party party = static_cast<const PartyListModel*>(index.model())->parties()[index.row()];
  // The first part under the pointer ends the search, so a button never opens the party as well. A
  // click on the chip matches none of the actions and is simply swallowed.
  for (Part part : partsOf(index)) {
    if (!hitRect(index, part).contains(at)) continue;
    if (part == Part::edit) page_->editParty(party);
    if (part == Part::remove) page_->deleteParty(party);
    if (part == Part::confirm || part == Part::restore) page_->runReview(party, part);
    return true;
  }
  page_->selectParty(party);
  return true;
}

bool PartyListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  const int status = index.data(PartyListModel::ReviewStatusRole).toInt();
  for (Part part : partsOf(index)) {
    // The chip already spells out its state, so it falls through to the default tip handling.
    if (part != Part::chip && hitRect(index, part).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), partTip(part, status), view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- page

PurchasePage::PurchasePage(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(tr("Select Party"))),
      search_(new QLineEdit),
      closeSearch_(new QToolButton),
      list_(new QListView),
      model_(new PartyListModel(this)),
      delegate_(new PartyListDelegate(this, list_)),
      empty_(new QLabel),
      add_(new QPushButton(tr("Add Party"))) {
  setObjectName(QStringLiteral("purchasePage"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 12);

  auto* top = new QHBoxLayout;
  closeSearch_->setObjectName(QStringLiteral("closeSearchButton"));
  closeSearch_->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  closeSearch_->setToolTip(tr("Close search"));
  closeSearch_->setAutoRaise(true);
  title_->setObjectName(QStringLiteral("partyTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  search_->setObjectName(QStringLiteral("partySearchField"));
  search_->setPlaceholderText(tr("Search"));
  search_->setClearButtonEnabled(true);
  search_->addAction(AppIcons::themed(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
  // The filter brings the field's focus changes and its Down and Enter keys to the page without a
  // subclass of the line edit.
  search_->installEventFilter(this);
  top->addWidget(closeSearch_);
  top->addWidget(title_);
  top->addWidget(search_, 1);
  column->addLayout(top);

  list_->setObjectName(QStringLiteral("partyList"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  // Rows follow the list's width, so a narrow window keeps every row's buttons in sight (a
  // uniform item size would keep the width the list had when it was first laid out).
  list_->setResizeMode(QListView::Adjust);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->installEventFilter(this);
  // Enter on the current row arrives here, since the delegate's editorEvent handles only mouse
  // releases.
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) selectParty(model_->parties()[index.row()]);
  });
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: grey; font-size: 15px;"));
  column->addWidget(list_, 1);
  column->addWidget(empty_, 1);

  add_->setObjectName(QStringLiteral("addPartyButton"));
  add_->setIcon(AppIcons::themed(QStringLiteral("list-add")));
  auto* fabLine = new QHBoxLayout;
  fabLine->addStretch(1);
  // The gate ties the button to the permission on screen; showAddPartyDialog still asks for itself
  // before it opens anything.
  fabLine->addWidget(new PermissionGate(QStringLiteral("parties.create"), add_));
  column->addLayout(fabLine);
  PageScaffold::wrap(this, tr("Purchases"), body);

  connect(search_, &QLineEdit::textChanged, this, &PurchasePage::rebuild);
  connect(closeSearch_, &QToolButton::clicked, this, &PurchasePage::closeSearch);
  connect(add_, &QPushButton::clicked, this, &PurchasePage::showAddPartyDialog);
  AppState& app = AppState::instance();
  // The balance lines follow the party-list counter, and so do the rows when what they show
  // moved (a sync brought a party, a change or a review request).
  connect(&app.partyListVersion, &VersionCounter::changed, this, &PurchasePage::followPartyList);
  // The buttons on each row depend on permissions, so a change of state has to refresh the rows
  // too.
  connect(&PermissionService::instance().stateNotifier(), &PermissionStateNotifier::changed, this,
          &PurchasePage::rebuild);
  // The first fill, which also settles whether the list or the empty text shows.
  rebuild();
}

// A message still on the window's snack bar goes away with the page.
PurchasePage::~PurchasePage() { SnackBarHelper::close(); }

void PurchasePage::refreshChrome() {
  const bool searching = searchMode();
  closeSearch_->setVisible(searching);
  title_->setVisible(!searching);
  // hasParties_ is counted before filtering, so a query without matches does not take away the
  // field it was typed in. With no parties at all the field shows only in search mode.
  search_->setVisible(searching || hasParties_);
}

// Reads the parties anew, filters them and sets everything that depends on the result: the model,
// the empty text, which of the two is visible, and the header line.
void PurchasePage::rebuild() {
  const QList<Party> all = AppState::instance().getParties();
  hasParties_ = !all.isEmpty();
  QList<Party> shown;
  for (const Party& party : all) {
    if (partyMatchesQuery(party, search_->text())) shown.append(party);
  }
  model_->reset(shown);
  // Tells an empty book apart from a query that matched nothing.
  empty_->setText(all.isEmpty() ? tr("No parties yet.\nTap + button to add a party.")
                                : tr("No parties found"));
  empty_->setVisible(shown.isEmpty());
  list_->setVisible(!shown.isEmpty());
  refreshChrome();
}

// Compares what would be shown now with what the model holds and rebuilds only on a difference.
// When a payment moves just a balance, the parties compare equal and a repaint will do, which
// keeps the current row and the scroll position.
void PurchasePage::followPartyList() {
  QList<Party> shown;
  for (const Party& party : AppState::instance().getParties()) {
    if (partyMatchesQuery(party, search_->text())) shown.append(party);
  }
  if (shown != model_->parties()) {
    rebuild();
  } else {
    list_->viewport()->update();
  }
}

// clear() signals a change only when there was text, so the rebuild at the end covers an empty
// field as well. The focus flag is reset by hand and does not depend on a focus event arriving.
void PurchasePage::closeSearch() {
  search_->clear();
  search_->clearFocus();
  searchFocused_ = false;
  rebuild();
}

void PurchasePage::showAddPartyDialog() {
  if (!purchaseScreenPermits("parties.create")) return;
  // The page comes in as a parameter because the coroutine keeps its own copy of parameters; a
  // capture would die with the temporary lambda at the first wait. The other coroutines here
  // follow the same rule.
  detached([](QPointer<PurchasePage> self) -> QCoro::Task<> {
    // The leading :: picks the free function; without it the name would mean this class's own
    // method.
    co_await ::showAddPartyDialog(self);
    if (self) self->rebuild();
  }(this));
}

// Opens the party's latest purchase if there is one, with no create permission asked. Only a party
// without purchases needs that permission, and without it the user gets a message instead of the
// form.
void PurchasePage::selectParty(const Party& party) {
  AppState& app = AppState::instance();
  std::optional<Purchase> purchase = latestPartyPurchase(app.purchases(), party.partyId);
  if (!purchase) {
    if (!purchaseScreenPermits("purchases.create")) {
      showPurchaseMessage(this, tr("No purchases yet for \"%1\"").arg(isolatedName(party.name)));
      return;
    }
    // This draft is not stored here; it exists only as the form's starting copy, already tied to
    // the party and carrying that party's next number.
    purchase = Purchase{};
    purchase->date = app.now();
    purchase->partyId = party.partyId;
    purchase->partyName = party.name;
    purchase->receiptNo = nextPartyPurchaseNumber(app.purchases(), party.partyId);
  }
  detached([](QPointer<PurchasePage> self, Purchase purchase) -> QCoro::Task<> {
    // Looks for the navigator around the page first, then for the application's; without either,
    // nothing opens.
    Navigator* navigator = Navigator::of(self);
    if (!navigator) navigator = appNavigator();
    if (!navigator) co_return;
    Route* route = navigator->push(new PurchaseFormPage(purchase));
    // Waits until the form has been left, then refreshes the list, since purchases and payments
    // may have changed meanwhile.
    co_await qCoro(route, &Route::finished);
    if (self) self->rebuild();
  }(this, *purchase));
}

// Builds the dialog by hand and lets its closing value carry the answer: saving returns the
// trimmed name and phone as two strings, cancelling returns false.
void PurchasePage::editParty(const Party& party) {
  detached([](QPointer<PurchasePage> self, Party party) -> QCoro::Task<> {
    auto* card = new QWidget;
    QVBoxLayout* layout = DialogCard::build(card, tr("Edit Party"));
    auto* name = new QLineEdit(party.name, card);
    name->setObjectName(QStringLiteral("editNameField"));
    name->setMaxLength(100);
    auto* phone = new QLineEdit(party.phone, card);
    phone->setObjectName(QStringLiteral("editPhoneField"));
    phone->setMaxLength(20);
    layout->addWidget(new QLabel(tr("Party Name")));
    layout->addWidget(name);
    layout->addWidget(new QLabel(tr("Phone")));
    layout->addWidget(phone);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), card);
    cancel->setObjectName(QStringLiteral("textButton"));
    auto* save = new QPushButton(tr("Save"), card);
    save->setObjectName(QStringLiteral("primaryButton"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, card,
                     [card] { closeDialogRoute(card, false); });
    const auto accept = [card, name, phone] {
      closeDialogRoute(card, QStringList{name->text().trimmed(), phone->text().trimmed()});
    };
    QObject::connect(save, &QPushButton::clicked, card, accept);
    // Enter in the name field moves on to the phone, and Enter in the phone field saves.
    QObject::connect(name, &QLineEdit::returnPressed, phone, [phone] { phone->setFocus(); });
    QObject::connect(phone, &QLineEdit::returnPressed, card, accept);
    name->setFocus();
    const QStringList answer = (co_await showDialogRoute(self, card)).toStringList();
    // Only a save yields exactly two strings, so the size tells it from every other way of closing
    // the dialog.
    if (answer.size() != 2 || !self) co_return;
    try {
      AppState::instance().updateParty(party.partyId, answer[0], answer[1]);
    } catch (const std::exception& error) {
      if (self) showPurchaseError(self, error);
      co_return;
    }
    if (self) self->rebuild();
  }(this, party));
}

// Asks first, then checks whether the deletion is allowed, then deletes; the success message comes
// only after all three.
void PurchasePage::deleteParty(const Party& party) {
  detached([](QPointer<PurchasePage> self, Party party) -> QCoro::Task<> {
    AppState& app = AppState::instance();
    // A staff user's delete of a record of their own becomes a request to the owner.
    const bool request = app.isOwnRecord(party);
    bool yes = false;
    if (request) {
      yes = co_await confirmDeletionRequest(self, tr("Party \"%1\"").arg(isolatedName(party.name)));
    } else {
      yes = co_await confirmDialog(
          self, tr("Delete Party"),
          tr("Delete \"%1\" and all its purchases/payments?").arg(isolatedName(party.name)),
          tr("Cancel"), tr("Delete"));
    }
    if (!yes || !self) co_return;
    // Checked after the dialog because the party's records may have changed while it was open. A
    // refusal is shown as it stands and nothing is deleted.
    if (const std::optional<QString> refusal = app.checkCanDeleteParty(party.partyId)) {
      showPurchaseMessage(self, *refusal);
      co_return;
    }
    try {
      app.deleteParty(party.partyId);
    } catch (const std::exception& error) {
      if (self) showPurchaseError(self, error);
      co_return;
    }
    if (!self) co_return;
    self->rebuild();
    showPurchaseMessage(
        self, request
                  ? tr("Deletion of party \"%1\" sent for approval").arg(isolatedName(party.name))
                  : tr("Party \"%1\" deleted").arg(isolatedName(party.name)));
  }(this, party));
}

// On status 1 confirming deletes the party and the other button restores it. On any other status
// confirming calls restoreParty, which thus serves both to turn down a deletion and to accept an
// edit, and the other button takes the edit back.
void PurchasePage::runReview(const Party& party, PartyListDelegate::Part part) {
  AppState& app = AppState::instance();
  const bool confirm = part == PartyListDelegate::Part::confirm;
  try {
    if (party.reviewStatus == 1) {
      confirm ? app.deleteParty(party.partyId) : app.restoreParty(party.partyId);
    } else {
      confirm ? app.restoreParty(party.partyId) : app.revertPartyEdit(party.partyId);
    }
  } catch (const std::exception& error) {
    showPurchaseError(this, error);
    // After a failure the list is left as it was, so the row keeps its review buttons.
    return;
  }
  rebuild();
}

bool PurchasePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool focused = event->type() == QEvent::FocusIn;
    // The header is refreshed only on a real change of focus. The event itself is not consumed, so
    // the field still handles it.
    if (focused != searchFocused_) {
      searchFocused_ = focused;
      refreshChrome();
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Down from the search field walks into the list; Enter there opens the first match.
    if (watched == search_ && model_->rowCount() > 0 &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
         key->key() == Qt::Key_Enter)) {
      // Enter opens the first party shown and leaves the focus in the field. With no match,
      // neither Enter nor Down is taken over and the field gets the key.
      if (key->key() != Qt::Key_Down) {
        selectParty(model_->parties().first());
        return true;
      }
      list_->setFocus();
      // Sets a current row along with the focus, so the outline shows at once and the arrow keys
      // start from the first party.
      list_->setCurrentIndex(model_->index(0));
      return true;
    }
    // The counterpart to Down in the search field: Up leaves the list only from its first row,
    // while on other rows the list moves by itself.
    if (watched == list_ && key->key() == Qt::Key_Up && list_->currentIndex().row() == 0) {
      search_->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PurchasePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < kCompactSearchWidth;
  // Acts only when the width crosses 600: going from 640 to 590 refreshes the header, going on
  // from 590 to 500 does nothing.
  if (narrow != narrow_) {
    narrow_ = narrow;
    refreshChrome();
  }
}
