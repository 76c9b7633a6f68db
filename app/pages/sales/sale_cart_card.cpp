/*
 * Shows one sale as a card that can be folded, edited, saved, reviewed, deleted and printed. What
 * the user types goes at once into the shared state behind SaleCardHandle, and the widgets are
 * only a picture of it: rebuild() discards them all and draws them again from that state. Row
 * editors write to the state and call rowChanged(), which refreshes totals and the unsaved flag
 * without a rebuild. Storing, deleting and reviewing run as coroutines that hold their own copies
 * of the handle and setup, check that the card is still shown before touching it after a wait, and
 * report to the page through the setup's callbacks.
 */
#include "pages/sales/sale_cart_card.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_control/application/auth_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/config.h"
#include "core/detached.h"
#include "pages/sales/receipt_dialogs.h"
#include "state/app_state.h"
#include "state/unsent_changes.h"
#include "viewmodels/customer_balance_text.h"
#include "viewmodels/error_text.h"
#include "viewmodels/sale_item_choices.h"
#include "viewmodels/sale_lines.h"
#include "viewmodels/sale_stock_check.h"
#include "viewmodels/sales_layout.h"
#include "viewmodels/unsigned_number_input.h"
#include "widgets/app_icons.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/deletion_request_dialog.h"
#include "widgets/dialog_route.h"
#include "widgets/memory_text_field.h"
#include "widgets/sale_receipt.h"
#include "widgets/sale_receipt_overlay.h"
#include "widgets/share_service.h"
#include "widgets/single_click_save.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/unsigned_number_field.h"

namespace {

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kDeepOrange(0xFF, 0x57, 0x22);

QColor accentOf(bool isLoan) { return isLoan ? kDeepOrange : kGreen; }

QString toggleName(bool credit) {
  return credit ? QStringLiteral("creditToggle") : QStringLiteral("cashToggle");
}

// Whether a coroutine may still act on the page. The page must exist, and if the setup has an
// isStillShown callback it must agree; without the callback the page alone decides. The coroutines
// ask this after a dialog or a store call, since the user may have left in between.
bool stillShown(const SaleCardHandle& state, const SaleCardSetup& setup) {
  return setup.page && (!setup.isStillShown || setup.isStillShown(state.get()));
}

void notifyChanged(const SaleCardHandle& state, const SaleCardSetup& setup) {
  if (setup.onStateChanged) setup.onStateChanged(state.get());
}

// Recomputes the unsaved flag and tells the page when it cleared.
void syncUnsavedOf(const SaleCardHandle& state, const SaleCardSetup& setup) {
  if (state->syncUnsavedFlag() && setup.onUnsavedCleared) setup.onUnsavedCleared();
}

QString customerKeyOf(const Sale& sale) { return AppState::customerKeyFor(sale.customerId); }

// The business state's current record of the card's sale, when it holds one.
std::optional<Sale> storedSale(const QString& saleId) {
  // Searches by id and returns a copy, so the result stays usable across a co_await even if the
  // sales list changes meanwhile.
  for (const Sale& sale : AppState::instance().sales()) {
    if (sale.saleId == saleId) return sale;
  }
  return std::nullopt;
}

}  // namespace

