/*
 * Shows one customer's sales and payments in one list and takes new sales, edits, deletions and
 * payments for that scope. The constructor builds the widgets first, then reads cards and payments
 * from AppState, then connects to its change counters. Cards and payments live as shared handles
 * in cards_ and payments_, and the list model holds only indexes into the two, so a change to
 * either list must be followed by refreshList(). A newer state from AppState is merged into the
 * cards at once, or held back while a card has unsaved changes. In retail mode the same page can
 * swap the list for a quick-sell panel.
 */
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
#include <algorithm>
#include <utility>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/config.h"
#include "core/detached.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_cart_card.h"
#include "state/app_state.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/error_text.h"
#include "viewmodels/sale_item_choices.h"
#include "widgets/app_icons.h"
#include "widgets/bank_picker.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_bar_helper.h"

namespace {
// The header balance is red when balanceOwes() says the customer owes and green otherwise.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xD3, 0x2F, 0x2F);

// The published permission state, the same one the gates follow.
bool hasPermission(const char* key) {
  // The state is read at each call and nothing is kept, so an answer taken before a permission
  // change may not hold after it. Keys go through fromLatin1 and must stay plain Latin-1 text.
  return PermissionService::instance().state().can(QString::fromLatin1(key));
}
}  // namespace

// The scope is derived from customerId_ in the initializer list, which works because the header
// declares customerId_ before scope_. Members are initialized in declaration order, so swapping
// the two there would compute the scope from an unset id.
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
  // A sale counts as stored when AppState holds one with the same saleId. The receipt number of a
  // stored sale belongs to that sale, so it must not be handed on to the blank card.
  const bool stored = std::any_of(app.sales().cbegin(), app.sales().cend(),
                                  [&sale](const Sale& held) { return held.saleId == sale.saleId; });
  if (!stored && sale.receiptNo > 0) handedNumber_ = sale.receiptNo;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 12);

  buildHeader(column);
  if (isRetail_) buildModeToggle(column);
  buildActionBar(column);
  buildList(column);
  buildFooter(column);
  placeContent(content);

  // The cards come before the tax settings are read, so the first blank card is made with a rate
  // of 0 and applyTaxDefaults() corrects it below. The list is not filled until refreshList() at
  // the end, when the payments are in as well.
  loadCards();
  connectToState();
  loadCustomerPayments();
  applyTaxDefaults();
  app.loadIndependentSales();
  app.loadSalesAgents();
  // The agent's name is looked up here and kept, so refreshHeader() shows the same name for as
  // long as the page lives. With the sales-agents setting off it stays unset and the label is
  // hidden.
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

// In an embedded form balance_ and agent_ stay null, and refreshHeader() relies on that to do
// nothing there.
void SaleFormPage::buildHeader(QVBoxLayout* column) {
  // An embedded form sits under a header of its own page.
  if (embedded_) return;
  auto* header = new QHBoxLayout;
  auto* who = new QVBoxLayout;
  // A long name is cut with "…" in a narrow window rather than pushing the balance aside.
  auto* name = new ElidedLabel(customerName_.isEmpty() ? tr("Customer") : customerName_);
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

// The two buttons only ask for a mode. Which one looks selected is decided in
// refreshModeVisibility(), which tells them apart by object name, so the names set here must match
// the one it looks for.
void SaleFormPage::buildModeToggle(QVBoxLayout* column) {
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

// Whether a button is made at all is settled by the permissions held when the page opens. The
// PermissionGate around it then follows the permission state for the button that was made.
void SaleFormPage::buildActionBar(QVBoxLayout* column) {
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
}

// The list becomes page 0 of body_. refreshModeVisibility() adds the quick-sell panel later as
// page 1 and switches by these numbers, so nothing else may be added to the stack in between.
void SaleFormPage::buildList(QVBoxLayout* column) {
  body_ = new QStackedWidget;
  auto* listPage = new QWidget;
  auto* listColumn = new QVBoxLayout(listPage);
  listColumn->setContentsMargins(0, 0, 0, 0);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("saleEntries"));
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Folded cards, payment rows and unfolded cards differ in height, so the view must ask for the
  // size of each row instead of reusing the first one.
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
}

void SaleFormPage::buildFooter(QVBoxLayout* column) {
  auto* footer = new QHBoxLayout;
  footer->addWidget(new QLabel(tr("Total Amount")));
  footer->addStretch(1);
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("totalAmount"));
  total_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  footer->addWidget(total_);
  column->addLayout(footer);
}

