// Every row that forms a total (a new item, an item's edit, a purchase row, a sale row) keeps
// its total, and the total the screen shows, under the ceiling of a single figure: a figure that
// would carry it past stays in the field whole as typed, is refused beside it naming the total,
// and its Save stores nothing until it is corrected.
#include <QToolTip>

#include "widgets/unsigned_number_field.h"

#include "pages/inventory/add_item_page.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_row_card.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/memory_text_field.h"
#include "widgets/navigator.h"

namespace {

class FigureCeilingTest : public SalesScreensTest {
 public:
  using SalesScreensTest::customer;
  using SalesScreensTest::openCard;
  using SalesScreensTest::openForm;
  using StateTest::state;

  QWidget* pushed(QWidget* page) {
    navigator_->push(page);
    processEvents();
    return page;
  }
  QWidget* topDialog() {
    Route* top = navigator_->top();
    return top && top->kind() == Route::Kind::dialog ? top->content() : nullptr;
  }
  Party heldParty(const QString& name) {
    state().addParty(name, QStringLiteral("0300"));
    for (const Party& p : state().parties()) {
      if (p.name == name) return p;
    }
    return {};
  }

 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
    const QStringList keys =
        kAllSales + QStringList{"purchases.create", "purchases.update", "parties.create",
                                "inventory.update", "inventory.adjust"};
    for (const QString& key : keys) permissions.granted.insert(key);
    publish(keys);
  }
};

// A row's two factor fields and the label that shows its total.
struct RowFields {
  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  QLabel* total = nullptr;
  std::function<QString()> shownTotal;
};

struct RowCase {
  const char* name;
  std::function<RowFields(FigureCeilingTest&)> open;
  // The shown total the row adds to, as its refusal names it.
  const char* totalName;
};

RowFields itemDialogFields(QWidget* card) {
  if (!card) return {};
  return {card->findChild<QLineEdit*>(QStringLiteral("editItemQuantity")),
          card->findChild<QLineEdit*>(QStringLiteral("editItemPrice")),
          nullptr,
          {}};
}

const RowCase kRows[] = {
    {"new item",
     [](FigureCeilingTest& t) {
       auto* page = static_cast<AddItemPage*>(t.pushed(new AddItemPage));
       return RowFields{page->quantityField(), page->priceField(), nullptr, {}};
     },
     "Stock value"},
    {"item edit",
     [](FigureCeilingTest& t) {
       Item salt;
       salt.name = QStringLiteral("Salt");
       salt.quantity = 1;
       salt.price = 1;
       t.state().createManualItem(salt);
       auto* page = static_cast<AddItemPage*>(t.pushed(new AddItemPage));
       const QModelIndex row = page->model()->index(0);
       const QRect edit = page->delegate()->hitRect(row, ItemListDelegate::Part::edit);
       QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, edit.center());
       processEvents();
       return itemDialogFields(t.topDialog());
     },
     "Stock value"},
    {"purchase row",
     [](FigureCeilingTest& t) {
       Purchase entry;
       const Party ali = t.heldParty(QStringLiteral("Ali"));
       entry.partyId = ali.partyId;
       entry.partyName = ali.name;
       auto* page = static_cast<PurchaseFormPage*>(t.pushed(new PurchaseFormPage(entry)));
       PurchaseRowCard* card = nullptr;
       for (int row = 0; row < page->model()->rowCount() && !card; ++row) {
         card = qobject_cast<PurchaseRowCard*>(
             page->listView()->indexWidget(page->model()->index(row)));
       }
       if (!card) return RowFields{};
       return RowFields{card->qtyField(), card->rateField(), page->totalLabel(),
                        [card] { return card->totalTile()->text(); }};
     },
     "Purchase total"},
    {"sale row",
     [](FigureCeilingTest& t) {
       SaleFormPage* page = t.openForm(t.customer(QStringLiteral("Karim")));
       SaleCartCard* card = t.openCard(page);
       if (!card) return RowFields{};
       return RowFields{card->findChild<QLineEdit*>(QStringLiteral("qtyField")),
                        card->findChild<QLineEdit*>(QStringLiteral("rateField")),
                        card->findChild<QLabel*>(QStringLiteral("rowTotal")),
                        {}};
     },
     "Sale total"},
};