// One editable row: item, category, quantity, rate, tax and total, and its delete button.
class SaleRowEditor : public QWidget {
 public:
  SaleRowEditor(SaleCartCard* card, int index, bool wide, bool locked, bool canDelete)
      : QWidget(card), card_(card), index_(index) {
    // The order matters: placeFields() puts the widgets made here into layouts, and
    // refreshFigures() writes to the tax and total labels.
    buildFields(locked);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("deleteProductButton"));
    remove->setIcon(AppIcons::themed(QStringLiteral("window-close")));
    remove->setToolTip(tr("Delete product"));
    remove->setFocusPolicy(Qt::ClickFocus);
    remove->setEnabled(!locked);
    QWidget* removeSlot = canDelete ? static_cast<QWidget*>(new PermissionGate(
                                          QStringLiteral("sales.delete"), remove, nullptr, this))
                                    : nullptr;
    // Without the right the button is in no layout, but it is still a child of the row and would
    // appear over its corner, so it is hidden explicitly.
    if (!canDelete) remove->hide();
    placeFields(wide, removeSlot);
    refreshFigures();
    // A locked row stops here: its fields are read-only or disabled, and no handler can write to
    // the state.
    if (locked) return;
    connectEditing();
    connect(remove, &QToolButton::clicked, this, [this] { card_->deleteProductAt(index_); });
  }

  // Field 0 is the item, 1 the quantity and any other number the rate. The text is selected so
  // that typing replaces it.
  void focusField(int field) {
    QLineEdit* target = field == 0 ? static_cast<QLineEdit*>(item_) : field == 1 ? qty_ : rate_;
    target->setFocus();
    target->selectAll();
  }

  // Reads the row from the card's state, not from the fields, so an edit handler must store the
  // new text before calling this. The tax label is hidden for a row without tax and then takes no
  // room in the layout.
  void refreshFigures() {
    const SaleRowValues& row = card_->state().rows[index_];
    tax_->setVisible(row.taxPercentage > 0);
    tax_->setText(tr("Tax %1%\n%2").arg(fixedText(row.taxPercentage, 1), fixedText(row.tax())));
    total_->setText(tr("Total\n%1").arg(fixedText(row.totalWithTax())));
    total_->setStyleSheet(QStringLiteral("color: %1;").arg(accentOf(card_->state().isLoan).name()));
  }

 private:
  // The row's fields, filled from its values; the category settles on an offered one.
  void buildFields(bool locked) {
    SaleCardState& state = card_->state();
    const SaleRowValues& row = state.rows[index_];
    AppState& app = AppState::instance();
    const Sale& sale = state.sale;

    // The shared form-memory ranking: exact names first, then names that start with the text.
    item_ = new MemoryTextField(
        [key = customerKeyOf(sale)] {
          return AppState::instance().saleItemMemorySuggestionsFor(key);
        },
        this);
    item_->setObjectName(QStringLiteral("itemField"));
    item_->setPlaceholderText(tr("Item"));
    item_->setText(row.itemText);
    item_->setReadOnly(locked);

    category_ = new QComboBox(this);
    category_->setObjectName(QStringLiteral("categoryField"));
    const QStringList options = categoriesWithCurrent(
        categoryOptions(app.items(), app.categoryMemorySuggestions()), row.category);
    category_->addItems(options);
    const QString settled = settledCategory(options, row.category);
    // The settled category is written back, so what gets saved is what the box shows even if the
    // user never touches it.
    state.rows[index_].category = settled;
    category_->setCurrentText(settled);
    category_->setEnabled(!locked);
    // Tab walks the row as it is typed (item, quantity, rate); the category is chosen with a
    // click, so a Tab never leaves typing on its list.
    category_->setFocusPolicy(Qt::ClickFocus);

    qty_ = new QLineEdit(row.qtyText, this);
    qty_->setObjectName(QStringLiteral("qtyField"));
    qty_->setPlaceholderText(tr("Qty"));
    qty_->setReadOnly(locked);
    acceptUnsignedNumbersOnly(qty_);
    rate_ = new QLineEdit(row.rateText, this);
    rate_->setObjectName(QStringLiteral("rateField"));
    rate_->setPlaceholderText(tr("Rate"));
    rate_->setReadOnly(locked);
    acceptUnsignedNumbersOnly(rate_);
    // The row's total and the card's total it adds to stay under the ceiling.
    limitRowTotal({qty_, rate_}, {tr("Sale total"), [this](double total) {
                                    return grandTotalWithRowAt(card_->state().rows, index_, total);
                                  }});

    tax_ = new QLabel(this);
    tax_->setObjectName(QStringLiteral("rowTax"));
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("rowTotal"));
  }

  // One line when wide; item and category above quantity, rate and figures when narrow.
  void placeFields(bool wide, QWidget* removeSlot) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 6);
    setObjectName(QStringLiteral("saleRow"));
    setStyleSheet(QStringLiteral("#saleRow { border: 1px solid #E0E0E0; border-radius: 6px; }"));
    // The numbers are shares of the width: in the wide line they add up to 15, so the item aims at
    // 4/15 and the quantity at 2/15. The delete button has no share and keeps its natural size.
    if (wide) {
      auto* line = new QHBoxLayout;
      line->addWidget(item_, 4);
      line->addWidget(category_, 3);
      line->addWidget(qty_, 2);
      line->addWidget(rate_, 2);
      line->addWidget(tax_, 2);
      line->addWidget(total_, 2);
      if (removeSlot) line->addWidget(removeSlot);
      outer->addLayout(line);
    } else {
      auto* first = new QHBoxLayout;
      first->addWidget(item_, 3);
      first->addWidget(category_, 2);
      if (removeSlot) first->addWidget(removeSlot);
      auto* second = new QHBoxLayout;
      second->addWidget(qty_, 1);
      second->addWidget(rate_, 1);
      second->addWidget(tax_);
      second->addWidget(total_);
      outer->addLayout(first);
      outer->addLayout(second);
    }
  }

  // Every edit goes to the card's state at once, so a rebuild never loses what was typed.
  void connectEditing() {
    item_->onChanged = [this](const QString& text) {
      card_->state().rows[index_].itemText = text;
      card_->rowChanged();
    };
    item_->onSubmitted = [this](const QString&) { focusField(1); };
    item_->onSelected = [this](const FormMemorySuggestion& suggestion) { apply(suggestion); };
    // textEdited comes only from the user's typing, not from setText(), so apply() can fill fields
    // without setting off these handlers.
    connect(item_, &QLineEdit::textEdited, this, [this](const QString& text) {
      card_->state().rows[index_].itemText = text;
      card_->rowChanged();
    });
    // activated comes only from a choice by the user; setting the text from code does not trigger
    // it.
    connect(category_, &QComboBox::activated, this, [this](int) {
      card_->state().rows[index_].category = category_->currentText();
      card_->rowChanged();
    });
    connect(qty_, &QLineEdit::textEdited, this, [this](const QString& text) {
      card_->state().rows[index_].qtyText = text;
      refreshFigures();
      card_->rowChanged();
    });
    connect(rate_, &QLineEdit::textEdited, this, [this](const QString& text) {
      card_->state().rows[index_].rateText = text;
      refreshFigures();
      card_->rowChanged();
    });
    // Each Enter selects the next field's text, so typing replaces a suggested value.
    connect(qty_, &QLineEdit::returnPressed, this, [this] { focusField(2); });
    // Enter in the rate goes to the next row's item. On the last row there is no such row, and
    // focusRowField() moves to the save button instead.
    connect(rate_, &QLineEdit::returnPressed, this,
            [this] { card_->focusRowField(index_ + 1, 0); });
  }

  // Fills the row from a chosen suggestion. The new values go into the state first and then into
  // the widgets, because refreshFigures() and rowChanged() calculate from the state. Focus ends on
  // the selected quantity, so the user can type over the filled amount.
  void apply(const FormMemorySuggestion& suggestion) {
    SaleCardState& state = card_->state();
    const QString key = customerKeyOf(state.sale);
    // The filled stock leaves the card's total within the figure ceiling.
    const double room = UnsignedNumberInput::kCeiling - grandTotalWithRowAt(state.rows, index_, 0);
    const SaleRowValues applied = applyItemSuggestion(
        state.rows[index_], suggestion, AppState::instance().items(),
        [key](const QString& itemId) {
          return AppState::instance().customerItemPrice(key, itemId);
        },
        room);
    state.rows[index_] = applied;
    item_->setText(applied.itemText);
    item_->setCursorPosition(applied.itemText.size());
    // A box that is not editable ignores setCurrentText() for a text it does not list, so a
    // category new to this row is inserted first.
    if (category_->findText(applied.category) < 0) category_->insertItem(0, applied.category);
    category_->setCurrentText(applied.category);
    qty_->setText(applied.qtyText);
    rate_->setText(applied.rateText);
    refreshFigures();
    card_->rowChanged();
    qty_->setFocus();
    qty_->selectAll();
  }

  SaleCartCard* card_;
  // Position of the row in the state, fixed when the editor is built. Adding or removing a row
  // shifts the positions, so the card has to be rebuilt after it.
  int index_;
  MemoryTextField* item_;
  QComboBox* category_;
  QLineEdit* qty_;
  QLineEdit* rate_;
  QLabel* tax_;
  QLabel* total_;
};

