/*
 * Shows one purchase row as an editable card whose data stays with the form page. The card keeps
 * only the row's line id; typed changes go to the page under that id, and the total and sale price
 * box are then redrawn from the row the page returns. A locked row gets the same fields in a
 * read-only or disabled state, and a read-only page gets no save button. Enter moves through the
 * fields towards that button, and the Save shortcut presses it.
 */
#include "pages/purchases/purchase_row_card.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "pages/purchases/purchase_form_page.h"
#include "viewmodels/purchase_row.h"
#include "viewmodels/sale_row.h"
#include "widgets/app_icons.h"
#include "widgets/memory_text_field.h"
#include "widgets/single_click_save.h"
#include "widgets/unsigned_number_field.h"

namespace {
// The box starts without a parent and takes over the field, whose parent until then was the card.
// The layout that receives the box later gives it its own parent.
QWidget* labelled(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* caption = new QLabel(label);
  caption->setStyleSheet(QStringLiteral("color: #616161; font-size: 11px;"));
  column->addWidget(caption);
  column->addWidget(field);
  return box;
}
}  // namespace

// The id must already name a row of the page, since the result of row() is used here without a
// test. The build order matters: the sale box wraps the price field made by buildNumberFields,
// placeFields needs every field to exist, and refreshFigures comes last because it writes to the
// total tile and the sale box.
PurchaseRowCard::PurchaseRowCard(PurchaseFormPage* page, QString lineId, bool wide, QWidget* parent)
    : QFrame(parent), page_(page), lineId_(std::move(lineId)) {
  setObjectName(QStringLiteral("purchaseRowCard"));
  // Lets the card itself take focus by click or Tab, so its key handling works even when no field
  // is being edited.
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(
      QStringLiteral("#purchaseRowCard { background: white; border: 1px solid #E0E0E0; "
                     "border-radius: 8px; }"));
  const PurchaseRowUI& row = *this->row();
  const bool locked = page_->isLocked(row);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(6);
  column->addLayout(buildHeader(row));
  column->addWidget(buildDateButton(row, locked), 0, Qt::AlignLeft);
  buildProductField(row, locked);
  buildCategoryField(row, locked);
  buildNumberFields(row);
  buildTotalTile();
  buildSaleBox();
  placeFields(column, wide);
  if (!page_->isReadOnly()) column->addWidget(buildSaveButton(row));
  connectEnterWalk();
  refreshFigures();
}

// Collapse, "Row n • date", share and delete.
QHBoxLayout* PurchaseRowCard::buildHeader(const PurchaseRowUI& row) {
  auto* header = new QHBoxLayout;
  auto* collapse = new QToolButton(this);
  collapse->setObjectName(QStringLiteral("collapseButton"));
  collapse->setIcon(AppIcons::themed(QStringLiteral("go-up")));
  collapse->setToolTip(tr("Collapse"));
  collapse->setAutoRaise(true);
  connect(collapse, &QToolButton::clicked, this, [this] { page_->toggleExpanded(lineId_); });
  header_ = new QLabel(this);
  header_->setObjectName(QStringLiteral("rowHeader"));
  header_->setStyleSheet(QStringLiteral("font-weight: 600;"));
  // Positions count from zero, so the row at position 0 is headed "Row 1".
  header_->setText(tr("Row %1 \u2022 %2")
                       .arg(page_->rowPosition(lineId_) + 1)
                       .arg(formatDateTime(row.dateTime)));
  share_ = new QToolButton(this);
  share_->setObjectName(QStringLiteral("shareButton"));
  share_->setIcon(AppIcons::themed(QStringLiteral("document-print")));
  share_->setToolTip(tr("Receipt / Out Pass"));
  share_->setAutoRaise(true);
  connect(share_, &QToolButton::clicked, this, [this] { page_->shareRow(lineId_); });
  header->addWidget(collapse);
  header->addWidget(header_, 1);
  header->addWidget(share_);
  if (page_->canDeletePurchase()) {
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("deleteRowButton"));
    delete_->setIcon(AppIcons::themed(QStringLiteral("edit-delete")));
    delete_->setToolTip(tr("Delete row"));
    delete_->setAutoRaise(true);
    connect(delete_, &QToolButton::clicked, this, [this] { page_->deleteRowWithUndo(lineId_); });
    header->addWidget(delete_);
  }
  return header;
}

QPushButton* PurchaseRowCard::buildDateButton(const PurchaseRowUI& row, bool locked) {
  date_ = new QPushButton(AppIcons::themed(locked ? QStringLiteral("changes-prevent")
                                                  : QStringLiteral("x-office-calendar")),
                          formatDateTime(row.dateTime), this);
  date_->setObjectName(QStringLiteral("rowDateButton"));
  date_->setFlat(true);
  date_->setEnabled(!locked);
  date_->setStyleSheet(locked ? QStringLiteral("color: grey; text-align: left;")
                              : QStringLiteral("text-align: left;"));
  connect(date_, &QPushButton::clicked, this, [this] { page_->pickRowDateTime(lineId_); });
  return date_;
}

