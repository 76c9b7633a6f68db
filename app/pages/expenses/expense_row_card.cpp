/*
 * Builds the editable widget for one row of the expense sheet and sends each action on it back to
 * the list. The card holds the row's key, not its data: typing goes through the list's editRow,
 * and refreshFigures then reads the row back to update the title and value line. The constructor
 * first creates the fields, then arranges them in a wide or a narrow layout, so the placing
 * methods rely on the building ones having run. Parts that the layout or the sheet's rights leave
 * out stay null, and code that uses them later has to test for that.
 */
#include "pages/expenses/expense_row_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "access_control/presentation/widgets/permission_gates.h"
#include "core/config.h"
#include "pages/expenses/factory_expense_list.h"
#include "state/app_state.h"
#include "viewmodels/expense_rows.h"
#include "viewmodels/sale_row.h"
#include "widgets/app_icons.h"
#include "widgets/memory_text_field.h"
#include "widgets/single_click_save.h"
#include "widgets/unsigned_number_field.h"

namespace {
const char* kDeepOrange = "#E64A19";

QToolButton* iconButton(const QString& name, const QIcon& icon, const QString& tip,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

// The box starts without a parent and gets one from the layout it is put in; adding the field here
// also moves it from the card into the box.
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

ExpenseRowCard::ExpenseRowCard(FactoryExpenseList* list, int seq, bool wide, QWidget* parent)
    : QFrame(parent), list_(list), seq_(seq) {
  setObjectName(QStringLiteral("expenseRowCard"));
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(
      QStringLiteral("#expenseRowCard { background: white; border: 1px solid #E0E0E0; "
                     "border-radius: 8px; }"));
  // The row must already be in the list when its card is built, because the lookup is dereferenced
  // here without a test.
  const FactoryExpenseRowUI& row = *this->row();
  const bool locked = list_->isLocked(row);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(6);

  buildDateButton(row, locked);
  buildNameField(row, locked);
  buildValueField(row, locked);
  // On a sheet that cannot be written save_ stays null, which is why the placing methods, the
  // Return key handler and the save shortcut test it.
  if (list_->canCreate()) buildSaveButton(row);
  if (wide) {
    placeWide(column, row);
  } else {
    placeNarrow(column, row);
  }
  column->addWidget(noteLine());
  refreshFigures();
}

void ExpenseRowCard::buildDateButton(const FactoryExpenseRowUI& row, bool locked) {
  date_ = new QPushButton(formatDateTime(row.dateTime), this);
  date_->setObjectName(QStringLiteral("rowDateButton"));
  date_->setFlat(true);
  date_->setEnabled(!locked);
  date_->setStyleSheet(QStringLiteral("color: %1; text-align: left;")
                           .arg(row.isSaved ? QStringLiteral("grey") : kDeepOrange));
  // The handlers carry the key and not the row reference, so none of them depends on that
  // reference outliving the constructor.
  connect(date_, &QPushButton::clicked, this, [this] { list_->pickRowDateTime(seq_); });
}

void ExpenseRowCard::buildNameField(const FactoryExpenseRowUI& row, bool locked) {
  name_ = new MemoryTextField(
      locked ? QList<FormMemorySuggestion>{} : AppState::instance().expenseNameMemorySuggestions(),
      this);
  name_->setObjectName(QStringLiteral("nameField"));
  name_->setPlaceholderText(tr("Name"));
  name_->setMaxLength(100);
  name_->setText(row.nameText);
  name_->setReadOnly(locked);
  name_->onChanged = [this](const QString& text) {
    // The text must reach the row before refreshFigures runs, since the title is taken from the
    // row and not from the field.
    list_->editRow(seq_, [&text](FactoryExpenseRowUI& r) { r.nameText = text; });
    refreshFigures();
  };
  name_->onSubmitted = [this](const QString&) { value_->setFocus(); };
  // Picking a remembered name stores it like typed text, then moves on to the value, the same step
  // that submitting the name takes.
  name_->onSelected = [this](const FormMemorySuggestion& suggestion) {
    list_->editRow(seq_, [&suggestion](FactoryExpenseRowUI& r) { r.nameText = suggestion.text; });
    name_->setCursorPosition(static_cast<int>(name_->text().size()));
    refreshFigures();
    value_->setFocus();
  };
}

void ExpenseRowCard::buildValueField(const FactoryExpenseRowUI& row, bool locked) {
  value_ = new QLineEdit(row.valueText, this);
  value_->setObjectName(QStringLiteral("valueField"));
  value_->setPlaceholderText(tr("Value"));
  acceptUnsignedNumbersOnly(value_);
  // The sheet's "Total: " the row adds to stays under the ceiling.
  limitRowTotal({value_}, {tr("Expense total"), [this](double value) {
                             // The row's own stored value is left out of the sum, so retyping it
                             // does not count it twice. With the other rows at 900 and this one
                             // changed from 100 to 150, the figure checked is 1050 and not 1150.
                             return value + list_->totalAmountWithout(seq_);
                           }});
  value_->setReadOnly(locked);
  // textEdited fires for the user's edits and not for setText, so filling the field from code does
  // not write back into the row.
  connect(value_, &QLineEdit::textEdited, this, [this](const QString& text) {
    list_->editRow(seq_, [&text](FactoryExpenseRowUI& r) { r.valueText = text; });
    refreshFigures();
  });
  connect(value_, &QLineEdit::returnPressed, this, [this] {
    if (save_) save_->setFocus();
  });
}

void ExpenseRowCard::buildSaveButton(const FactoryExpenseRowUI& row) {
  save_ = new QPushButton(this);
  save_->setObjectName(QStringLiteral("saveRowButton"));
  acceptSingleClicksOnly(save_);
  save_->setText(row.isSaved ? tr("Edit") : tr("Save Row"));
  save_->setIcon(AppIcons::themed(row.isSaved ? QStringLiteral("accessories-text-editor")
                                              : QStringLiteral("document-save")));
  save_->setStyleSheet(
      row.isSaved ? QStringLiteral("background: #424242; color: white; padding: 6px;")
                  : QStringLiteral("background: %1; color: white; padding: 6px;").arg(kDeepOrange));
  connect(save_, &QPushButton::clicked, this, [this, saved = row.isSaved] {
    // Only saving is held back by a refused figure; a saved row's button says "Edit" and must
    // always be able to reopen it. The flag is copied when the card is built, so it matches the
    // caption shown.
    if (!saved && holdSaveForRefusedFigure(this)) return;
    // Pressed once: the write runs before the button can be pressed again.
    save_->setEnabled(false);
    // If the toggle destroys this card, the button goes with it. The guarded local then reads
    // null, and nothing after the call touches a member of the card.
    QPointer<QPushButton> button(save_);
    list_->toggleRowSaved(seq_);
    if (button) button->setEnabled(true);
  });
}

// The header is shown whether the row is open or folded; the fields join the layout only when it
// is open.
void ExpenseRowCard::placeWide(QVBoxLayout* column, const FactoryExpenseRowUI& row) {
  column->addLayout(buildWideHeader(row));
  if (row.isExpanded) {
    auto* fields = new QHBoxLayout;
    fields->addWidget(labelled(tr("Name"), name_), 3);
    fields->addWidget(labelled(tr("Value"), value_), 2);
    column->addLayout(fields);
    if (save_) column->addWidget(new PermissionGate(QStringLiteral("expenses.create"), save_));
  } else {
    // The fields exist and belong to the card even when the row is folded. With no place in a
    // layout they would show at the card's corner over the header, so they are hidden.
    name_->hide();
    value_->hide();
    if (save_) save_->hide();
  }
}

QHBoxLayout* ExpenseRowCard::buildWideHeader(const FactoryExpenseRowUI& row) {
  auto* header = new QHBoxLayout;
  toggle_ = iconButton(
      QStringLiteral("expandButton"),
      AppIcons::themed(row.isExpanded ? QStringLiteral("go-up") : QStringLiteral("go-down")),
      row.isExpanded ? tr("Collapse") : tr("Expand"), this);
  connect(toggle_, &QToolButton::clicked, this, [this] { list_->toggleExpanded(seq_); });
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("rowTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setStyleSheet(QStringLiteral("font-weight: 600;"));
  valueLine_ = new QLabel(this);
  valueLine_->setObjectName(QStringLiteral("rowValue"));
  valueLine_->setStyleSheet(QStringLiteral("color: #424242; font-size: 12px;"));
  titles->addWidget(title_);
  titles->addWidget(valueLine_);
  header->addWidget(toggle_);
  // The stretch gives the spare width to the titles, which keeps the date and the buttons at the
  // right edge.
  header->addLayout(titles, 1);
  header->addWidget(date_);
  header->addWidget(buttons());
  return header;
}

// The narrow card has no header, so toggle_, title_ and valueLine_ stay null, and isExpanded is
// not consulted: the fields are laid out in every case.
void ExpenseRowCard::placeNarrow(QVBoxLayout* column, const FactoryExpenseRowUI& row) {
  column->addWidget(buttons(), 0, Qt::AlignLeft);
  column->addWidget(labelled(tr("Name"), name_));
  column->addWidget(labelled(tr("Value"), value_));
  // Replaces the bare date set by buildDateButton, as no caption stands above the button here.
  date_->setText(tr("Date/Time: ") + formatDateTime(row.dateTime));
  column->addWidget(date_, 0, Qt::AlignLeft);
  if (save_) column->addWidget(new PermissionGate(QStringLiteral("expenses.create"), save_));
}

// The row's actions, each offered only where it acts: a locked row (saved, or on a read-only
// sheet) keeps its receipt; linking needs a saved row and a writable sheet, deleting a writable
// sheet, so a read-only sheet shows the link disabled and no bin.
QWidget* ExpenseRowCard::buttons() {
  const FactoryExpenseRowUI& row = *this->row();
  auto* box = new QWidget(this);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  receipt_ = iconButton(QStringLiteral("receiptButton"),
                        AppIcons::themed(list_->isWide() ? QStringLiteral("document-print")
                                                         : QStringLiteral("document-send")),
                        tr("Generate Receipt"), box);
  connect(receipt_, &QToolButton::clicked, this, [this] { list_->shareRow(seq_); });
  link_ = iconButton(
      QStringLiteral("linkButton"),
      QIcon(AppIcons::tinted(QStringLiteral("insert-link-symbolic"),
                             row.isLinked() ? QColor(0x19, 0x76, 0xD2) : QColor(0xBD, 0xBD, 0xBD),
                             20)),
      row.isLinked() ? tr("Linked: ") + row.linkedPurchaseProduct : tr("Link to purchase"), box);
  link_->setEnabled(row.isSaved && list_->canCreate());
  connect(link_, &QToolButton::clicked, this, [this] { list_->togglePurchaseLink(seq_); });
  line->addWidget(receipt_);
  line->addWidget(link_);
  // Without the right to delete, delete_ stays null and the line ends with the link button.
  if (list_->offersDelete()) {
    delete_ = iconButton(QStringLiteral("deleteRowButton"),
                         QIcon(AppIcons::tinted(QStringLiteral("user-trash-symbolic"),
                                                QColor(0xD3, 0x2F, 0x2F), 20)),
                         tr("Delete row"), box);
    connect(delete_, &QToolButton::clicked, this, [this] { list_->deleteRowWithUndo(seq_); });
    line->addWidget(new PermissionGate(QStringLiteral("expenses.delete"), delete_));
  }
  return box;
}

// Chooses one of three states for the line under the fields. A stale link is tested first, so a
// vanished purchase is not presented as a working link; a live link is named unless its picker is
// open; otherwise the box is hidden and takes no room in the column.
QWidget* ExpenseRowCard::noteLine() {
  const FactoryExpenseRowUI& row = *this->row();
  auto* box = new QWidget(this);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  if (list_->isStale(row)) {
    auto* note = new QLabel(tr("Linked purchase row no longer exists"), box);
    note->setObjectName(QStringLiteral("staleLinkNote"));
    note->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    line->addWidget(note, 1);
    if (list_->canCreate()) {
      auto* unlink = new QPushButton(tr("Unlink"), box);
      unlink->setObjectName(QStringLiteral("unlinkButton"));
      unlink->setFlat(true);
      unlink->setStyleSheet(QStringLiteral("color: #D32F2F; font-weight: 600;"));
      connect(unlink, &QPushButton::clicked, this, [this] { list_->unlinkPurchase(seq_); });
      line->addWidget(unlink);
    }
  } else if (row.isLinked() && !row.showLinkPicker) {
    linkLine_ = new QLabel(tr("Linked to: ") + row.linkedPurchaseProduct, box);
    linkLine_->setObjectName(QStringLiteral("linkedToLine"));
    linkLine_->setTextFormat(Qt::PlainText);
    linkLine_->setStyleSheet(QStringLiteral("color: #1976D2; font-size: 12px;"));
    // Ignoring the label's width hint keeps a long product name from forcing the card wider than
    // the list.
    linkLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(linkLine_, 1);
  } else {
    box->hide();
  }
  return box;
}

// Looked up afresh on each call, so the card keeps no pointer that a change to the list could
// leave dangling.
const FactoryExpenseRowUI* ExpenseRowCard::row() const { return list_->rowBySeq(seq_); }

void ExpenseRowCard::refreshFigures() {
  const FactoryExpenseRowUI* current = row();
  // Leaves quietly when the row is gone or when the card is narrow and has no title to update;
  // valueLine_ is created together with title_, so one test covers both.
  if (!current || !title_) return;
  const int position = list_->rowPosition(seq_) + 1;
  // An unnamed row is called by its place counted from one: position 2 gives "Row 3". A value that
  // does not read is shown as 0.00.
  title_->setText(current->nameText.isEmpty() ? tr("Row %1").arg(position) : current->nameText);
  const double value = current->value();
  valueLine_->setText(tr("Value: ") + fixedText(std::isfinite(value) ? value : 0.0, 2));
}

bool ExpenseRowCard::event(QEvent* event) {
  // Qt asks this before it triggers a shortcut. Accepting it makes the save keys arrive as an
  // ordinary key press, which the focused field passes up to keyPressEvent below, instead of
  // setting off a shortcut elsewhere in the window.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Save)) {
    event->accept();
    return true;
  }
  return QFrame::event(event);
}

void ExpenseRowCard::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Save)) {
    // Going through click() applies the same figure check and the same press-once guard as the
    // mouse. On a folded row the button is hidden and nothing is saved, yet the key is still
    // consumed.
    if (save_ && save_->isEnabled() && save_->isVisible()) save_->click();
    return;
  }
  QFrame::keyPressEvent(event);
}