SaleCartCard::SaleCartCard(SaleCardHandle state, SaleCardSetup setup, QWidget* parent)
    : QFrame(parent),
      state_(std::move(state)),
      setup_(std::move(setup)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("saleCartCard"));
  setFocusPolicy(Qt::StrongFocus);
  layout_->setContentsMargins(12, 12, 12, 12);
  layout_->setSpacing(8);
  // The card has no width of its own yet, so the parent's width stands in for it, and without a
  // parent the wide form is assumed. resizeEvent() corrects the choice once the real width is
  // known. This has to be set before rebuild(), which lays the rows out by it.
  wide_ = parent ? isWideSaleCard(parent->width()) : true;
  rebuild();
}

bool SaleCartCard::locked() const { return state_->locked(setup_.canCreate, setup_.canUpdate); }

// Draws the whole card anew from the state; it is called when the form of the card changes, not
// for typing, because it destroys the field that has the focus.
void SaleCartCard::rebuild() {
  // These point at widgets that are about to be deleted, so they are dropped first. saveEdit_ may
  // stay null afterwards, for a folded card or one without the button, and its users test for
  // that.
  rowEditors_.clear();
  grandTotalLabels_.clear();
  saveEdit_ = nullptr;
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Out of the tree at once (lookups must not find it); deleted once the event that
      // caused the rebuild has finished with it.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  // A sale with a review status that has a tint gets that background, with its transparency kept
  // by the HexArgb form; others are white.
  const std::optional<QColor> tint = reviewTint(static_cast<int>(state_->sale.reviewStatus));
  setStyleSheet(QStringLiteral("#saleCartCard { background: %1; border-radius: 8px; }")
                    .arg(tint ? tint->name(QColor::HexArgb) : QStringLiteral("white")));
  QWidget* header = buildHeader();
  layout_->addWidget(header);
  QWidget* body = state_->expanded ? buildBody() : nullptr;
  if (body) layout_->addWidget(body);
  // New children of a shown widget are shown only later from the event queue, and until then
  // the layout leaves them out; the list asks for the height right after a rebuild.
  if (isVisible()) {
    header->show();
    if (body) body->show();
  }
  // The total label is made empty in buildBody() and gets its text only here.
  refreshTotals();
}

// Builds the fold button, the title and at most one set of actions. The cases are tried in order
// and the first match wins: a saved sale that is not recorded, a sale under review, a draft that
// is not stored, then a stored sale the user may delete. A user without that right sees no action.
QWidget* SaleCartCard::buildHeader() {
  auto* header = new QWidget(this);
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(0, 0, 0, 0);
  const QColor accent = accentOf(state_->isLoan);
  auto* fold = new QToolButton(header);
  fold->setObjectName(QStringLiteral("foldButton"));
  fold->setIcon(
      AppIcons::themed(state_->expanded ? QStringLiteral("go-up") : QStringLiteral("go-down")));
  fold->setToolTip(state_->expanded ? tr("Fold") : tr("Unfold"));
  connect(fold, &QToolButton::clicked, this, &SaleCartCard::toggleExpanded);
  line->addWidget(fold);

  auto* title = new QPushButton(header);
  title->setObjectName(QStringLiteral("saleTitle"));
  title->setFlat(true);
  title->setText(tr("Sale #%1\n%2").arg(state_->sale.receiptNo).arg(formatDateTime(state_->date)));
  title->setStyleSheet(QStringLiteral("text-align: left; font-weight: 600;"));
  connect(title, &QPushButton::clicked, this, &SaleCartCard::toggleExpanded);
  line->addWidget(title, 1);

  AppState& app = AppState::instance();
  const Sale& sale = state_->sale;
  if (state_->isSaved() && app.saleStanding(sale) != SaleStanding::recorded) {
    // A sale the shop never recorded is this device's alone: the person here may take it back,
    // whatever their rights on the shop's sales, and no review is asked of anyone.
    auto* discard = new QToolButton;
    discard->setObjectName(QStringLiteral("discardSaleButton"));
    discard->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
    discard->setToolTip(tr("Discard this sale"));
    // Uses the same deleteSale() as the delete button; it looks up the stored sale and takes the
    // discard path by itself.
    connect(discard, &QToolButton::clicked, this, [this] { detached(deleteSale(state_, setup_)); });
    line->addWidget(discard);
  } else if (AppState::isPendingReviewRecord(sale)) {
    // Copies for the callbacks, whose coroutines may still run after this card is gone. Two of the
    // three share one function, which tells a pending deletion from a pending edit itself.
    const SaleCardHandle state = state_;
    const SaleCardSetup setup = setup_;
    line->addWidget(new ReviewControls(
        static_cast<int>(sale.reviewStatus),
        [state, setup]() { return confirmReview(state, setup); },
        [state, setup]() { return restoreOrRevertReview(state, setup); },
        [state, setup]() { return restoreOrRevertReview(state, setup); }, header));
  } else if (!storedSale(sale.saleId)) {
    // A draft was never written anywhere: dropping it removes no record, so whoever types it
    // may drop it, whatever their rights on the shop's sales and whoever made the sales.
    line->addWidget(deleteSaleButton());
  } else if (setup_.canDelete && app.canEmployeeModify(sale)) {
    line->addWidget(
        new PermissionGate(QStringLiteral("sales.delete"), deleteSaleButton(), nullptr, header));
  }
  (void)accent;
  return header;
}