void retype(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

}  // namespace

// Each field stays below the ceiling on its own; their product must too. Quantity
// 999,999,999,999 × price 2 is kept as typed and refused, naming the total it would pass; × 1 is
// taken; typed the other way round, 10 × twelve nines is kept whole and refused. The shown
// totals stay whole figures, without noise.
TEST_F(FigureCeilingTest, ARowWhoseTotalWouldPassTheCeilingIsRefusedBesideTheField) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.name);
    const RowFields row = c.open(*this);
    ASSERT_NE(row.first, nullptr);
    ASSERT_NE(row.second, nullptr);
    const QString refusal =
        QString::fromLatin1(c.totalName) + QStringLiteral(" at most 1,000,000,000,000");

    retype(row.second, QString());
    retype(row.first, QStringLiteral("999999999999"));
    retype(row.second, QStringLiteral("2"));
    EXPECT_EQ(row.second->text(), QStringLiteral("2")) << "the 2 stays as typed";
    EXPECT_EQ(QToolTip::text(), refusal);
    EXPECT_EQ(figureRefusal(row.second), refusal);
    retype(row.second, QStringLiteral("1"));
    EXPECT_EQ(row.second->text(), QStringLiteral("1"));
    EXPECT_EQ(figureRefusal(row.second), std::nullopt);
    if (row.total) {
      EXPECT_TRUE(row.total->text().contains(QStringLiteral("999999999999.00")));
    }
    if (row.shownTotal) {
      EXPECT_EQ(row.shownTotal(), QStringLiteral("999999999999.00"));
    }

    retype(row.first, QString());
    retype(row.second, QStringLiteral("10"));
    retype(row.first, QStringLiteral("999999999999"));
    EXPECT_EQ(row.first->text(), QStringLiteral("999999999999")) << "never cut short";
    EXPECT_EQ(figureRefusal(row.first), refusal);
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// What a row adds to counts too: with items already worth 999,999,999,000, a new item of
// 10 × 100 brings "Total Value" to the ceiling exactly, 10 × 101 would pass it. The refusal
// names the stock value, not the row's own total, which stays far below the ceiling.
TEST_F(FigureCeilingTest, ARowIsRefusedWhenTheShownTotalItAddsToWouldPassTheCeiling) {
  Item held;
  held.name = QStringLiteral("Rice");
  held.quantity = 999999999;
  held.price = 1000;
  state().createManualItem(held);
  auto* page = static_cast<AddItemPage*>(pushed(new AddItemPage));
  auto* total = page->findChild<QLabel*>(QStringLiteral("totalValue"));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->text(), QStringLiteral("999999999000.00"));
  retype(page->quantityField(), QStringLiteral("10"));
  retype(page->priceField(), QStringLiteral("101"));
  EXPECT_EQ(page->priceField()->text(), QStringLiteral("101"));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Stock value at most 1,000,000,000,000"));
  QTest::keyClicks(page->nameField(), QStringLiteral("Salt"));
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(total->text(), QStringLiteral("999999999000.00")) << "nothing was stored";
  auto* priceError = page->findChild<QLabel*>(QStringLiteral("itemPriceError"));
  ASSERT_NE(priceError, nullptr);
  EXPECT_EQ(priceError->text(), QStringLiteral("Stock value at most 1,000,000,000,000"));
  retype(page->priceField(), QStringLiteral("100"));
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(total->text(), QStringLiteral("1000000000000.00"));
}

