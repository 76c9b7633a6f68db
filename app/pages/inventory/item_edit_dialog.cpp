/*
 * Lets the user change an item's category, quantity and price, while its name is shown but cannot
 * be edited. Saving first turns the two number fields into figures, then builds a changed copy of
 * the item and hands it to the app state. If a figure is refused or the state throws, the card
 * stays open with the reason shown; otherwise the route closes with true. Cancel and Esc close it
 * with false, and the coroutine returns that answer.
 */
#include "pages/inventory/item_edit_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "core/number_text.h"
#include "pages/inventory/dialog_keys.h"
#include "pages/inventory/item_field_errors.h"
#include "state/app_state.h"
#include "state/validators.h"
#include "viewmodels/error_text.h"
#include "viewmodels/item_list.h"
#include "widgets/dialog_route.h"
#include "widgets/unsigned_number_field.h"

namespace {

// Keeps a read-only field showing the start of `full`, cut with "…" at the end to the room the
// field has; a plain field would show the end of a long text with its start cut mid-letter.
class StartOfTextShown : public QObject {
 public:
  // The field is the parent, so the filter lives exactly as long as the field it points to and
  // callers need not keep it.
  StartOfTextShown(QLineEdit* field, QString full)
      : QObject(field), field_(field), full_(std::move(full)) {
    field->installEventFilter(this);
    field->setToolTip(full_);
    fit();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The room for text depends on the field's size and font, so each of these events calls for a
    // new cut.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
        event->type() == QEvent::FontChange) {
      fit();
    }
    // The event is only observed; returning true would keep the field from handling its own resize
    // or show.
    return false;
  }

 private:
  void fit() {
    // QLineEdit's own initStyleOption is protected, so the parts of the option needed to measure
    // the text area are filled in here.
    QStyleOptionFrame option;
    option.initFrom(field_);
    option.rect = field_->rect();
    option.lineWidth = field_->hasFrame() ? field_->style()->pixelMetric(
                                                QStyle::PM_DefaultFrameWidth, &option, field_)
                                          : 0;
    const QRect contents =
        field_->style()->subElementRect(QStyle::SE_LineEditContents, &option, field_);
    const QMargins margins = field_->textMargins();
    // The line edit keeps a small margin of its own on each side of its text.
    const int room = contents.width() - margins.left() - margins.right() - 4;
    // Cuts from the full text, not from what the field shows, so a widened field regains its lost
    // letters. With 200 pixels of contents and no text margins, the text gets 196. From here on
    // the field's text may be shortened and is no longer a source for the real name.
    field_->setText(field_->fontMetrics().elidedText(full_, Qt::ElideRight, room));
    // Setting the text leaves the cursor at its end, which could scroll the start out of view.
    field_->setCursorPosition(0);
  }

  QLineEdit* field_;
  QString full_;
};

}  // namespace

// Starts from a copy of the held item, so every member not set here, such as the item's id,
// carries over unchanged.
Item editedItem(const Item& held, const QString& name, const QString& category, double quantity,
                double price) {
  Item item = held;
  item.name = name.trimmed();
  // A category of only spaces becomes "General"; any other goes through the sanitizer as typed.
  item.category = category.trimmed().isEmpty() ? QStringLiteral("General")
                                               : Validators::sanitizeString(category);
  item.quantity = quantity;
  item.price = price;
  return item;
}