// Serves both a draft, where it is placed bare, and a stored sale, where it sits behind a
// permission gate. It has no parent until it is placed.
QToolButton* SaleCartCard::deleteSaleButton() {
  auto* remove = new QToolButton;
  remove->setObjectName(QStringLiteral("deleteSaleButton"));
  remove->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
  remove->setToolTip(tr("Delete sale"));
  connect(remove, &QToolButton::clicked, this, [this] { detached(deleteSale(state_, setup_)); });
  return remove;
}

// Builds the pair anew with the current choice checked and coloured. A click does not restyle the
// buttons; it goes through setLoan(), which rebuilds the card and with it this widget.
QWidget* SaleCartCard::buildCashCreditToggle() {
  auto* toggle = new QWidget(this);
  auto* line = new QHBoxLayout(toggle);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  auto* group = new QButtonGroup(toggle);
  const QColor accent = accentOf(state_->isLoan);
  for (const bool credit : {false, true}) {
    auto* button = new QPushButton(credit ? tr("Credit") : tr("Cash"), toggle);
    button->setObjectName(toggleName(credit));
    button->setCheckable(true);
    const bool chosen = state_->isLoan == credit;
    button->setChecked(chosen);
    button->setMinimumSize(56, 40);
    button->setEnabled(!locked());
    // The pair is one stop of Tab, at the chosen button (the arrows move between the two), so
    // the next Tab goes on to the row; a focused button wears a ring.
    button->setFocusPolicy(chosen ? Qt::StrongFocus : Qt::ClickFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 0 10px; }"
                       " QPushButton:focus { border: 2px solid #0B5ED7; }")
            .arg(chosen ? accent.name() : QStringLiteral("white"),
                 chosen ? QStringLiteral("white") : QStringLiteral("#424242"),
                 chosen ? accent.name() : QStringLiteral("#BDBDBD")));
    group->addButton(button);
    connect(button, &QPushButton::clicked, this, [this, credit] {
      setLoan(credit);
      // The card was rebuilt: the focus stays on the choice, not wherever the old button sent it.
      if (auto* chosenButton = findChild<QPushButton*>(toggleName(credit))) {
        chosenButton->setFocus(Qt::OtherFocusReason);
      }
    });
    line->addWidget(button);
  }
  return toggle;
}

// May return null, so the caller tests the result before placing it. A card that is not saved yet
// keeps the button.
QWidget* SaleCartCard::buildReceiptButton(bool compact) {
  // A sale the shop never recorded prints no receipt.
  if (state_->isSaved() &&
      AppState::instance().saleStanding(state_->sale) != SaleStanding::recorded) {
    return nullptr;
  }
  auto* button = new QPushButton(compact ? tr("Receipt") : tr("Receipt / Out Pass"), this);
  button->setObjectName(QStringLiteral("receiptButton"));
  button->setIcon(AppIcons::themed(QStringLiteral("document-print")));
  connect(button, &QPushButton::clicked, this,
          [this] { detached(showReceiptOptions(state_, setup_)); });
  return button;
}