// An embedded form puts its content straight into the page, while a form of its own gets the
// scaffold with the "Sale Form" title around it.
void SaleFormPage::placeContent(QWidget* content) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (embedded_) {
    outer->addWidget(content);
  } else {
    auto* page = new QWidget;
    PageScaffold::wrap(page, tr("Sale Form"), content);
    outer->addWidget(page);
  }
}

// Connections are collected in connections_ so that the destructor can cut them. This needs list_
// to exist already, because the permission connection uses its viewport.
void SaleFormPage::connectToState() {
  AppState& app = AppState::instance();
  connections_ << connect(&app.salesVersion, &VersionCounter::changed, this,
                          &SaleFormPage::handleSalesChanged);
  connections_ << connect(&app.partyListVersion, &VersionCounter::changed, this,
                          &SaleFormPage::refreshHeader);
  // The total has a connection of its own, apart from the card sync, so it follows the stored
  // sales even while unsaved typing holds the cards back.
  connections_ << connect(&app.salesVersion, &VersionCounter::changed, this,
                          &SaleFormPage::refreshTotal);
  // The buttons on folded cards are painted and not real widgets, so no gate can hide them. A
  // repaint makes the delegate ask again what it may show.
  connections_ << connect(&PermissionService::instance().stateNotifier(),
                          &PermissionStateNotifier::changed, list_->viewport(),
                          [this] { list_->viewport()->update(); });
}

// The default rate is the business's percentage when tax is on and 0 when it is off: with 10
// percent set, a blank row gets 10 or 0.
void SaleFormPage::applyTaxDefaults() {
  AppState& app = AppState::instance();
  taxEnabled_ = app.isTaxEnabled();
  taxPercentage_ = app.getTaxPercentage();
  for (const SaleCardHandle& card : cards_) {
    // Just an unsaved card whose single row is still blank takes the rate. Once something has been
    // typed or a second row added, the card keeps the rates it has.
    if (!card->isSaved() && card->rows.size() == 1 && card->rows[0].isBlank()) {
      card->defaultTaxPercentage = defaultTaxPercentage();
      card->rows[0].taxPercentage = defaultTaxPercentage();
    }
  }
}

// The connections are cut while the members still exist. QObject would drop them too, but only in
// the base destructor, after cards_ and payments_ are gone.
SaleFormPage::~SaleFormPage() {
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
}

bool SaleFormPage::canCreateSale() const { return hasPermission("sales.create"); }
bool SaleFormPage::canUpdateSale() const { return hasPermission("sales.update"); }
bool SaleFormPage::canDeleteSale() const { return hasPermission("sales.delete"); }
// One key covers the whole handling of payments: adding, editing and deleting a payment row all
// ask for the create permission.
bool SaleFormPage::canManageCustomerPayments() const {
  return hasPermission("customer_payments.create");
}

double SaleFormPage::scopeBalance() const { return AppState::instance().customerBalance(scope_); }

bool SaleFormPage::anyUnsaved() const {
  // A card may load as unsaved (rows that do not read back as the stored lines), so none is
  // left unloaded when the page answers.
  loadAllCards();
  return std::any_of(cards_.begin(), cards_.end(),
                     [](const SaleCardHandle& card) { return card->hasUnsavedChanges; });
}