void PurchaseRowCard::buildProductField(const PurchaseRowUI& row, bool locked) {
  // A locked field gets an empty suggestion list, so there is nothing to pick that would change
  // the row.
  product_ = new MemoryTextField(locked ? QList<FormMemorySuggestion>{}
                                        : AppState::instance().purchaseProductMemorySuggestions(),
                                 this);
  product_->setObjectName(QStringLiteral("productField"));
  product_->setPlaceholderText(tr("Product"));
  product_->setText(row.productText);
  product_->setReadOnly(locked);
  product_->onChanged = [this](const QString& text) {
    edit([&text](PurchaseRowUI& r) { r.productText = text; });
  };
  // The quantity field does not exist yet at this point. The lambda reads the member when Enter is
  // pressed, by which time buildNumberFields has set it.
  product_->onSubmitted = [this](const QString&) { qty_->setFocus(); };
  product_->onSelected = [this](const FormMemorySuggestion& suggestion) {
    page_->applyProductSuggestion(lineId_, suggestion);
  };
}

void PurchaseRowCard::buildCategoryField(const PurchaseRowUI& row, bool locked) {
  category_ = new QComboBox(this);
  category_->setObjectName(QStringLiteral("categoryField"));
  const PurchaseCategoryChoice choice =
      purchaseCategoryChoice(page_->categoryOptions(), row.category);
  category_->addItems(choice.options);
  category_->setCurrentText(choice.selected);
  category_->setEnabled(!locked);
  // The activated signal comes only from a choice by the user, so filling the box and setting its
  // current text above never write back to the row.
  connect(category_, &QComboBox::activated, this, [this](int index) {
    const QString value = category_->itemText(index);
    edit([&value](PurchaseRowUI& r) { r.category = value; });
  });
}

void PurchaseRowCard::buildNumberFields(const PurchaseRowUI& row) {
  qty_ = numberField(QStringLiteral("qtyField"), tr("Qty"), row.qtyText);
  // The textEdited signal fires for typing but not for setText, so text set by the program is not
  // sent back as an edit. Quantity has its own call on the page, while the other number fields go
  // through edit().
  connect(qty_, &QLineEdit::textEdited, this,
          [this](const QString& text) { page_->editQuantity(lineId_, text); });
  rate_ = numberField(QStringLiteral("rateField"), tr("Rate"), row.rateText);
  connect(rate_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit([&text](PurchaseRowUI& r) { r.rateText = text; }); });
  // The row's total and the "Total Amount" it adds to stay under the ceiling.
  limitRowTotal({qty_, rate_}, {tr("Purchase total"), [this](double total) {
                                  // This row is left out of the page's figure because its new
                                  // total is added here; counting it in both would double it. With
                                  // 900 from the other rows and 150 in this one, the figure to
                                  // check is 1050.
                                  return total + page_->totalAmountWithout(lineId_);
                                }});
  pay_ = numberField(QStringLiteral("payField"), tr("Pay"), row.payText);
  connect(pay_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit([&text](PurchaseRowUI& r) { r.payText = text; }); });
  salePrice_ = numberField(QStringLiteral("salePriceField"), tr("Sale Price"), row.salePriceText);
  connect(salePrice_, &QLineEdit::textEdited, this, [this](const QString& text) {
    edit([&text](PurchaseRowUI& r) { r.salePriceText = text; });
  });
}

void PurchaseRowCard::buildTotalTile() {
  total_ = new QPushButton(this);
  total_->setObjectName(QStringLiteral("totalTile"));
  total_->setFlat(true);
  total_->setStyleSheet(
      QStringLiteral("background: #E3F2FD; border-radius: 6px; padding: 6px; "
                     "font-weight: 700; text-align: left;"));
  // The tile is a button so that a click on the total can copy it into Pay through the page.
  connect(total_, &QPushButton::clicked, this, [this] { page_->fillPayWithTotal(lineId_); });
}

// The sale price with its hint, shown only when the row's category asks for one.
void PurchaseRowCard::buildSaleBox() {
  // Price and hint share one widget, so refreshFigures can show or hide them together and the
  // Enter walk can ask a single widget whether the price is on show.
  saleBox_ = new QWidget(this);
  auto* saleLine = new QHBoxLayout(saleBox_);
  saleLine->setContentsMargins(0, 0, 0, 0);
  auto* hint = new QLabel(tr("This price will be used as the store price in inventory"), saleBox_);
  hint->setObjectName(QStringLiteral("salePriceHint"));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: #616161; font-size: 11px;"));
  saleLine->addWidget(labelled(tr("Sale Price"), salePrice_), 2);
  saleLine->addWidget(hint, 5);
}