QWidget* SaleCartCard::buildBody() {
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  const bool isLocked = locked();

  auto* dateLine = new QHBoxLayout;
  auto* date = new QPushButton(formatDateTime(state_->date), body);
  date->setObjectName(QStringLiteral("dateField"));
  date->setIcon(AppIcons::themed(QStringLiteral("x-office-calendar")));
  date->setEnabled(!isLocked);
  connect(date, &QPushButton::clicked, this, [this] { detached(pickDate(state_, setup_)); });
  dateLine->addWidget(date, 1);
  if (wide_) dateLine->addWidget(buildCashCreditToggle());
  column->addLayout(dateLine);

  // Editors are appended in row order, so an editor's place in rowEditors_ equals its row's index;
  // focusRowField() depends on that.
  for (int i = 0; i < state_->rows.size(); ++i) {
    auto* editor = new SaleRowEditor(this, i, wide_, isLocked, setup_.canDelete);
    rowEditors_.append(editor);
    column->addWidget(editor);
  }

  auto* totalBlock = new QLabel(body);
  totalBlock->setObjectName(QStringLiteral("cardTotal"));
  grandTotalLabels_.append(totalBlock);

  // Stays null on a read-only card, which then has no button for adding rows.
  QWidget* add = nullptr;
  if (!setup_.isReadOnly) {
    auto* addButton = new QToolButton;
    addButton->setObjectName(QStringLiteral("addProductButton"));
    addButton->setIcon(AppIcons::themed(QStringLiteral("list-add")));
    addButton->setToolTip(tr("Add product"));
    addButton->setEnabled(!isLocked);
    connect(addButton, &QToolButton::clicked, this, &SaleCartCard::addProduct);
    add = new AnyPermissionGate({QStringLiteral("sales.create"), QStringLiteral("sales.update")},
                                addButton, nullptr, body);
  }

  // Made in the order they are shown, which is the order Tab walks them.
  QWidget* narrowToggle = wide_ ? nullptr : buildCashCreditToggle();
  QWidget* receipt = buildReceiptButton(false);
  QWidget* saveEdit = buildSaveEditButton(body);

  auto* footer = new QHBoxLayout;
  footer->addWidget(totalBlock);
  footer->addStretch(1);
  if (add) footer->addWidget(add);
  if (wide_) {
    if (receipt) footer->addWidget(receipt);
    if (saveEdit) footer->addWidget(saveEdit);
    column->addLayout(footer);
  } else {
    footer->addWidget(narrowToggle);
    column->addLayout(footer);
    auto* second = new QHBoxLayout;
    if (receipt) second->addWidget(receipt, 1);
    if (saveEdit) second->addWidget(saveEdit);
    column->addLayout(second);
  }
  return body;
}

// "Save Sale" while editing, "Edit" otherwise; none on a read-only card, without the right, or
// for a sale this session can no longer change (its stock is applied).
QWidget* SaleCartCard::buildSaveEditButton(QWidget* body) {
  // An open edit keeps its button even without the update right, since a new sale is typed by
  // someone who may only create.
  if (setup_.isReadOnly || !(state_->editing || setup_.canUpdate)) return nullptr;
  if (!state_->editing && state_->isSaved() &&
      AppState::instance().isSaleFinalForThisSession(state_->sale.saleId)) {
    return nullptr;
  }
  saveEdit_ = new QPushButton(state_->editing ? tr("Save Sale") : tr("Edit"));
  saveEdit_->setObjectName(QStringLiteral("saveEditButton"));
  // Takes the saving flag into account, so a rebuild in the middle of a save does not bring back a
  // button that can be pressed again.
  saveEdit_->setEnabled(!saving_);
  acceptSingleClicksOnly(saveEdit_);
  connect(saveEdit_, &QPushButton::clicked, this, [this] {
    if (state_->editing) {
      saving_ = true;
      saveEdit_->setEnabled(false);
      QPointer<SaleCartCard> self(this);
      // The lambda captures nothing and gets everything as parameters. Parameters are copied into
      // the coroutine's frame, while captures would vanish with the temporary lambda object at the
      // end of this statement, before a suspended coroutine resumes.
      detached([](QPointer<SaleCartCard> self, SaleCardHandle state,
                  SaleCardSetup setup) -> QCoro::Task<> {
        co_await saveCart(state, setup, false);
        // The card may have been deleted during the save, which the QPointer shows. The button is
        // looked up again through the card because a rebuild may have replaced or removed it.
        if (self) {
          self->saving_ = false;
          if (self->saveEdit_) self->saveEdit_->setEnabled(true);
        }
      }(self, state_, setup_));
    } else {
      enterEditMode();
    }
  });
  return new AnyPermissionGate({QStringLiteral("sales.create"), QStringLiteral("sales.update")},
                               saveEdit_, nullptr, body);
}

// Adds up the rows from the state and writes the result to the labels of the present build; a
// folded card has none, and the loop does nothing.
void SaleCartCard::refreshTotals() {
  const SaleCardTotals totals = cardTotals(state_->rows);
  for (QLabel* label : grandTotalLabels_) {
    label->setText(tr("Total\n%1").arg(fixedText(totals.grandTotal)));
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px;").arg(accentOf(state_->isLoan).name()));
  }
}

void SaleCartCard::syncUnsaved() { syncUnsavedOf(state_, setup_); }

// The light path for typing: without a rebuild, the field keeps its cursor and focus.
void SaleCartCard::rowChanged() {
  refreshTotals();
  syncUnsaved();
}

// Changes only the state and tells the page; unlike setLoan() or addProduct(), it does not rebuild
// the card here.
void SaleCartCard::toggleExpanded() {
  state_->expanded = !state_->expanded;
  notifyChanged(state_, setup_);
}

void SaleCartCard::enterEditMode() {
  if (setup_.isReadOnly || !setup_.canUpdate) return;
  // Asked again although the button was left out for such a sale: the sale may have become final
  // since the card was last built.
  if (state_->isSaved() && AppState::instance().isSaleFinalForThisSession(state_->sale.saleId)) {
    return;
  }
  state_->editing = true;
  rebuild();
  if (setup_.onRelayout) setup_.onRelayout();
}

// Does nothing for a new sale, which has no stored form to return to. The rows are reloaded before
// the unsaved flag is worked out, and the rebuild comes after both so that the fields show the
// restored values.
void SaleCartCard::cancelEdit() {
  if (!state_->isSaved() || !state_->editing) return;
  state_->editing = false;
  state_->loadRowsFromSale(false);
  syncUnsaved();
  rebuild();
  if (setup_.onRelayout) setup_.onRelayout();
}