// A purchase row of 999,999 × 1,000,001 is within the ceiling on its own; beside a saved row of
// 6,850 it would carry the purchase's "Total Amount" past it, and the refusal says so.
TEST_F(FigureCeilingTest, APurchaseRowRefusedForThePurchaseTotalSaysSo) {
  Purchase entry;
  const Party ali = heldParty(QStringLiteral("Ali"));
  entry.partyId = ali.partyId;
  entry.partyName = ali.name;
  auto* page = static_cast<PurchaseFormPage*>(pushed(new PurchaseFormPage(entry)));
  const auto openRow = [page]() -> PurchaseRowCard* {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      if (auto* card = qobject_cast<PurchaseRowCard*>(
              page->listView()->indexWidget(page->model()->index(row)))) {
        return card;
      }
    }
    return nullptr;
  };
  PurchaseRowCard* card = openRow();
  ASSERT_NE(card, nullptr);
  QTest::keyClicks(card->productField(), QStringLiteral("Rice"));
  QTest::keyClick(card->productField(), Qt::Key_Escape);
  retype(card->qtyField(), QStringLiteral("1"));
  retype(card->rateField(), QStringLiteral("6850"));
  card->saveButton()->click();
  processEvents();
  ASSERT_EQ(page->totalLabel()->text(), QStringLiteral("6850.00"));

  page->addRowButton()->click();
  processEvents();
  card = openRow();
  ASSERT_NE(card, nullptr);
  retype(card->qtyField(), QStringLiteral("999999"));
  retype(card->rateField(), QStringLiteral("1000001"));
  EXPECT_EQ(card->rateField()->text(), QStringLiteral("1000001")) << "kept as typed";
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Purchase total at most 1,000,000,000,000"));
  card->saveButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Rate: Purchase total at most 1,000,000,000,000"));
  ASSERT_EQ(state().purchases().size(), 1);
  EXPECT_EQ(state().purchases().first().lines.size(), 1) << "the row was not saved";
}

namespace {

double stockValue(const QList<Item>& items) {
  double total = 0;
  for (const Item& item : items) {
    if (!item.deleted) total += item.quantity * item.price;
  }
  return total;
}

}  // namespace