// One line of fields when wide; stacked, with the numbers on one line, when narrow.
void PurchaseRowCard::placeFields(QVBoxLayout* column, bool wide) {
  // The stretch factors add up to 8, so Product and Category each aim for a quarter of the line
  // and the four figures for an eighth each, as far as minimum widths allow.
  if (wide) {
    auto* fields = new QHBoxLayout;
    fields->addWidget(labelled(tr("Product"), product_), 2);
    fields->addWidget(labelled(tr("Category"), category_), 2);
    fields->addWidget(labelled(tr("Qty"), qty_), 1);
    fields->addWidget(labelled(tr("Rate"), rate_), 1);
    fields->addWidget(labelled(tr("Pay"), pay_), 1);
    fields->addWidget(labelled(tr("Total"), total_), 1);
    column->addLayout(fields);
    column->addWidget(saleBox_);
  } else {
    column->addWidget(labelled(tr("Product"), product_));
    column->addWidget(labelled(tr("Category"), category_));
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(labelled(tr("Qty"), qty_), 1);
    numbers->addWidget(labelled(tr("Rate"), rate_), 1);
    numbers->addWidget(labelled(tr("Pay"), pay_), 1);
    column->addLayout(numbers);
    column->addWidget(saleBox_);
    column->addWidget(labelled(tr("Total"), total_));
  }
}

QPushButton* PurchaseRowCard::buildSaveButton(const PurchaseRowUI& row) {
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("saveRowButton"));
  acceptSingleClicksOnly(save_);
  save_->setText(row.isSaved ? tr("Edit") : tr("Save Row"));
  save_->setIcon(AppIcons::themed(row.isSaved ? QStringLiteral("accessories-text-editor")
                                              : QStringLiteral("document-save")));
  save_->setStyleSheet(row.isSaved ? QStringLiteral("background: #EEEEEE; color: #424242;")
                                   : QStringLiteral("background: #1976D2; color: white;"));
  // The saved state is captured when the button is built, so the click handler and the caption
  // agree on whether this press saves the row or reopens it.
  connect(save_, &QPushButton::clicked, this, [this, saved = row.isSaved] {
    // Only a save can be held back by a refused figure; pressing "Edit" on a saved row skips the
    // check.
    if (!saved && holdSaveForRefusedFigure(this)) return;
    // Pressed once: the write runs before the button can be pressed again.
    save_->setEnabled(false);
    // Toggling may lead the page to destroy this card and its button. After that call only the
    // local guarded pointer is touched, never a member, and the button is enabled again only if it
    // still exists.
    QPointer<QPushButton> button(save_);
    page_->toggleRowSaved(lineId_);
    if (button) button->setEnabled(true);
  });
  return save_;
}

// Enter walks Product → Qty → Rate → Pay → Sale Price → "Save Row".
void PurchaseRowCard::connectEnterWalk() {
  connect(qty_, &QLineEdit::returnPressed, rate_, [this] { rate_->setFocus(); });
  connect(rate_, &QLineEdit::returnPressed, pay_, [this] { pay_->setFocus(); });
  // isVisibleTo(this) tells whether the box is hidden within the card, whatever the state of the
  // card's own parents. With the box hidden, Enter skips to the save button; on a read-only page
  // there is none and the focus stays in Pay.
  connect(pay_, &QLineEdit::returnPressed, this, [this] {
    if (saleBox_->isVisibleTo(this)) {
      salePrice_->setFocus();
    } else if (save_) {
      save_->setFocus();
    }
  });
  connect(salePrice_, &QLineEdit::returnPressed, this, [this] {
    if (save_) save_->setFocus();
  });
}

// Locking makes the field read-only rather than disabled, so its text can still be selected and
// copied. It reads the row through row(), so the page must still hold that row when this runs.
QLineEdit* PurchaseRowCard::numberField(const QString& name, const QString& label,
                                        const QString& text) {
  auto* field = new QLineEdit(text, this);
  field->setObjectName(name);
  field->setPlaceholderText(label);
  acceptUnsignedNumbersOnly(field);
  field->setReadOnly(page_->isLocked(*row()));
  return field;
}

// Looked up by id on each call instead of keeping the pointer, so the card does not depend on
// where the page stores the row. The result can be null once the page no longer has the id.
const PurchaseRowUI* PurchaseRowCard::row() const { return page_->rowById(lineId_); }

// The page applies the change first; the figures are then read back from the row, so they reflect
// the edit just made.
void PurchaseRowCard::edit(const std::function<void(PurchaseRowUI&)>& change) {
  page_->editRow(lineId_, change);
  refreshFigures();
}

// Without a row the last figures stay as they are. Hiding the sale box does not clear the price
// typed in it, so the text is there again if the category brings the box back.
void PurchaseRowCard::refreshFigures() {
  const PurchaseRowUI* current = row();
  if (!current) return;
  total_->setText(fixedText(current->total(), 2));
  saleBox_->setVisible(current->showsSalePrice());
}

// Accepting the override makes Qt deliver the keys as an ordinary key press instead of firing a
// shortcut set on the window. With the cursor in Rate, for example, the unhandled override climbs
// from the field to this card, and the press that follows reaches keyPressEvent the same way.
bool PurchaseRowCard::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Save)) {
    event->accept();
    return true;
  }
  return QFrame::event(event);
}

// Going through click() gives the shortcut the same checks and disabling as a mouse press. The key
// is consumed even when there is no enabled button to press, so it does not travel on to the
// parent widget.
void PurchaseRowCard::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Save)) {
    if (save_ && save_->isEnabled()) save_->click();
    return;
  }
  QFrame::keyPressEvent(event);
}