void SaleCartCard::addProduct() {
  if (setup_.isReadOnly || !(setup_.canCreate || setup_.canUpdate) || locked()) return;
  state_->addBlankRow();
  syncUnsaved();
  rebuild();
  if (setup_.onRelayout) setup_.onRelayout();
  // The new row's editor exists only after the rebuild, so the focus comes last. If the card had
  // two rows, the blank one is the third and has index 2.
  focusRowField(static_cast<int>(state_->rows.size()) - 1, 0);
}

void SaleCartCard::setLoan(bool isLoan) {
  // Choosing the present kind again returns early and spares the rebuild.
  if (locked() || state_->isLoan == isLoan) return;
  state_->isLoan = isLoan;
  syncUnsaved();
  rebuild();
  if (setup_.onRelayout) setup_.onRelayout();
}

// An index with no editor goes to the save button: on a card with two rows, Enter in the second
// rate asks for row 2, which does not exist. If there is no button either, the focus stays where
// it is.
void SaleCartCard::focusRowField(int row, int field) {
  if (row >= 0 && row < rowEditors_.size()) {
    rowEditors_[row]->focusField(field);
  } else if (saveEdit_) {
    saveEdit_->setFocus();
  }
}

void SaleCartCard::deleteProductAt(int index) { detached(deleteProduct(state_, setup_, index)); }

bool SaleCartCard::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // A row or label that shows, hides or wraps changes the card's height without a rebuild:
    // the list must hand the card its new height, or the rows below are cut off.
    const bool handled = QFrame::event(event);
    const int height = sizeHint().height();
    // Reporting only a changed height keeps this from going round in circles, as the relayout may
    // itself bring another LayoutRequest.
    if (height != reportedHeight_) {
      reportedHeight_ = height;
      if (setup_.onRelayout) setup_.onRelayout();
    }
    return handled;
  }
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool save = key->matches(QKeySequence::Save);
    // Esc is the card's before it is the window's back action: it leaves the edit of a stored
    // sale, or takes the focus out of a new sale's card (the next Esc then goes back).
    const bool escape = key->key() == Qt::Key_Escape && (!state_->isSaved() || state_->editing);
    if (save || escape) {
      // Accepting the override tells Qt that this key is wanted here, so it arrives as an ordinary
      // key press for keyPressEvent() instead of firing a window shortcut.
      event->accept();
      return true;
    }
  }
  return QFrame::event(event);
}

void SaleCartCard::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Save)) {
    // Goes through the button so that the keyboard takes the same path as the mouse, including the
    // block while a save is running. When there is nothing to save the key is still used up here.
    if (saveEdit_ && state_->editing && saveEdit_->isEnabled()) saveEdit_->click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // A stored sale being edited drops its edit and keeps the card; the second case below is for
    // the others.
    if (state_->isSaved() && state_->editing) {
      cancelEdit();
      return;
    }
    // A new sale's card gives the focus back to the page; the next Esc reaches its back action.
    if (setup_.page) setup_.page->setFocus();
    return;
  }
  QFrame::keyPressEvent(event);
}

// Rebuilds only when the width crosses the limit between the two forms, since doing so at each
// resize step would destroy the field being typed in. The relayout timer is bound to the card, so
// it does not fire if the card is deleted first.
void SaleCartCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const bool wide = isWideSaleCard(width());
  if (wide != wide_) {
    wide_ = wide;
    rebuild();
    // The list asks for the new height once this resize is over.
    QTimer::singleShot(0, this, [this] {
      if (setup_.onRelayout) setup_.onRelayout();
    });
  }
}

// Turns the rows into sale lines, checks the stock, stores the sale and brings the card in line
// with what was stored. A refusal at any step shows a message and ends the save. With silent set,
// used after a row was deleted, the message for having nothing to save is left out and the card
// remains in edit mode if it was in it.
QCoro::Task<> SaleCartCard::saveCart(SaleCardHandle state, SaleCardSetup setup, bool silent) {
  if (setup.isReadOnly) co_return;
  AppState& app = AppState::instance();
  const bool independentSales = app.getIndependentSales();
  const SaleLinesResult built =
      buildSaleLines(state->rows, state->isLoan, state->date, app.items(), independentSales);
  if (built.refusal) {
    // Silent mode hides only the refusal for having nothing to save; other refusals, such as a bad
    // row, are shown in both modes.
    if (!(silent && built.nothingToSave)) showScreenMessage(setup.page, *built.refusal);
    co_return;
  }
  const StockCheckContext stock{state->rows, state->sale, app.items(), independentSales,
                                [](const QString& name) {
                                  return AppState::instance().reservedQuantityForPendingSales(name);
                                }};
  if (const std::optional<QString> refusal = checkAllRowsStock(stock)) {
    showScreenMessage(setup.page, *refusal);
    co_return;
  }
  // The store gets a copy: on a refusal neither the card's sale nor the held sale changes.
  const Sale toStore =
      saleForSave(state->sale, built.lines, setup.customerName, setup.phone, state->date,
                  [] { return AppState::instance().getTaxRegistrationNumber(); });
  try {
    app.addSale(toStore);
  } catch (const std::exception& error) {
    if (!stillShown(state, setup)) co_return;
    showScreenError(setup.page, error);
    // A stored sale whose change was refused goes back to what is stored, so the card never
    // keeps a change that cannot be saved.
    if (const std::optional<Sale> stored = storedSale(toStore.saleId)) {
      // Reached only for a sale that is already stored. A new sale that was refused has no stored
      // form, so its typed rows stay for another try.
      state->sale = *stored;
      state->editing = false;
      state->loadRowsFromSale(false);
      syncUnsavedOf(state, setup);
      notifyChanged(state, setup);
    }
    co_return;
  }
  if (!stillShown(state, setup)) co_return;
  // The card takes the record as the store now holds it, or the copy that was sent if the store
  // does not list it.
  state->sale = storedSale(toStore.saleId).value_or(toStore);
  // The state is complete before the page hears of it: fold and edit mode first, then the unsaved
  // flag, then the callbacks.
  state->expanded = false;
  if (!silent) state->editing = false;
  syncUnsavedOf(state, setup);
  notifyChanged(state, setup);
  if (setup.onSaved) setup.onSaved();
}