// Answers whether the page may be left. A refusal tells the user why, so callers need no message
// of their own.
bool SaleFormPage::allowPop() {
  if (anyUnsaved()) {
    SnackBarHelper::show(this, SnackBar{tr("Please save or delete unsaved sales")});
    return false;
  }
  return true;
}

// The category is worked out once and kept for cardFor(), so it has to be refreshed before a batch
// of cards is made. With no categories to offer it is an empty string.
void SaleFormPage::refreshDefaultCategory() {
  const QStringList options = categoryOptions(AppState::instance().items(),
                                              AppState::instance().categoryMemorySuggestions());
  defaultCategory_ = options.isEmpty() ? QString() : options.first();
}

SaleCardHandle SaleFormPage::cardFor(const Sale& sale, bool expanded) {
  // A folded stored sale waits with its rows until the card is painted, unfolded or acted on;
  // a card open at once or with no stored line to show loads now.
  auto card = std::make_shared<SaleCardState>(
      SaleCardState::unloadedForSale(sale, expanded, defaultTaxPercentage(), defaultCategory_));
  if (expanded || card->editing) card->loadOnFirstUse();
  return card;
}

// The index must be within cards_; it is not checked. The method can be const although it loads
// rows, because the card's state sits behind a shared handle.
const SaleCardHandle& SaleFormPage::loadedCard(qsizetype index) const {
  const SaleCardHandle& card = cards_[index];
  card->loadOnFirstUse();
  return card;
}

void SaleFormPage::loadAllCards() const {
  for (const SaleCardHandle& card : cards_) card->loadOnFirstUse();
}

// Each call uses up a receipt number, so call it only for a card that will really be shown.
SaleCardHandle SaleFormPage::newBlankCard() {
  Sale sale;
  sale.customerId = scope_;
  sale.customerName = customerName_;
  sale.phone = phone_;
  sale.date = AppState::instance().now();
  // The exchange hands the number over once and leaves 0 behind. A form opened on an unstored sale
  // with number 41 gives 41 to its first blank card, and the next card draws a fresh number.
  sale.receiptNo =
      handedNumber_ > 0 ? std::exchange(handedNumber_, 0) : AppState::instance().nextSaleNumber();
  return cardFor(sale, true);
}

void SaleFormPage::loadCards() {
  // Read once per load: with thousands of sales, per card it was most of the first paint.
  refreshDefaultCategory();
  cards_.clear();
  for (const Sale& sale : scopeSales(AppState::instance().liveSalesOfCustomer(scope_), scope_)) {
    cards_.append(cardFor(sale, false));
  }
  // The blank card goes in front of the stored sales, so a user who may create sales finds an open
  // card ready at the start of cards_.
  if (canCreateSale()) cards_.prepend(newBlankCard());
}

// The permission is checked again here because the method is public and can be called without the
// gated button.
void SaleFormPage::addSaleCard() {
  if (!canCreateSale()) return;
  refreshDefaultCategory();
  // The other cards are folded first, which leaves the new one as the only open card.
  for (const SaleCardHandle& card : cards_) card->expanded = false;
  cards_.prepend(newBlankCard());
  refreshList();
}

void SaleFormPage::syncCards() {
  // The sync compares each card's loaded rows with the newer copy of its sale.
  loadAllCards();
  refreshDefaultCategory();
  // The blank card is passed as a maker and not as a finished card, so a receipt number is drawn
  // only if the sync asks for one.
  cards_ = syncCardsWithSource(
      cards_, AppState::instance().sales(), scope_, canCreateSale(),
      [this] { return newBlankCard(); }, [this](const Sale& sale) { return cardFor(sale, false); });
  refreshList();
}

// Replacing cards under unsaved typing could lose it, so the change is only noted. The sync is
// made up for when a card is saved, is deleted or reports its unsaved changes cleared.
void SaleFormPage::handleSalesChanged() {
  if (anyUnsaved()) {
    pendingSalesSync_ = true;
    return;
  }
  pendingSalesSync_ = false;
  syncCards();
}