// A suggestion picked beside a line of 999,999,999,000 fills only the stock whose total the
// ceiling leaves (10 of Rice's 90 at 100), never all of it; Save Sale stores 1,000,000,000,000.
TEST_F(FigureCeilingTest, APickedSuggestionFillsOnlyWhatTheCeilingLeaves) {
  stock(QStringLiteral("Gold"), 2, 1000, QStringLiteral("l1"), -2);
  stock(QStringLiteral("Rice"), 90, 50, QStringLiteral("l2"), -1);
  const Customer karim = customer(QStringLiteral("Karim"));
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    SaleFormPage* page = openForm(karim);
    SaleCartCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    type(fields(card, "itemField")[0], QStringLiteral("Gold"));
    QTest::keyClick(fields(card, "itemField")[0], Qt::Key_Escape);
    retype(fields(card, "qtyField")[0], QStringLiteral("1"));
    retype(fields(card, "rateField")[0], QStringLiteral("999999999000"));
    card->findChild<QToolButton*>(QStringLiteral("addProductButton"))->click();
    processEvents();
    card = openCard(page);
    auto* item = qobject_cast<MemoryTextField*>(fields(card, "itemField").value(1));
    ASSERT_NE(item, nullptr);
    type(item, QStringLiteral("Ric"));
    processEvents();
    ASSERT_NE(item->optionsList(), nullptr);
    QTest::keyClick(item, Qt::Key_Down);
    QTest::keyClick(item, Qt::Key_Return);
    processEvents();
    card = openCard(page);
    EXPECT_EQ(fields(card, "itemField")[1]->text(), QStringLiteral("Rice"));
    EXPECT_EQ(fields(card, "qtyField")[1]->text(), QStringLiteral("10"));
    EXPECT_EQ(fields(card, "rateField")[1]->text(), QStringLiteral("100.00"));

    const qsizetype before = state().sales().size();
    card->saveEditButton()->click();
    processEvents();
    ASSERT_EQ(state().sales().size(), before + 1) << snackText().toStdString();
    EXPECT_EQ(QString::number(state().sales().last().totalWithTax(), 'f', 2),
              QStringLiteral("1000000000000.00"));
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// The save holds the ceiling whatever filled the fields. Each write is refused in the words
// the fields use, and nothing of it is kept: a sale, a purchase and an expense past the
// ceiling, a new item and a purchase row's sale price carrying the stock value past it. A
// write that stays at the ceiling is taken.
TEST_F(FigureCeilingTest, EverySaveRefusesATotalPastTheCeilingWhateverFilledIt) {
  permissions.granted.insert(QStringLiteral("expenses.create"));
  publish(QStringList(permissions.granted.cbegin(), permissions.granted.cend()));
  stock(QStringLiteral("Gold"), 1, 499999999000, QStringLiteral("l1"));  // worth 999,999,998,000
  const Party ali = heldParty(QStringLiteral("Ali"));
  const auto saleOf = [](double quantity, double rate, double tax) {
    return Sale{.customerId = QStringLiteral("RETAIL"),
                .lines = {SaleLine{.itemName = QStringLiteral("Service"),
                                   .quantity = quantity,
                                   .rate = rate,
                                   .isSaved = true,
                                   .taxPercentage = tax,
                                   .nonInventory = true}}};
  };
  const auto purchaseOf = [&](double quantity, double price) {
    return Purchase{.partyName = ali.name,
                    .partyId = ali.partyId,
                    .lines = {PurchaseLine(PurchaseLineFields{.product = QStringLiteral("Tin"),
                                                              .quantity = quantity,
                                                              .price = price,
                                                              .isSaved = true})}};
  };
  const auto expenseOf = [](double first, double second) {
    return FactoryExpense{
        .lines = {
            ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = first, .isSaved = true},
            ExpenseLine{.name = QStringLiteral("Power"), .expenseValue = second, .isSaved = true}}};
  };
  const auto itemOf = [](double quantity, double price) {
    Item item;
    item.name = QStringLiteral("Salt");
    item.quantity = quantity;
    item.price = price;
    return item;
  };
  const struct {
    const char* name;
    std::function<void()> past;
    std::function<void()> atCeiling;
    QString refusal;
  } cases[] = {
      {"sale with tax", [&] { state().addSale(saleOf(1, 9.6e11, 5)); },
       [&] { state().addSale(saleOf(1, 1e12, 0)); }, "Sale total at most 1,000,000,000,000"},
      {"purchase", [&] { state().addPurchase(purchaseOf(2, 5e11 + 1)); },
       [&] { state().addPurchase(purchaseOf(2, 5e11)); },
       "Purchase total at most 1,000,000,000,000"},
      {"expense", [&] { state().addFactoryExpense(expenseOf(6e11, 4e11 + 1)); },
       [&] { state().addFactoryExpense(expenseOf(6e11, 4e11)); },
       "Expense total at most 1,000,000,000,000"},
      {"new item",
       [&] { state().createManualItem(itemOf(2, 1001)); },
       {},
       "Stock value at most 1,000,000,000,000"},
      {"purchase row's sale price",
       [&] {
         state().addOrUpdateItemFromPurchase(QStringLiteral("Bag"), clock.current,
                                             QStringLiteral("l9"), QStringLiteral("Silver"), 60000,
                                             QStringLiteral("pur-9"), 2, 600000000.0);
       },
       [&] {
         state().addOrUpdateItemFromPurchase(QStringLiteral("Bag"), clock.current,
                                             QStringLiteral("l9"), QStringLiteral("Silver"), 60000,
                                             QStringLiteral("pur-9"), 2, 1000.0);
       },
       "Stock value at most 1,000,000,000,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype sales = state().sales().size();
    const qsizetype purchases = state().purchases().size();
    const qsizetype expenses = state().factoryExpenses().size();
    const double worth = stockValue(state().items());
    try {
      c.past();
      ADD_FAILURE() << "taken";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), c.refusal);
    }
    EXPECT_EQ(state().sales().size(), sales);
    EXPECT_EQ(state().purchases().size(), purchases);
    EXPECT_EQ(state().factoryExpenses().size(), expenses);
    EXPECT_EQ(QString::number(stockValue(state().items()), 'f', 2), QString::number(worth, 'f', 2));
    if (c.atCeiling) {
      EXPECT_NO_THROW(c.atCeiling());
    }
  }
}

