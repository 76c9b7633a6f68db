/*
 * Shows the panel that links an expense row to a purchase line in two steps: first a party, then
 * one of that party's lines. The constructor lays out a single step, chosen by the row's
 * linkPickerParty. Clicks and Esc are handed to the FactoryExpenseList together with seq_, so the
 * list makes the changes and the picker keeps no choice of its own.
 */
#include "pages/expenses/expense_link_picker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rtl_text.h"
#include "pages/expenses/factory_expense_list.h"
#include "state/app_state.h"
#include "viewmodels/expense_rows.h"
#include "widgets/app_icons.h"

namespace {
// Entries of one kind share the same object name, so the name tells the kind of entry and not
// which one it is. The parent widget owns the button.
QPushButton* entryButton(const QString& name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}
}  // namespace

ExpenseLinkPicker::ExpenseLinkPicker(FactoryExpenseList* list, int seq, QWidget* parent)
    : QFrame(parent), list_(list), seq_(seq) {
  // The style sheet below selects the frame by this name; if the two differ, the background and
  // border are lost.
  setObjectName(QStringLiteral("expenseLinkPicker"));
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QStringLiteral(
      "#expenseLinkPicker { background: #FBE9E7; border: 1px solid #FFCCBC; border-radius: 10px; "
      "} QPushButton { text-align: left; padding: 6px; }"));
  // seq must belong to a row in the list, as the result is dereferenced at once. The reference
  // serves only while the panel is built; the click handlers keep seq_ instead.
  const FactoryExpenseRowUI& row = *list_->rowBySeq(seq_);
  const bool choosingLine = !row.linkPickerParty.isEmpty();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(4);

  column->addLayout(buildHeader(row, choosingLine));
  const QList<Purchase>& purchases = AppState::instance().purchases();
  if (!choosingLine) {
    addPartyEntries(column, purchases);
  } else {
    addBackEntry(column, row.linkPickerParty);
    addLineEntries(column, row, purchases);
  }
  // Set only when the chosen step had no entries. Adding it last puts it below the back entry and
  // its divider.
  if (empty_) {
    empty_->setObjectName(QStringLiteral("pickerEmpty"));
    empty_->setStyleSheet(QStringLiteral("color: grey;"));
    column->addWidget(empty_);
  }
}

QHBoxLayout* ExpenseLinkPicker::buildHeader(const FactoryExpenseRowUI& row, bool choosingLine) {
  auto* header = new QHBoxLayout;
  auto* cart = new QLabel(this);
  cart->setPixmap(
      AppIcons::tinted(QStringLiteral("document-open-symbolic"), QColor(0xE6, 0x4A, 0x19), 18));
  title_ = new QLabel(choosingLine ? tr("Select Purchase") : tr("Select Party"), this);
  title_->setObjectName(QStringLiteral("pickerTitle"));
  title_->setStyleSheet(QStringLiteral("font-weight: 600;"));
  header->addWidget(cart);
  header->addWidget(title_, 1);
  if (row.isLinked()) {
    unlink_ = new QPushButton(tr("Unlink"), this);
    unlink_->setObjectName(QStringLiteral("unlinkButton"));
    unlink_->setFlat(true);
    unlink_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    // Without the right to create, the button stays visible but cannot be clicked.
    unlink_->setEnabled(list_->canCreate());
    connect(unlink_, &QPushButton::clicked, this, [this] { list_->unlinkPurchase(seq_); });
    header->addWidget(unlink_);
  }
  return header;
}

void ExpenseLinkPicker::addPartyEntries(QVBoxLayout* column, const QList<Purchase>& purchases) {
  const QStringList parties = linkPickerParties(purchases);
  for (const QString& party : parties) {
    QPushButton* entry = entryButton(QStringLiteral("partyEntry"), isolatedName(party), this);
    entry->setIcon(AppIcons::themed(QStringLiteral("go-next")));
    // Mirrors the button so that the arrow icon sits to the right of the text.
    entry->setLayoutDirection(Qt::RightToLeft);
    // The party is captured by copy because the list it comes from ends with this function. The
    // click passes the plain name; only the label goes through isolatedName.
    connect(entry, &QPushButton::clicked, this,
            [this, party] { list_->choosePickerParty(seq_, party); });
    column->addWidget(entry);
    entries_ << entry;
  }
  if (parties.isEmpty()) {
    empty_ = new QLabel(tr("No saved purchase rows found."), this);
  }
}

void ExpenseLinkPicker::addBackEntry(QVBoxLayout* column, const QString& party) {
  back_ = entryButton(QStringLiteral("backEntry"), isolatedName(party), this);
  back_->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  // An empty party is the value the constructor takes to mean the party step.
  connect(back_, &QPushButton::clicked, this, [this] { list_->choosePickerParty(seq_, {}); });
  column->addWidget(back_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #FFCCBC;"));
  column->addWidget(divider);
}

void ExpenseLinkPicker::addLineEntries(QVBoxLayout* column, const FactoryExpenseRowUI& row,
                                       const QList<Purchase>& purchases) {
  const QList<LinkPickerLine> lines = linkPickerLines(purchases, row.linkPickerParty);
  for (const LinkPickerLine& line : lines) {
    // Both ids must match, since one purchase can have several lines: a link to line L2 of
    // purchase P1 must not mark L1 as well.
    const bool chosen =
        row.linkedPurchaseId == line.purchaseId && row.linkedPurchaseLineId == line.lineId;
    QPushButton* entry =
        entryButton(QStringLiteral("lineEntry"),
                    isolatedName(line.product) + QLatin1Char('\n') + line.subtitle, this);
    entry->setIcon(chosen ? QIcon(AppIcons::tinted(QStringLiteral("radio-checked-symbolic"),
                                                   QColor(0xE6, 0x4A, 0x19), 20))
                          : QIcon(AppIcons::tinted(QStringLiteral("radio-symbolic"),
                                                   QColor(0xBD, 0xBD, 0xBD), 20)));
    entry->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #EEEEEE; "
                                        "border-radius: 6px;")
                             .arg(chosen ? QStringLiteral("#FFCCBC") : QStringLiteral("white")));
    connect(entry, &QPushButton::clicked, this, [this, line] {
      list_->linkToPurchase(seq_, line.purchaseId, line.product, line.lineId);
    });
    column->addWidget(entry);
    entries_ << entry;
  }
  if (lines.isEmpty()) {
    empty_ = new QLabel(tr("No saved purchase rows for this party."), this);
  }
}

// Accepting the ShortcutOverride makes Qt deliver Esc as an ordinary key press, which
// keyPressEvent then handles, instead of firing a shortcut bound to that key.
bool ExpenseLinkPicker::event(QEvent* event) {
  // Esc closes the picker before it reaches the page's back action.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  return QFrame::event(event);
}

void ExpenseLinkPicker::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Returning without the base class keeps Esc from being passed on to the parent widget.
    list_->togglePurchaseLink(seq_);
    return;
  }
  QFrame::keyPressEvent(event);
}