// Does nothing unless a sync was held back and the last unsaved card is settled. With two unsaved
// cards, saving the first leaves the sync waiting for the second.
void SaleFormPage::flushPendingSalesSyncIfSafe() {
  if (!pendingSalesSync_ || anyUnsaved()) return;
  pendingSalesSync_ = false;
  syncCards();
}

void SaleFormPage::onCardSaved() {
  refreshList();
  flushPendingSalesSyncIfSafe();
}

// The pointer serves only for comparison and is not followed, so it need not point to a living
// card. The list is redrawn before the held-back sync gets its chance.
void SaleFormPage::onCardDeleted(const SaleCardState* state) {
  cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                              [state](const SaleCardHandle& card) { return card.get() == state; }),
               cards_.end());
  refreshList();
  flushPendingSalesSyncIfSafe();
}

// Only the given card changes, so several cards can be open together, unlike after addSaleCard(),
// which folds the others.
void SaleFormPage::toggleExpanded(const SaleCardState* state) {
  for (const SaleCardHandle& card : cards_) {
    if (card.get() == state) card->expanded = !card->expanded;
  }
  refreshList();
}

// Gathers what a card needs from the page. The permission flags are a snapshot of this moment, and
// refreshList() makes a fresh setup for each unfolded card it places.
SaleCardSetup SaleFormPage::setupFor() {
  SaleCardSetup setup;
  setup.customerName = customerName_;
  setup.phone = phone_;
  setup.isReadOnly = !canMutateSale();
  setup.canCreate = canCreateSale();
  setup.canUpdate = canUpdateSale();
  setup.canDelete = canDeleteSale();
  setup.page = this;
  // A card's operations run as coroutines and may finish after the page is closed. The callbacks
  // hold a guarded pointer that turns null then, and do nothing.
  QPointer<SaleFormPage> self(this);
  // Lets a card find out whether it still has a place on the page, since a sync or a deletion may
  // have dropped it. A closed page answers false.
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
  // Used when a card only changes its height. The rows are laid out again without a model reset,
  // so the card's widget and the typing in it stay.
  setup.onRelayout = [self] {
    if (self) self->list_->doItemsLayout();
  };
  return setup;
}

SaleCardSetup SaleFormPage::setupForCard(const SaleCardHandle& card) {
  SaleCardSetup setup = setupFor();
  QPointer<SaleFormPage> self(this);
  // The callback keeps the bare address and no shared handle, as onCardDeleted() needs it just to
  // find the card.
  const SaleCardState* state = card.get();
  setup.onDeleted = [self, state] {
    if (self) self->onCardDeleted(state);
  };
  return setup;
}

// Gives nullptr for a folded card, which is painted and has no widget, and for a card that is not
// on the page.
QWidget* SaleFormPage::cardWidgetFor(const SaleCardState* state) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const SaleListEntryRef& entry = model_->entries()[row];
    if (!entry.isPayment && cards_[entry.index].get() == state) {
      return list_->indexWidget(model_->index(row));
    }
  }
  return nullptr;
}