// On the purchase screen, a row whose sale price would carry the stock value past the ceiling
// is refused when it is saved, saying so, and its stock stays out; at either width.
TEST_F(FigureCeilingTest, APurchaseRowsSalePriceCannotCarryTheStockValuePastTheCeiling) {
  stock(QStringLiteral("Gold"), 1, 499999999000, QStringLiteral("l1"));  // worth 999,999,998,000
  const Party ali = heldParty(QStringLiteral("Ali"));
  state().setPurchaseAddToInventory(true);
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    Purchase entry;
    entry.partyId = ali.partyId;
    entry.partyName = ali.name;
    auto* page = static_cast<PurchaseFormPage*>(pushed(new PurchaseFormPage(entry)));
    PurchaseRowCard* card = nullptr;
    for (int row = 0; row < page->model()->rowCount() && !card; ++row) {
      card =
          qobject_cast<PurchaseRowCard*>(page->listView()->indexWidget(page->model()->index(row)));
    }
    ASSERT_NE(card, nullptr);
    QTest::keyClicks(card->productField(), QStringLiteral("Silver"));
    QTest::keyClick(card->productField(), Qt::Key_Escape);
    retype(card->qtyField(), QStringLiteral("2"));
    retype(card->rateField(), QStringLiteral("60000"));
    retype(card->salePriceField(), QStringLiteral("600000000"));
    const double worth = stockValue(state().items());
    card->saveButton()->click();
    processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Stock value at most 1,000,000,000,000"));
    EXPECT_EQ(QString::number(stockValue(state().items()), 'f', 2), QString::number(worth, 'f', 2));
    for (const Item& item : state().items()) {
      EXPECT_NE(item.name, QStringLiteral("Silver")) << "no stock came in";
    }
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

namespace {

// The stored item of that name.
Item itemNamed(const QList<Item>& items, const QString& name) {
  for (const Item& item : items) {
    if (!item.deleted && item.name == name) return item;
  }
  return {};
}

}  // namespace

// A figure past a bound is never cut to another figure: typed into an item's price or quantity
// or a sale row's Qty, it stays in the field whole, is refused beside it naming the total it
// would pass, and Save stores nothing, at either width; what was stored stays.
TEST_F(FigureCeilingTest, AFigureTypedPastTheCeilingStaysWholeAndSaveStoresNothing) {
  Item gold;
  gold.name = QStringLiteral("Gold");
  gold.quantity = 1000;
  gold.price = 1000;
  state().createManualItem(gold);
  Item silver;
  silver.name = QStringLiteral("Silver");
  silver.quantity = 1;
  silver.price = 10000000000;
  state().createManualItem(silver);
  const Customer karim = customer(QStringLiteral("Karim"));
  // Opens the item's edit dialog from the items page; gives the dialog.
  const auto editItem = [this](const QString& name) -> QWidget* {
    auto* page = static_cast<AddItemPage*>(pushed(new AddItemPage));
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(Qt::DisplayRole).toString() != name) continue;
      const QRect edit = page->delegate()->hitRect(index, ItemListDelegate::Part::edit);
      QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, edit.center());
      processEvents();
    }
    return topDialog();
  };
  const auto pressSave = [this] {
    QWidget* dialog = topDialog();
    for (QPushButton* button :
         dialog ? dialog->findChildren<QPushButton*>() : QList<QPushButton*>{}) {
      if (button->text() == QStringLiteral("Save")) button->click();
    }
    processEvents();
  };
  const struct {
    const char* name;
    const char* typed;
    // Opens the screen; gives the field to type into.
    std::function<QLineEdit*()> open;
    std::function<void()> save;
    // What is stored, read as a person would compare it.
    std::function<QString()> stored;
    const char* refusal;
  } cases[] = {
      {"item price", "2000000000",
       [&] {
         QWidget* dialog = editItem(QStringLiteral("Gold"));
         return dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("editItemPrice")) : nullptr;
       },
       pressSave,
       [&] {
         return QString::number(itemNamed(state().items(), QStringLiteral("Gold")).price, 'f', 2);
       },
       "Stock value at most 1,000,000,000,000"},
      {"item quantity", "500",
       [&] {
         QWidget* dialog = editItem(QStringLiteral("Silver"));
         return dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("editItemQuantity"))
                       : nullptr;
       },
       pressSave,
       [&] {
         return QString::number(itemNamed(state().items(), QStringLiteral("Silver")).quantity);
       },
       "Stock value at most 1,000,000,000,000"},
      {"sale Qty", "500",
       [&]() -> QLineEdit* {
         SaleFormPage* page = openForm(karim);
         SaleCartCard* card = openCard(page);
         if (!card) return nullptr;
         type(fields(card, "itemField")[0], QStringLiteral("Service"));
         QTest::keyClick(fields(card, "itemField")[0], Qt::Key_Escape);
         retype(fields(card, "rateField")[0], QStringLiteral("10000000000"));
         return fields(openCard(page), "qtyField")[0];
       },
       [&] {
         auto* page = qobject_cast<SaleFormPage*>(navigator_->top()->content());
         SaleCartCard* card = page ? openCard(page) : nullptr;
         if (card) card->saveEditButton()->click();
         processEvents();
       },
       [&] { return QString::number(state().sales().size()); },
       "Sale total at most 1,000,000,000,000"},
  };
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << width);
      const QString before = c.stored();
      QLineEdit* field = c.open();
      ASSERT_NE(field, nullptr);
      retype(field, QString::fromLatin1(c.typed));
      EXPECT_EQ(field->text(), QString::fromLatin1(c.typed)) << "the last key was not dropped";
      EXPECT_EQ(figureRefusal(field), QString::fromLatin1(c.refusal));
      c.save();
      EXPECT_EQ(c.stored(), before) << "Save stored nothing";
      while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
      processEvents();
    }
  }
}