// Sorts the sale into one of three cases. One that is not stored is just dropped from the page,
// one never recorded by the shop goes to the discard dialog, and a recorded one needs the delete
// right and a confirmation. The rights are tested after the first two cases because they do not
// apply to them.
QCoro::Task<> SaleCartCard::deleteSale(SaleCardHandle state, SaleCardSetup setup) {
  AppState& app = AppState::instance();
  const std::optional<Sale> stored = storedSale(state->sale.saleId);
  if (!stored) {
    if (setup.onDeleted) setup.onDeleted();
    co_return;
  }
  if (app.saleStanding(*stored) != SaleStanding::recorded) {
    co_await discardUnrecordedSale(*stored, state, setup);
    co_return;
  }
  if (!setup.canDelete) co_return;
  if (!app.canEmployeeModify(*stored)) {
    showScreenMessage(
        setup.page, tr("You can only delete sales you created. Ask an admin to remove this one."));
    co_return;
  }
  // The user's own record is deleted by request: the dialog is a different one, and the sale stays
  // listed afterwards.
  const bool requestMode = app.isOwnRecord(*stored);
  const QString number = QString::number(stored->receiptNo);
  bool yes = false;
  if (requestMode) {
    yes = co_await confirmDeletionRequest(setup.page, tr("Sale #%1").arg(number));
  } else {
    yes = co_await confirmDialog(setup.page, tr("Delete Sale"), tr("Delete Sale #%1?").arg(number),
                                 tr("Cancel"), tr("Delete"));
  }
  if (!yes || !stillShown(state, setup)) co_return;
  try {
    // The same call serves both modes; only the dialog before it and the treatment of the card
    // after it differ.
    app.deleteSale(stored->saleId);
  } catch (const std::exception& error) {
    if (stillShown(state, setup)) showScreenError(setup.page, error);
    co_return;
  }
  if (!stillShown(state, setup)) co_return;
  if (requestMode) {
    // After a request the card remains and shows the stored record with its new status. After a
    // real deletion the page is told to remove it.
    state->sale = storedSale(stored->saleId).value_or(state->sale);
    notifyChanged(state, setup);
  } else if (setup.onDeleted) {
    setup.onDeleted();
  }
}

// Takes the sale by value because its id is needed after the dialog has been waited for.
QCoro::Task<> SaleCartCard::discardUnrecordedSale(Sale stored, SaleCardHandle state,
                                                  SaleCardSetup setup) {
  const bool yes = co_await confirmDialog(
      setup.page, tr("Discard Sale"),
      tr("Sale #%1 was never recorded by the shop. It will be removed from this device; its "
         "content is kept in the program's log.")
          .arg(stored.receiptNo),
      tr("Keep"), tr("Discard"));
  if (!yes || !stillShown(state, setup)) co_return;
  // A result of 0 means that nothing was discarded, so the card stays and the user is told.
  if (UnsentChanges::discardSale(stored.saleId) == 0) {
    showScreenMessage(setup.page, tr("This sale could not be discarded. Try again."));
    co_return;
  }
  if (stillShown(state, setup) && setup.onDeleted) setup.onDeleted();
}

// Removes one row, with different results for a draft and a saved sale. A draft changes only in
// the card. A saved sale is stored again at once with the rows that are left, or deleted entirely
// if none of them is filled, without asking first.
QCoro::Task<> SaleCartCard::deleteProduct(SaleCardHandle state, SaleCardSetup setup, int index) {
  if (!setup.canDelete || index < 0 || index >= state->rows.size()) co_return;
  if (!state->isSaved()) {
    state->removeRowLocally(index);
    syncUnsavedOf(state, setup);
    notifyChanged(state, setup);
    co_return;
  }
  // The row leaves the card before the store is asked. If addSale() then refuses the change,
  // saveCart() reloads the stored rows and the removed one returns.
  state->rows.removeAt(index);
  syncUnsavedOf(state, setup);
  notifyChanged(state, setup);
  // Blank rows do not count: with one filled row and one blank, deleting the filled one leaves
  // nothing to sell, and the whole sale is deleted.
  bool filledRowLeft = false;
  for (const SaleRowValues& row : state->rows) {
    if (!row.isBlank()) filledRowLeft = true;
  }
  if (filledRowLeft) {
    co_await saveCart(state, setup, true);
    co_return;
  }
  try {
    AppState::instance().deleteSale(state->sale.saleId);
  } catch (const std::exception& error) {
    if (stillShown(state, setup)) showScreenError(setup.page, error);
    co_return;
  }
  if (stillShown(state, setup) && setup.onDeleted) setup.onDeleted();
}

QCoro::Task<> SaleCartCard::pickDate(SaleCardHandle state, SaleCardSetup setup) {
  if (state->locked(setup.canCreate, setup.canUpdate)) co_return;
  // The picker opens on the card's present date; cancelling it leaves the date as it was.
  const std::optional<DateTime> picked = co_await pickDateTime(setup.page, state->date);
  if (!picked || !stillShown(state, setup)) co_return;
  state->date = *picked;
  notifyChanged(state, setup);
}