// The item is taken by value because the coroutine suspends while the dialog is open; a reference
// could outlive the caller's object.
QCoro::Task<bool> showEditItemDialog(QWidget* context, Item item) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("editItemDialog"));
  QVBoxLayout* layout = DialogCard::build(card, QObject::tr("Edit Item"));
  auto* name = new QLineEdit(item.name, card);
  name->setObjectName(QStringLiteral("editItemName"));
  name->setReadOnly(true);
  // Keeps both Tab and mouse clicks from giving the focus to a field that cannot be edited.
  name->setFocusPolicy(Qt::NoFocus);
  new StartOfTextShown(name, item.name);
  auto* note = new QLabel(QObject::tr("Renaming items is not supported"), card);
  note->setStyleSheet(QStringLiteral("color: grey; font-size: 12px;"));
  auto* category = new QLineEdit(item.category, card);
  category->setObjectName(QStringLiteral("editItemCategory"));
  auto* quantity = new QLineEdit(numberText(item.quantity), card);
  quantity->setObjectName(QStringLiteral("editItemQuantity"));
  auto* price = new QLineEdit(numberText(item.price), card);
  price->setObjectName(QStringLiteral("editItemPrice"));
  acceptUnsignedNumbersOnly(quantity);
  acceptUnsignedNumbersOnly(price);
  // The edited item's worth and the items' "Total Value" stay under the ceiling.
  limitRowTotal({quantity, price}, {QObject::tr("Stock value"),
                                    [itemId = item.itemId](double worth) {
                                      return worth +
                                             itemsTotalValue(AppState::instance().items(), itemId);
                                    },
                                    [] { return itemsTotalValue(AppState::instance().items()); }});
  layout->addWidget(new QLabel(QObject::tr("Item Name"), card));
  layout->addWidget(name);
  layout->addWidget(note);
  layout->addWidget(new QLabel(QObject::tr("Category"), card));
  layout->addWidget(category);
  layout->addWidget(new QLabel(QObject::tr("Quantity"), card));
  layout->addWidget(quantity);
  QLabel* quantityError = itemFieldError(QStringLiteral("editItemQuantityError"));
  layout->addWidget(quantityError);
  layout->addWidget(new QLabel(QObject::tr("Price"), card));
  layout->addWidget(price);
  QLabel* priceError = itemFieldError(QStringLiteral("editItemPriceError"));
  layout->addWidget(priceError);
  followFigureRefusals({{quantity, quantityError}, {price, priceError}});
  auto* error = new QLabel(card);
  error->setObjectName(QStringLiteral("editItemError"));
  error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  error->setWordWrap(true);
  error->hide();
  layout->addWidget(error);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QObject::tr("Cancel"), card);
  cancel->setObjectName(QStringLiteral("textButton"));
  auto* save = new QPushButton(QObject::tr("Save"), card);
  save->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  layout->addLayout(buttons);

  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card, false); });
  // Closes only when the business state took the edit; a refusal keeps the typed values.
  const auto trySave = [card, item, category, quantity, price, error, quantityError, priceError] {
    // A blank field keeps the held value; a figure it refuses is refused beside it.
    const std::optional<double> newQuantity =
        savedItemFigure(quantity, quantityError, QObject::tr("Quantity"), item.quantity);
    const std::optional<double> newPrice =
        savedItemFigure(price, priceError, QObject::tr("Price"), item.price);
    // Tested only after both figures were read, so two bad fields show their messages in one
    // attempt.
    if (!newQuantity || !newPrice) return;
    try {
      // The name comes from the captured item, since the name field may hold a text cut with "…".
      AppState::instance().updateManualItem(
          editedItem(item, item.name, category->text(), *newQuantity, *newPrice));
    } catch (const std::exception& failure) {
      error->setText(errorText(failure));
      error->show();
      return;
    }
    closeDialogRoute(card, true);
  };
  QObject::connect(save, &QPushButton::clicked, card, trySave);
  // Enter walks from category to quantity to price and saves from there, selecting the old figure
  // each time so that typing replaces it.
  QObject::connect(category, &QLineEdit::returnPressed, quantity, [quantity] {
    quantity->setFocus();
    quantity->selectAll();
  });
  QObject::connect(quantity, &QLineEdit::returnPressed, price, [price] {
    price->setFocus();
    price->selectAll();
  });
  QObject::connect(price, &QLineEdit::returnPressed, card, trySave);
  cancelOnEscape(card, [card] { closeDialogRoute(card, false); });
  QWidget::setTabOrder(category, quantity);
  QWidget::setTabOrder(quantity, price);
  QWidget::setTabOrder(price, cancel);
  QWidget::setTabOrder(cancel, save);
  focusWhenShown(category);
  const QVariant answer = co_await showDialogRoute(context, card);
  // A route that ends without a value counts as not saved.
  co_return answer.isValid() && answer.toBool();
}