// Gives a row its real widget if it needs one. A folded card or a saved payment returns early and
// is left to the delegate. The row must exist in the model, and its entry's index counts within
// cards_ or payments_ depending on isPayment.
void SaleFormPage::placeIndexWidget(int row) {
  const SaleListEntryRef& entry = model_->entries()[row];
  const QModelIndex index = model_->index(row);
  QWidget* widget = nullptr;
  if (!entry.isPayment) {
    const SaleCardHandle& card = cards_[entry.index];
    if (!card->expanded) return;
    card->loadOnFirstUse();
    widget = new SaleCartCard(card, setupForCard(card), list_->viewport());
  } else {
    const PaymentRowHandle& payment = payments_[entry.index];
    if (payment->saved) return;
    PaymentRowActions actions;
    // Numbers start at 1 and follow the position in payments_, so a newly added row, put in front,
    // becomes 1 and moves the others up by one.
    actions.number = static_cast<int>(entry.index) + 1;
    actions.readOnly = isPaymentReadOnly();
    actions.canManage = canMutateSale() && canManageCustomerPayments();
    actions.busy = busyPayments_.contains(payment.get());
    // The callbacks hold the payment's shared handle, so the row's state stays alive even when the
    // widget is replaced or the row leaves payments_.
    actions.onSaveOrEdit = [this, payment] { savePaymentRow(payment); };
    actions.onDelete = [this, payment] { deletePaymentRow(payment); };
    QPointer<SaleFormPage> self(this);
    actions.onPickDate = [self, payment] {
      // The coroutine takes its values as parameters and captures nothing. Parameters are copied
      // into the coroutine's frame, while captures would be gone with the lambda at the first
      // wait.
      detached([](QPointer<SaleFormPage> self, PaymentRowHandle payment) -> QCoro::Task<> {
        const std::optional<DateTime> picked = co_await pickDateTime(self, payment->date);
        if (!picked || !self) co_return;
        payment->date = *picked;
        // A new date can move the payment to another place among the cards, so the whole order is
        // worked out again.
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
    // Drops the typing on a stored payment by overwriting the row in place, so everyone holding
    // the handle sees the old values. The local index is kept. A row without a payment id has
    // nothing to go back to.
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
  // The view takes ownership of the widget, so the page neither keeps nor deletes it.
  list_->setIndexWidget(index, widget);
}

// Rebuilds the list from cards_ and payments_. The reset makes the view let go of its row widgets,
// so the widgets are placed again for the new rows, and the layout runs after that because row
// heights depend on them.
void SaleFormPage::refreshList() {
  QList<DateTime> cardDates;
  for (const SaleCardHandle& card : cards_) cardDates << card->date;
  QList<DateTime> paymentDates;
  for (const PaymentRowHandle& payment : payments_) paymentDates << payment->date;
  model_->reset(mergedEntryOrder(cardDates, paymentDates));
  for (int row = 0; row < model_->rowCount(); ++row) placeIndexWidget(row);
  list_->doItemsLayout();
  // The list and the empty text share the space, so exactly one of them is shown.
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
  // A sale the shop never recorded (refused, or left unsent by an ended sign-in) keeps its card
  // but counts in no total.
  const AppState& app = AppState::instance();
  double total = 0;
  // The sum is taken from the stored sales and not from the cards, so typing that has not been
  // saved does not change it.
  for (const Sale& sale : app.liveSalesOfCustomer(scope_)) {
    if (app.saleStanding(sale) != SaleStanding::recorded) continue;
    total += sale.totalWithTax();
  }
  total_->setText(fixedText(total));
}

void SaleFormPage::loadCustomerPayments() {
  QList<CustomerPayment> scoped;
  for (const CustomerPayment& payment : AppState::instance().customerPayments()) {
    if (!payment.deleted && matchesScope(scope_, payment.customerId)) scoped << payment;
  }
  // Newest first, and the stable sort keeps payments of the same date in their stored order, so
  // they do not swap places between openings.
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
  // With nothing pending in the scope's balance there is nothing to pay, so the row is refused
  // before any typing.
  if (!canAddPayment(scopeBalance())) {
    SnackBarHelper::show(this, SnackBar{tr("There is no pending payment.")});
    return;
  }
  auto row = std::make_shared<PaymentRowState>();
  row->date = AppState::instance().now();
  row->localIndex = nextPaymentRowIndex_++;
  // The row goes in front to keep payments_ newest first. It has no payment id yet, which is how
  // saving and deleting know it was not stored.
  payments_.prepend(row);
  refreshList();
}

bool SaleFormPage::canDeleteFolded(const QModelIndex& index) const {
  const SaleListEntryRef& entry = model_->entries()[index.row()];
  // While permissions load no button is offered, the same answer the customer list gives for its
  // buttons.
  if (entry.isPayment || PermissionService::instance().state().isLoading) return false;
  const Sale& sale = cards_[entry.index]->sale;
  // A sale waiting for a decision shows review controls instead, so its delete button is withheld.
  // The sale itself must also be one this user may change.
  return canDeleteSale() && !AppState::isPendingReviewRecord(sale) &&
         AppState::instance().canEmployeeModify(sale);
}

// The rows are loaded first because a folded card may not have been loaded yet.
void SaleFormPage::deleteFolded(const SaleCardHandle& card) {
  card->loadOnFirstUse();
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
  // The conditions of foldedReview() are checked again, since the sale may have been settled
  // between the painting and the press.
  if (!AppState::isPendingReviewRecord(card->sale) || AuthService::instance().isQRUser()) return;
  card->loadOnFirstUse();
  const SaleCardSetup setup = setupForCard(card);
  detached(confirm ? SaleCartCard::confirmReview(card, setup)
                   : SaleCartCard::restoreOrRevertReview(card, setup));
}

void SaleFormPage::editOrSavePayment(const PaymentRowHandle& row) { savePaymentRow(row); }

void SaleFormPage::removePayment(const PaymentRowHandle& row) { deletePaymentRow(row); }

// One button does two jobs: on a saved row it only opens the row for editing, and on an open row
// it checks and stores the payment.
void SaleFormPage::savePaymentRow(const PaymentRowHandle& row) {
  if (!canMutateSale() || !canManageCustomerPayments()) return;
  if (busyPayments_.contains(row.get())) return;
  if (row->saved) {
    row->saved = false;
    refreshList();
    return;
  }
  // The check is told whether the payment is new, because the balance already includes a payment
  // that is stored and is now being changed.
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
      // Replacing returns the id to use from now on. The row must take it over, or a later edit or
      // delete would name the old one.
      row->paymentId = app.replaceCustomerPayment(*row->paymentId, payment);
    } else {
      app.addCustomerPayment(payment);
      // With the id set, the next save of this row replaces the payment instead of adding a second
      // one.
      row->paymentId = payment.paymentId;
    }
  } catch (const std::exception& error) {
    // On failure the row stays open with what was typed, so the user can try again.
    showScreenError(this, error);
    return;
  }
  row->saved = true;
  row->storedMethodText = payment.method;
  row->methodEdited = false;
  refreshHeader();
  refreshList();
}

// What delete means depends on the row: a row not yet stored simply goes, and a saved one is
// deleted from AppState as well.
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
  // The stored payment is deleted before the row, so a failure leaves the row in the list.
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

// A request for the mode already in force, or from a user who may not change sales, does nothing.
// The page keeps no mode flag of its own and reads the setting through quickSellOn().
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
  // Called after a failure too, so the page shows the mode that is really stored.
  refreshModeVisibility();
}

void SaleFormPage::refreshModeVisibility() {
  const bool quick = quickSellOn();
  // The panel is made the first time it is needed and kept from then on, so switching back and
  // forth does not build it again.
  if (quick && !quickSell_) {
    quickSell_ = new QuickSellPanel(this);
    body_->addWidget(quickSell_);
  }
  body_->setCurrentIndex(quick ? 1 : 0);
  actionBar_->setVisible(!quick);
  if (modeToggle_) {
    const auto tabs = modeToggle_->findChildren<QPushButton*>();
    for (QPushButton* tab : tabs) {
      // A tab is selected when "is the quick-sell tab" equals "quick sell is on". In lines mode
      // the lines tab gives false == false and is marked, and the other gives true == false.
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
  // The list keeps QListView's default resize mode, which does not lay rows out again by itself,
  // so a new width has to be passed on here.
  list_->doItemsLayout();
}