// Both factors of an item's worth refuse a figure that carries the stock value past the ceiling:
// as the price is typed, the quantity beside it shows the reason on its red line too, on the new
// item form and in the edit dialog, and both lines go once the price comes back within it.
TEST_F(FigureCeilingTest, AnItemsQuantityShowsItsRefusalAsThePriceBesideItIsTyped) {
  Item gold;
  gold.name = QStringLiteral("Gold");
  gold.quantity = 1000;
  gold.price = 1000;
  state().createManualItem(gold);
  const QString refusal = QStringLiteral("Stock value at most 1,000,000,000,000");
  const struct {
    const char* form;
    // Opens the form; gives its quantity and price fields.
    std::function<std::pair<QLineEdit*, QLineEdit*>()> open;
    const char* quantityLine;
    const char* priceLine;
  } forms[] = {
      {"the new item form",
       [&] {
         auto* page = static_cast<AddItemPage*>(pushed(new AddItemPage));
         retype(page->quantityField(), QStringLiteral("1000"));
         return std::pair(page->quantityField(), page->priceField());
       },
       "itemQuantityError", "itemPriceError"},
      {"the edit dialog",
       [&]() -> std::pair<QLineEdit*, QLineEdit*> {
         auto* page = static_cast<AddItemPage*>(pushed(new AddItemPage));
         const QModelIndex index = page->model()->index(0);
         const QRect edit = page->delegate()->hitRect(index, ItemListDelegate::Part::edit);
         QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, edit.center());
         processEvents();
         QWidget* dialog = topDialog();
         if (!dialog) return {};
         return {dialog->findChild<QLineEdit*>(QStringLiteral("editItemQuantity")),
                 dialog->findChild<QLineEdit*>(QStringLiteral("editItemPrice"))};
       },
       "editItemQuantityError", "editItemPriceError"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    const auto [quantity, price] = f.open();
    ASSERT_NE(quantity, nullptr);
    ASSERT_NE(price, nullptr);
    QWidget* form = quantity->window();
    auto* quantityLine = form->findChild<QLabel*>(QString::fromLatin1(f.quantityLine));
    auto* priceLine = form->findChild<QLabel*>(QString::fromLatin1(f.priceLine));
    ASSERT_NE(quantityLine, nullptr);
    ASSERT_NE(priceLine, nullptr);

    retype(price, QStringLiteral("2000000000"));
    EXPECT_TRUE(priceLine->isVisibleTo(form));
    EXPECT_EQ(priceLine->text(), refusal);
    EXPECT_TRUE(quantityLine->isVisibleTo(form)) << "the quantity's line, before any Save";
    EXPECT_EQ(quantityLine->text(), refusal);

    retype(price, QStringLiteral("1000"));
    EXPECT_FALSE(priceLine->isVisibleTo(form));
    EXPECT_FALSE(quantityLine->isVisibleTo(form));
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// A delete is a change like any other: deleting a sale that gives its units back refuses to
// carry the stock value past the ceiling, naming it, and leaves the sale and the stock as they
// were. With the stock value past the ceiling already (kept from before it held), a change that
// lowers it is typed and taken, the same price retyped too; one that raises it is refused.
TEST_F(FigureCeilingTest, ASaleDeleteCannotPassTheCeilingAndALoweringEditIsTaken) {
  // 1000 Gold bought at 499,500,000 and priced at twice that: worth 999,000,000,000.
  stock(QStringLiteral("Gold"), 1000, 499500000, QStringLiteral("l1"), -1);
  state().addSale(Sale{.customerId = QStringLiteral("RETAIL"),
                       .lines = {SaleLine{.itemName = QStringLiteral("Gold"),
                                          .quantity = 910,
                                          .rate = 999000000,
                                          .isSaved = true}}});
  const QString saleId = state().sales().last().saleId;
  Item added;
  added.name = QStringLiteral("Platinum");
  added.quantity = 1000;
  added.price = 900000000;
  state().createManualItem(added);
  const double worth = stockValue(state().items());
  try {
    state().deleteSale(saleId);
    ADD_FAILURE() << "the delete was taken";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Stock value at most 1,000,000,000,000"));
  }
  EXPECT_EQ(QString::number(stockValue(state().items()), 'f', 2), QString::number(worth, 'f', 2));
  for (const Sale& sale : state().sales()) {
    if (sale.saleId == saleId) {
      EXPECT_FALSE(sale.deleted);
    }
  }

  // Platinum's price as kept from before the ceiling held: the stock value is past it.
  Item platinum = itemNamed(state().items(), QStringLiteral("Platinum"));
  platinum.price = 1000000000;
  store().upsertItem(platinum);
  state().refreshLocalState();
  ASSERT_GT(stockValue(state().items()), 1e12);
  const struct {
    const char* typed;
    const char* stored;
    std::optional<QString> refusal;
  } edits[] = {
      {"1000000000", "1000000000.00", std::nullopt},
      {"800000", "800000.00", std::nullopt},
      {"1000000001", "800000.00", QStringLiteral("Stock value at most 1,000,000,000,000")},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.typed);
    auto* page = static_cast<AddItemPage*>(pushed(new AddItemPage));
    QWidget* dialog = nullptr;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(Qt::DisplayRole).toString() != QStringLiteral("Platinum")) continue;
      QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                        page->delegate()->hitRect(index, ItemListDelegate::Part::edit).center());
      processEvents();
      dialog = topDialog();
    }
    ASSERT_NE(dialog, nullptr);
    auto* price = dialog->findChild<QLineEdit*>(QStringLiteral("editItemPrice"));
    retype(price, QString::fromLatin1(e.typed));
    EXPECT_EQ(price->text(), QString::fromLatin1(e.typed));
    EXPECT_EQ(figureRefusal(price), e.refusal);
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Save")) button->click();
    }
    processEvents();
    EXPECT_EQ(QString::number(itemNamed(state().items(), QStringLiteral("Platinum")).price, 'f', 2),
              QString::fromLatin1(e.stored));
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}