QCoro::Task<> SaleCartCard::confirmReview(SaleCardHandle state, SaleCardSetup setup) {
  AppState& app = AppState::instance();
  // Settled before the store call and used again after it, where it decides whether the card is
  // removed or only refreshed.
  const bool pendingDelete = AppState::isPendingDeleteRecord(state->sale);
  try {
    if (pendingDelete) {
      app.confirmSaleDelete(state->sale.saleId);
    } else {
      app.confirmSaleEdit(state->sale.saleId);
    }
  } catch (const std::exception& error) {
    if (stillShown(state, setup)) showScreenError(setup.page, error);
    co_return;
  }
  if (!stillShown(state, setup)) co_return;
  if (pendingDelete) {
    if (setup.onDeleted) setup.onDeleted();
    co_return;
  }
  state->sale = storedSale(state->sale.saleId).value_or(state->sale);
  notifyChanged(state, setup);
}

// The opposite of confirmReview(): a pending deletion is restored and a pending edit is reverted.
// In both cases the sale lives on, so the card is refreshed and not removed.
QCoro::Task<> SaleCartCard::restoreOrRevertReview(SaleCardHandle state, SaleCardSetup setup) {
  AppState& app = AppState::instance();
  try {
    if (AppState::isPendingDeleteRecord(state->sale)) {
      app.restoreSale(state->sale.saleId);
    } else {
      app.revertSaleEdit(state->sale.saleId);
    }
  } catch (const std::exception& error) {
    if (stillShown(state, setup)) showScreenError(setup.page, error);
    co_return;
  }
  if (!stillShown(state, setup)) co_return;
  state->sale = storedSale(state->sale.saleId).value_or(state->sale);
  // The rows are reloaded only if nobody is working on them; otherwise the reverted sale would
  // overwrite what is being typed.
  if (!state->editing && !state->hasUnsavedChanges) state->loadRowsFromSale(true);
  notifyChanged(state, setup);
}

// Asks which document is wanted, then for an out pass asks the driver and vehicle too, and shows
// the result. Cancelling either dialog ends it. The standing is tested again here because it may
// have changed since the button was built.
QCoro::Task<> SaleCartCard::showReceiptOptions(SaleCardHandle state, SaleCardSetup setup) {
  if (AppState::instance().saleStanding(state->sale) != SaleStanding::recorded) co_return;
  const std::optional<QString> option =
      co_await askReceiptOption(setup.page, tr("View standard sale receipt"));
  if (!option || !stillShown(state, setup)) co_return;
  if (*option == QLatin1String("receipt")) {
    co_await showReceipt(state, setup, false, QString(), QString());
    co_return;
  }
  const auto details = co_await askOutPassDetails(setup.page);
  if (!details || !stillShown(state, setup)) co_return;
  co_await showReceipt(state, setup, true, details->first, details->second);
}

// Gathers everything the document prints into one input, shows it in an overlay and can save it as
// a picture. The customer is looked up by id; a sale without a customer searches for an empty id.
QCoro::Task<> SaleCartCard::showReceipt(SaleCardHandle state, SaleCardSetup setup, bool outPass,
                                        QString driver, QString vehicle) {
  AppState& app = AppState::instance();
  const Sale& sale = state->sale;
  const QString customerId = sale.customerId.value_or(QString());
  std::optional<Customer> customer;
  for (const Customer& candidate : app.customers()) {
    if (candidate.customerId == customerId) {
      customer = candidate;
      break;
    }
  }
  // A customer on record decides the phone, even when the one there is empty; the phone in the
  // sale is used only if no customer was found.
  const QString phone = customer ? customer->phone : sale.phone;
  SaleReceiptInput input;
  input.sale = sale;
  input.balance = app.customerBalance(customerId);
  if (!phone.isEmpty()) input.phone = phone;
  // A sale that is not saved has no stored lines yet, so they are made from the rows as typed.
  if (!state->isSaved()) input.lines = previewLines(state->rows, state->isLoan, state->date);
  input.date = state->date;
  const QString own = sale.taxRegistrationNumber.trimmed();
  // The number kept with the sale wins, so an old receipt prints the same number after the setting
  // has changed. A number of only spaces counts as none.
  input.taxRegistrationNumber = own.isEmpty() ? app.getTaxRegistrationNumber().trimmed() : own;
  input.stampImagePath = app.stampImagePath();
  input.appName = app.appName();
  input.isOutPass = outPass;
  if (outPass) {
    input.driverName = driver;
    input.vehicleNumber = vehicle;
  }
  // The coroutine owns the receipt and lends it to the overlay, because the same widget is drawn
  // into the picture after the overlay has closed.
  auto receipt = std::make_unique<SaleReceipt>(input);
  if (!stillShown(state, setup)) co_return;
  const QString baseName = saleReceiptBaseName(outPass, sale.receiptNo, setup.customerName);
  const QString label = outPass ? tr("Out Pass") : tr("Receipt");
  const bool save = co_await showReceiptOverlay(setup.page, receipt.get());
  if (!stillShown(state, setup)) co_return;
  const bool saved = save && ShareService::saveWidgetAsJpg(receipt.get(), baseName);
  if (!stillShown(state, setup)) co_return;
  showScreenMessage(setup.page,
                    saved ? label + tr(" saved to file") : tr("Unable to save ") + label);
}
