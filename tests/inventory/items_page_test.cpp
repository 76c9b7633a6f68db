// The items screen as a person uses it: the list and its empty states, the "New Item" form,
// the edit and delete dialogs, the review actions and the keyboard.
#include "inventory/inventory_screens_fixture.h"

#include <QFontMetrics>
#include <QToolTip>

#include "support/painted_row.h"

namespace {

using Part = ItemListDelegate::Part;

// Items get in by two roads here: typed into the form, which meets the key filters and the Add
// button, or handed straight to the state, which skips the page. Tests of the form need the first;
// tests of the list and the dialogs use the second for their rows.
class ItemsPageTest : public InventoryScreensTest {
 protected:
  // The category is left as it stands. Nothing is asserted here about the outcome, so the same
  // helper serves refused and accepted input.
  void addThroughForm(AddItemPage* page, const QString& name, const QString& quantity,
                      const QString& price) {
    // A braced list in a range-for needs one element type, so the cast turns the first pointer
    // into a plain QLineEdit*.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(page->nameField()), page->quantityField(), page->priceField()}) {
      // After a save the number fields read "0"; without the clear, the typed digits would join
      // that text.
      field->clear();
    }
    QTest::keyClicks(page->nameField(), name);
    QTest::keyClicks(page->quantityField(), quantity);
    QTest::keyClicks(page->priceField(), price);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    processEvents();
  }
  // Gives back a copy, which stays valid after the item is deleted. The name must be one the state
  // accepts: heldItem() is null for a name that is not held, and the result is dereferenced at
  // once.
  Item manual(const QString& name, double quantity, double price, const QString& category = {}) {
    Item item;
    item.name = name;
    item.quantity = quantity;
    item.price = price;
    item.category = category.isEmpty() ? QStringLiteral("General") : category;
    state().createManualItem(item);
    return *heldItem(name);
  }
};

TEST_F(ItemsPageTest, EmptyStatesAndSearch) {
  AddItemPage* page = openItems();
  EXPECT_TRUE(page->emptyLabel()->isVisible());
  EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("No items added yet."));
  EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("0.00"));
  manual(QStringLiteral("Basmati Rice"), 2.5, 100, QStringLiteral("Bag"));
  // "rice" stands in this category and not in the name, so the search below finds the row by its
  // category alone.
  manual(QStringLiteral("Sugar"), 0, 50, QStringLiteral("rice goods"));
  manual(QStringLiteral("Salt"), 1, 10);
  processEvents();
  EXPECT_EQ(shownNames(page), (QStringList{"Basmati Rice", "Sugar", "Salt"}));
  // Stock value is the sum of quantity times price: 2.5 x 100 + 0 x 50 + 1 x 10 = 260.
  EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("260.00"));
  EXPECT_EQ(rowNamed(page, "Basmati Rice").data(ItemListModel::StockTextRole).toString(),
            QStringLiteral("2.50"));
  // Zero stock is put in words, where other quantities get two decimals.
  EXPECT_EQ(rowNamed(page, "Sugar").data(ItemListModel::StockTextRole).toString(),
            QStringLiteral("No Stock"));
  EXPECT_TRUE(rowNamed(page, "Sugar").data(ItemListModel::NoStockRole).toBool());
  // The outer spaces and the capitals must not matter: "  RICE " finds "Basmati Rice" by name and
  // "Sugar" by its category "rice goods".
  type(page->searchField(), QStringLiteral("  RICE "));
  EXPECT_EQ(shownNames(page), (QStringList{"Basmati Rice", "Sugar"}));
  type(page->searchField(), QStringLiteral("flour"));
  EXPECT_TRUE(page->emptyLabel()->isVisible());
  // One label serves two states: "No items added yet." for an empty list, and this text when items
  // exist but the search matches none.
  EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("No items found."));
  page->searchField()->clear();
  EXPECT_EQ(shownNames(page).size(), 3);
}

TEST_F(ItemsPageTest, AddingKeepsTheCategoryAndRefusalsKeepTheForm) {
  AddItemPage* page = openItems();
  page->categoryField()->setCurrentText(QStringLiteral("KG"));
  // QComboBox emits activated() for a choice made by the user, not for setCurrentText(), so the
  // signal is sent by hand to stand for that choice.
  Q_EMIT page->categoryField()->activated(page->categoryField()->findText("KG"));
  addThroughForm(page, QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("100"));
  EXPECT_EQ(snackText(), QStringLiteral("Item saved"));
  ASSERT_NE(heldItem("Rice"), nullptr);
  EXPECT_EQ(heldItem("Rice")->category, QStringLiteral("KG"));
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 10);
  // A save empties the name and puts the numbers back to "0" but leaves the category, so a run of
  // items in one category needs it chosen once.
  EXPECT_EQ(page->nameField()->text(), QString());
  EXPECT_EQ(page->quantityField()->text(), QStringLiteral("0"));
  EXPECT_EQ(page->priceField()->text(), QStringLiteral("0"));
  EXPECT_EQ(page->categoryField()->currentText(), QStringLiteral("KG"));
  EXPECT_EQ(shownNames(page), QStringList{"Rice"});
  EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("1000.00"));

  // A null message means that the wording is not checked, just that nothing was saved and the form
  // kept its text.
  struct Case {
    const char* name;
    const char* quantity;
    const char* price;
    const char* message;
  };
  // "rice" clashes with the held "Rice" because case is ignored, and the message quotes the held
  // spelling. "1e400" is beyond the largest double, about 1.8e308, so it fails as not finite.
  // "Flour" can come back in several rows because no row stores it.
  const Case refusals[] = {
      {"rice", "1", "1", "Item \"Rice\" already exists"},
      {"Flour", "-3", "1", "Quantity must be greater than or equal to 0"},
      {"Flour", "NaN", "1", "Quantity must be a finite number"},
      {"Flour", "1", "1e400", "Price must be a finite number"},
      {"", "1", "1", nullptr},
      {"a/b", "1", "1", nullptr},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    // Given, not typed: the fields refuse a sign or a letter as it is typed
    // (QuantityAndPriceTakeDigitsAndOnePointOnly); the business state refuses such a value too.
    page->nameField()->clear();
    QTest::keyClicks(page->nameField(), QString::fromLatin1(c.name));
    page->quantityField()->setText(QString::fromLatin1(c.quantity));
    page->priceField()->setText(QString::fromLatin1(c.price));
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    processEvents();
    if (c.message) {
      EXPECT_EQ(snackText(), QString::fromLatin1(c.message));
    }
    // Rows without a message rest on this check, on the fields keeping their text and on the
    // unchanged list after the loop.
    EXPECT_NE(snackText(), QStringLiteral("Item saved"));
    EXPECT_EQ(page->nameField()->text(), QString::fromLatin1(c.name));
    EXPECT_EQ(page->quantityField()->text(), QString::fromLatin1(c.quantity));
    EXPECT_EQ(page->priceField()->text(), QString::fromLatin1(c.price));
  }
  EXPECT_EQ(shownNames(page), QStringList{"Rice"});
}

// A quantity or price that is not a number is refused beside its field with nothing saved; a
// blank one is 0.
TEST_F(ItemsPageTest, ANumberFieldThatIsNotANumberIsRefusedBesideIt) {
  AddItemPage* page = openItems();
  // A null refusal means that the label beside that field must be hidden.
  struct Case {
    const char* quantity;
    const char* price;
    const char* quantityRefusal;
    const char* priceRefusal;
  };
  // Letters, a second point and commas cannot be typed at all
  // (QuantityAndPriceTakeDigitsAndOnePointOnly); a lone point can.
  const Case refused[] = {
      {".", "5", "Quantity must be a number", nullptr},
      {"1", ".", nullptr, "Price must be a number"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.quantity) + " / " + c.price);
    addThroughForm(page, QStringLiteral("Flour"), QString::fromLatin1(c.quantity),
                   QString::fromLatin1(c.price));
    EXPECT_EQ(heldItem("Flour"), nullptr);
    EXPECT_NE(snackText(), QStringLiteral("Item saved"));
    // isVisibleTo(page) asks about the label's own state, whether or not the window is on screen.
    // Both labels are checked in both rows, so the second row also proves that the quantity error
    // left by the first has gone.
    EXPECT_EQ(page->quantityError()->isVisibleTo(page), c.quantityRefusal != nullptr);
    EXPECT_EQ(page->priceError()->isVisibleTo(page), c.priceRefusal != nullptr);
    if (c.quantityRefusal) {
      EXPECT_EQ(page->quantityError()->text(), QString::fromLatin1(c.quantityRefusal));
    }
    if (c.priceRefusal) {
      EXPECT_EQ(page->priceError()->text(), QString::fromLatin1(c.priceRefusal));
    }
    EXPECT_EQ(page->priceField()->text(), QString::fromLatin1(c.price)) << "kept as typed";
  }

  // The name is still free because both refusals above stored nothing. An empty quantity and a
  // price of spaces count as blank, so both are saved as 0 and the old error labels go.
  addThroughForm(page, QStringLiteral("Flour"), QString(), QStringLiteral("  "));
  ASSERT_NE(heldItem("Flour"), nullptr);
  EXPECT_DOUBLE_EQ(heldItem("Flour")->quantity, 0);
  EXPECT_DOUBLE_EQ(heldItem("Flour")->price, 0);
  EXPECT_FALSE(page->quantityError()->isVisibleTo(page));
  EXPECT_FALSE(page->priceError()->isVisibleTo(page));
}

// Quantity and price, on the form and in the edit dialog, take digits and one point only: "1e3"
// reads 13; twenty nines stay whole, refused beside the field, and the form stores nothing.
TEST_F(ItemsPageTest, QuantityAndPriceTakeDigitsAndOnePointOnly) {
  AddItemPage* page = openItems();
  // Keys are judged one by one, and a refused key is dropped while the rest go in. "abc1e3" loses
  // a, b, c and e and leaves 13; "12,5" loses the comma, which is not taken for a decimal point,
  // and leaves 125.
  const std::pair<const char*, const char*> typedAndShown[] = {
      {"-250", "250"},
      {"abc1e3", "13"},
      {"1..2", "1.2"},
      {"12,5", "125"},
      {"99999999999999999999", "99999999999999999999"}};
  for (QLineEdit* field : {page->quantityField(), page->priceField()}) {
    // Each field on its own: quantity times price is a total with a ceiling of its own.
    page->quantityField()->clear();
    page->priceField()->clear();
    for (const auto& [typed, shown] : typedAndShown) {
      field->setFocus();
      field->clear();
      QTest::keyClicks(field, QString::fromLatin1(typed));
      EXPECT_EQ(field->text(), QString::fromLatin1(shown)) << typed;
    }
  }
  // This reads the tooltip left by the last row typed, the twenty nines, so that row has to stay
  // at the end of the table.
  EXPECT_EQ(QToolTip::text(), QStringLiteral("At most 1,000,000,000,000"));

  // The price keys of "0.5e1" leave 0.51, since the e is dropped and the 1 after it is kept. The
  // quantity, near 1e20, is what stops the save.
  addThroughForm(page, QStringLiteral("Rice"), QStringLiteral("99999999999999999999"),
                 QStringLiteral("0.5e1"));
  EXPECT_EQ(heldItem("Rice"), nullptr);
  EXPECT_EQ(page->quantityError()->text(), QStringLiteral("At most 1,000,000,000,000"));
  // One below the ceiling of 1,000,000,000,000, so the same form now saves.
  addThroughForm(page, QStringLiteral("Rice"), QStringLiteral("999999999999"),
                 QStringLiteral("0.5e1"));
  ASSERT_NE(heldItem("Rice"), nullptr);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 999999999999);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->price, 0.51);

  clickPart(page, rowNamed(page, "Rice"), Part::edit);
  QWidget* card = topDialog();
  ASSERT_NE(card, nullptr);
  for (const char* name : {"editItemQuantity", "editItemPrice"}) {
    auto* field = card->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(field, nullptr) << name;
    // Both fields are emptied on each round because the total has a ceiling too: with the held
    // quantity of 999999999999 left in place, a price of 13 would make a total near 1.3e13 and
    // could bring up a different message.
    for (const char* other : {"editItemQuantity", "editItemPrice"}) {
      card->findChild<QLineEdit*>(QString::fromLatin1(other))->clear();
    }
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("abc1e3"));
    EXPECT_EQ(field->text(), QStringLiteral("13")) << name;
    // The accepted 3 typed after the refused e does not take the tooltip down.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Digits and one decimal point only"));
  }
}

// A card's second line in a narrow row cuts only the category: " | Stock: " and the stock stay.
TEST(ItemSubtitle, OnlyTheCategoryGivesWay) {
  // No page is needed here, but the application object must exist, since the font and its metrics
  // come from it.
  const QFontMetrics metrics(QApplication::font());
  const QString stock = QStringLiteral("24.88");
  // At 600 pixels the whole text fits, so the category comes back uncut.
  const QString wide = itemSubtitlePrefix(metrics, QStringLiteral("Zork Sack"), stock, 600);
  EXPECT_EQ(wide, QStringLiteral("Zork Sack | Stock: "));
  const QString longCategory = QStringLiteral("Zork Sacks of Fifty Kilograms Each");
  for (const int width : {160, 200, 260}) {
    const QString narrow = itemSubtitlePrefix(metrics, longCategory, stock, width);
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("… | Stock: "))) << narrow.toStdString();
    // The prefix is measured together with the stock because both share the line: the width handed
    // in has to hold the two, so a longer stock text leaves less room for the category.
    EXPECT_LE(metrics.horizontalAdvance(narrow + stock), width) << width;
  }
}

TEST_F(ItemsPageTest, WithoutUpdateRightTheFormIsReadOnly) {
  manual(QStringLiteral("Rice"), 1, 1);
  // The item is made before the rights are cut down. What is left, inventory.adjust, covers
  // deleting but not adding or editing, so the row keeps its remove button while the form is
  // locked.
  publish(kAllSales + QStringList{"inventory.adjust"});
  AddItemPage* page = openItems();
  EXPECT_FALSE(page->addButton()->isVisible());
  EXPECT_TRUE(page->nameField()->isReadOnly());
  EXPECT_TRUE(page->quantityField()->isReadOnly());
  EXPECT_TRUE(page->priceField()->isReadOnly());
  EXPECT_FALSE(page->categoryField()->isEnabled());
  EXPECT_EQ(page->delegate()->partsOf(rowNamed(page, "Rice")), QList<Part>{Part::remove});
  page->save();
  EXPECT_EQ(heldItem("Flour"), nullptr);
  // The rights come back while the page is open, and the page must follow without being opened
  // again.
  publish(kAllSales + kAllInventory);
  processEvents();
  EXPECT_TRUE(page->addButton()->isVisible());
  EXPECT_FALSE(page->nameField()->isReadOnly());
  EXPECT_EQ(page->delegate()->partsOf(rowNamed(page, "Rice")),
            (QList<Part>{Part::edit, Part::remove}));
}

TEST_F(ItemsPageTest, PurchaseMadeItemsOfferNoButtons) {
  stock(QStringLiteral("Wheat"), 20, 90, QStringLiteral("l1"));
  manual(QStringLiteral("Rice"), 1, 1);
  AddItemPage* page = openItems();
  EXPECT_TRUE(page->delegate()->partsOf(rowNamed(page, "Wheat")).isEmpty());
  EXPECT_FALSE(page->delegate()->partsOf(rowNamed(page, "Rice")).isEmpty());
  // The Delete key acts on the current row and must obey the same rule as the buttons, or the
  // keyboard would open a dialog that the row does not offer.
  page->list()->setFocus();
  page->list()->setCurrentIndex(rowNamed(page, "Wheat"));
  QTest::keyClick(page->list(), Qt::Key_Delete);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
}

TEST_F(ItemsPageTest, EditDialogSavesAndStaysOpenOnRefusal) {
  manual(QStringLiteral("Rice"), 5, 12.5, QStringLiteral("Bag"));
  AddItemPage* page = openItems();
  clickPart(page, rowNamed(page, "Rice"), Part::edit);
  QWidget* card = topDialog();
  ASSERT_NE(card, nullptr);
  auto* name = card->findChild<QLineEdit*>("editItemName");
  auto* category = card->findChild<QLineEdit*>("editItemCategory");
  auto* quantity = card->findChild<QLineEdit*>("editItemQuantity");
  auto* price = card->findChild<QLineEdit*>("editItemPrice");
  EXPECT_TRUE(name->isReadOnly());
  // The read-only name is drawn as such, not as the editable fields below it.
  const auto fill = [](QLineEdit* field) {
    const QImage image = field->grab().toImage();
    // Samples the background near the right edge at half height, clear of the border and of the
    // short texts used here.
    return image.pixelColor(image.width() - 8, image.height() / 2);
  };
  EXPECT_NE(fill(name), fill(category)) << "Item Name looks editable";
  EXPECT_EQ(fill(category), fill(quantity));
  // The dialog writes a whole number with one decimal, 5 as "5.0", while the list shows two, as
  // "8.00" at the end of this test.
  EXPECT_EQ(quantity->text(), QStringLiteral("5.0"));
  EXPECT_EQ(price->text(), QStringLiteral("12.5"));
  // A refused value keeps the dialog open with what was typed. (Typed, a minus sign or a letter
  // is refused as the key is pressed; the text here stands for a value the field was given.)
  quantity->setText(QStringLiteral("-1"));
  QTest::mouseClick(button(card, "Save"), Qt::LeftButton);
  processEvents();
  // The same card must still be on top, not a new one: the field pointers taken above are used
  // again below.
  ASSERT_EQ(topDialog(), card);
  EXPECT_EQ(card->findChild<QLabel*>("editItemError")->text(),
            QStringLiteral("Quantity must be greater than or equal to 0"));
  EXPECT_EQ(quantity->text(), QStringLiteral("-1"));
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 5);
  // A price that is not a number is refused beside it, and nothing changes.
  type(quantity, QStringLiteral("8"));
  price->setText(QStringLiteral("lots"));
  QTest::mouseClick(button(card, "Save"), Qt::LeftButton);
  processEvents();
  ASSERT_EQ(topDialog(), card);
  auto* priceError = card->findChild<QLabel*>("editItemPriceError");
  ASSERT_NE(priceError, nullptr);
  EXPECT_TRUE(priceError->isVisibleTo(card));
  EXPECT_EQ(priceError->text(), QStringLiteral("Price must be a number"));
  EXPECT_FALSE(card->findChild<QLabel*>("editItemQuantityError")->isVisibleTo(card));
  // The quantity of 8 was valid, but the refused price holds back the whole edit, so the item
  // still has 5.
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 5);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->price, 12.5);
  // An empty category saves "General"; a blank price keeps the held one.
  type(category, QString());
  category->clear();
  // Here a blank price means no change, unlike the "New Item" form, where a blank price is saved
  // as 0.
  price->clear();
  QTest::mouseClick(button(card, "Save"), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_EQ(heldItem("Rice")->category, QStringLiteral("General"));
  // This is the 8 typed before the refused price; it stayed in the field and is saved now that the
  // rest is accepted.
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 8);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->price, 12.5);
  EXPECT_EQ(rowNamed(page, "Rice").data(ItemListModel::StockTextRole).toString(),
            QStringLiteral("8.00"));
}

TEST_F(ItemsPageTest, SavingAnEditOfAnItemDeletedMeanwhileSaysItIsGone) {
  // Held by value, so the id can still be read once the item is gone from the state.
  const Item rice = manual(QStringLiteral("Rice"), 5, 10);
  AddItemPage* page = openItems();
  clickPart(page, rowNamed(page, "Rice"), Part::edit);
  QWidget* card = topDialog();
  ASSERT_NE(card, nullptr);
  // Deleted behind the open dialog, which still shows the old values and learns of it when "Save"
  // is pressed.
  state().deleteItem(rice.itemId);
  processEvents();
  QTest::mouseClick(button(card, "Save"), Qt::LeftButton);
  processEvents();
  // The refusal leaves the dialog up with its reason, and "Cancel" remains as the way out.
  ASSERT_EQ(topDialog(), card);
  EXPECT_EQ(card->findChild<QLabel*>("editItemError")->text(), QStringLiteral("Item not found"));
  QTest::mouseClick(button(card, "Cancel"), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_TRUE(shownNames(page).isEmpty());
}

TEST_F(ItemsPageTest, DeleteDialogNamesTheCascade) {
  const Item rice = manual(QStringLiteral("Rice"), 50, 10);
  manual(QStringLiteral("Sugar"), 50, 10);
  manual(QStringLiteral("Salt"), 50, 10);
  const Customer ali = customer(QStringLiteral("Ali"));
  // Stores a sale for Ali at the fixture's clock time. The lines are taken by value and moved on,
  // so a caller can pass a braced list.
  auto addSale = [&](const QString& id, QList<SaleLine> lines, qint64 receiptNo) {
    Sale sale = sales_fixtures::sale(id, std::move(lines), receiptNo, clock.current);
    sale.customerId = ali.customerId;
    sale.customerName = ali.name;
    state().addSale(sale);
  };
  // "rice " must count as "Rice": item names in sale lines are matched without regard to case or
  // outer spaces.
  addSale("s1", {sales_fixtures::line("Rice", 1, 20), sales_fixtures::line("rice ", 2, 20)}, 1);
  addSale("s2", {sales_fixtures::line("Rice", 1, 20), sales_fixtures::line("Sugar", 1, 20)}, 2);
  AddItemPage* page = openItems();

  struct Case {
    const char* item;
    const char* panel;  // none when no panel is shown
  };
  // Rice has two lines in s1 and one in s2, so 3 lines go; s1 is left empty and goes with them,
  // while s2 keeps its Sugar line. Sugar has one line in s2, which keeps its Rice line, so no sale
  // is listed. Salt was not sold.
  const Case cases[] = {
      {"Rice", "This will also delete:\n3 sale lines\n1 sale with its payments"},
      {"Sugar", "This will also delete:\n1 sale line"},
      {"Salt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    clickPart(page, rowNamed(page, c.item), Part::remove);
    QWidget* card = topDialog();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("deleteItemName")->text(),
              QStringLiteral("\"%1\"").arg(c.item));
    auto* panel = card->findChild<QLabel*>("deleteCascade");
    // fromLatin1(nullptr) gives a null QString, which equals QString(), so the Salt row passes
    // when there is no panel.
    EXPECT_EQ(panel ? panel->text() : QString(), QString::fromLatin1(c.panel));
    // Focus starts on "Cancel", so an Enter pressed out of habit does not delete.
    EXPECT_EQ(QApplication::focusWidget(), button(card, "Cancel"));
    QTest::mouseClick(button(card, "Cancel"), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(topDialog(), nullptr);
  }
  // Opening and cancelling the three dialogs must leave the items and sales as they were.
  EXPECT_EQ(shownNames(page).size(), 3);
  EXPECT_EQ(state().sales().size(), 2);

  clickPart(page, rowNamed(page, "Rice"), Part::remove);
  QTest::mouseClick(button(topDialog(), "Delete"), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(shownNames(page), (QStringList{"Sugar", "Salt"}));
  EXPECT_EQ(heldItem("Rice"), nullptr);
  for (const Sale& sale : state().sales()) {
    // s1 lost both its lines and must be marked deleted; s2 still has Sugar and must not be.
    EXPECT_EQ(sale.deleted, sale.saleId == QStringLiteral("s1")) << sale.saleId.toStdString();
  }
  (void)rice;
}

TEST_F(ItemsPageTest, ADeleteRefusalIsShownInRed) {
  manual(QStringLiteral("Rice"), 5, 10);
  AddItemPage* page = openItems();
  // Taken out of the granted set directly, not through publish(), so the row still offers its
  // button and the refusal comes once "Delete" is pressed.
  permissions.granted.remove(QStringLiteral("inventory.adjust"));
  clickPart(page, rowNamed(page, "Rice"), Part::remove);
  QTest::mouseClick(button(topDialog(), "Delete"), Qt::LeftButton);
  processEvents();
  EXPECT_FALSE(snackText().isEmpty());
  ASSERT_NE(SnackBarHelper::current(), nullptr);
  // A refused delete must leave the item both in the state and in the list.
  EXPECT_NE(heldItem("Rice"), nullptr);
  EXPECT_EQ(shownNames(page), QStringList{"Rice"});
}

TEST_F(ItemsPageTest, PendingItemsOfferOnlyTheReviewActions) {
  // Items a staff device made and then changed wait for the owner.
  signInStaff();
  manual(QStringLiteral("Rice"), 5, 10);
  manual(QStringLiteral("Salt"), 5, 10);
  manual(QStringLiteral("Sugar"), 5, 10);
  for (const char* name : {"Rice", "Sugar"}) {
    // Edited as a copy, so the held item changes through updateManualItem() and the state gets to
    // mark it for review.
    Item edited = *heldItem(name);
    edited.quantity = 7;
    state().updateManualItem(edited);
  }
  state().deleteItem(heldItem("Salt")->itemId);
  // reviewStatus is 2 for a waiting edit, 1 for a waiting delete and 0 once settled. A staff
  // delete therefore leaves Salt held, with status 1, until the owner decides.
  EXPECT_EQ(heldItem("Rice")->reviewStatus, 2);
  EXPECT_EQ(heldItem("Salt")->reviewStatus, 1);
  {
    // The inner block keeps this pointer from being used after its route is popped.
    AddItemPage* staffPage = openItems();
    EXPECT_TRUE(staffPage->delegate()->partsOf(rowNamed(staffPage, "Rice")).isEmpty());
    // The staff's chip says the row waits, beside the price and never over it.
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(width);
      window_->resize(width, 800);
      processEvents();
      for (const char* name : {"Rice", "Salt"}) {
        const QModelIndex row = rowNamed(staffPage, name);
        const QRect chip = staffPage->delegate()->chipRect(row);
        const QRect price = staffPage->delegate()->priceRect(row);
        // This has to come first: an empty rectangle intersects nothing, so a missing chip would
        // pass the overlap check.
        ASSERT_TRUE(chip.isValid()) << name;
        EXPECT_FALSE(chip.intersects(price)) << name;
        EXPECT_TRUE(staffPage->delegate()->hitRect(row, Part::row).contains(price)) << name;
      }
    }
    // The staff's page is closed before the owner signs in, so the checks below run on a page
    // opened for the owner.
    navigator_->popRouteOf(staffPage);
    processEvents();
  }
  signInOwner();
  AddItemPage* page = openItems();
  EXPECT_EQ(page->delegate()->partsOf(rowNamed(page, "Rice")),
            (QList<Part>{Part::confirm, Part::restore, Part::revert}));
  // A waiting delete changed no values, so it has no revert, just confirm and restore.
  EXPECT_EQ(page->delegate()->partsOf(rowNamed(page, "Salt")),
            (QList<Part>{Part::confirm, Part::restore}));
  EXPECT_EQ(ItemListDelegate::tipOf(Part::confirm, 1), QStringLiteral("Confirm deletion"));
  saveScreenshot(QStringLiteral("items_review"));

  clickPart(page, rowNamed(page, "Rice"), Part::confirm);  // the edit stays
  EXPECT_EQ(heldItem("Rice")->reviewStatus, 0);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 7);
  // Without the pre-edit values (they arrive with the next sync) the revert is refused, and
  // the refusal is shown; nothing changes.
  clickPart(page, rowNamed(page, "Sugar"), Part::revert);
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Cannot revert this item yet")));
  // The refused revert leaves the row waiting, so it can still be settled by another action, as
  // the restore below does.
  EXPECT_EQ(heldItem("Sugar")->reviewStatus, 2);
  EXPECT_DOUBLE_EQ(heldItem("Sugar")->quantity, 7);
  clickPart(page, rowNamed(page, "Sugar"), Part::restore);
  EXPECT_EQ(heldItem("Sugar")->reviewStatus, 0);
  // Confirm accepts whatever is waiting: for the edited Rice it kept the quantity of 7, for the
  // deleted Salt it removes the item.
  clickPart(page, rowNamed(page, "Salt"), Part::confirm);  // the delete goes through
  EXPECT_EQ(heldItem("Salt"), nullptr);
  EXPECT_EQ(shownNames(page), (QStringList{"Rice", "Sugar"}));
  // Once settled, the row gets its ordinary buttons back.
  EXPECT_EQ(page->delegate()->partsOf(rowNamed(page, "Rice")),
            (QList<Part>{Part::edit, Part::remove}));
}

TEST_F(ItemsPageTest, KeyboardOnlyAddEditAndActionsMenu) {
  AddItemPage* page = openItems();
  page->nameField()->setFocus();
  QTest::keyClicks(page->nameField(), QStringLiteral("Rice"));
  // Enter walks the form from name to quantity to price and, on price, saves.
  QTest::keyClick(page->nameField(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), page->quantityField());
  // Selected first so that the typed digits replace the text already in the field.
  page->quantityField()->selectAll();
  QTest::keyClicks(page->quantityField(), QStringLiteral("10"));
  QTest::keyClick(page->quantityField(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), page->priceField());
  page->priceField()->selectAll();
  QTest::keyClicks(page->priceField(), QStringLiteral("100"));
  QTest::keyClick(page->priceField(), Qt::Key_Return);
  processEvents();
  ASSERT_NE(heldItem("Rice"), nullptr);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->price, 100);

  page->list()->setFocus();
  // With no current row yet, Down lands on the first one; Enter on it then opens the edit dialog.
  QTest::keyClick(page->list(), Qt::Key_Down);
  EXPECT_EQ(page->list()->currentIndex().data(ItemListModel::NameRole).toString(), "Rice");
  QTest::keyClick(page->list(), Qt::Key_Return);
  processEvents();
  QWidget* card = topDialog();
  ASSERT_NE(card, nullptr);
  // Tab from the category reaches quantity; Enter moves on to price, then saves.
  QWidget* focused = QApplication::focusWidget();
  // The focus starts on the category, as the name above it is read-only.
  EXPECT_EQ(focused, card->findChild<QLineEdit*>("editItemCategory"));
  QTest::keyClick(focused, Qt::Key_Tab);
  focused = QApplication::focusWidget();
  ASSERT_EQ(focused, card->findChild<QLineEdit*>("editItemQuantity"));
  static_cast<QLineEdit*>(focused)->selectAll();
  QTest::keyClicks(focused, QStringLiteral("12"));
  QTest::keyClick(focused, Qt::Key_Return);
  // Sent to whichever widget has the focus: the Enter before it should have moved on to the price,
  // where Enter saves and closes the dialog.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_DOUBLE_EQ(heldItem("Rice")->quantity, 12);

  // Delete opens the dialog with the focus on "Cancel"; Esc is Cancel.
  page->list()->setFocus();
  page->list()->setCurrentIndex(rowNamed(page, "Rice"));
  QTest::keyClick(page->list(), Qt::Key_Delete);
  processEvents();
  ASSERT_NE(topDialog(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_NE(heldItem("Rice"), nullptr);

  // The Menu key lists the card's actions.
  page->list()->setFocus();
  QTest::keyClick(page->list(), Qt::Key_Menu);
  processEvents();
  // The key press returns with the menu still open, so the menu must be shown without blocking; an
  // exec() would hold the test here.
  auto* menu = page->findChild<QMenu*>("itemActionsMenu");
  ASSERT_NE(menu, nullptr);
  QStringList actions;
  for (QAction* action : menu->actions()) actions << action->text();
  EXPECT_EQ(actions, (QStringList{"Edit item", "Delete item"}));
  menu->close();
}

// An Urdu name with a number is painted in the order it was typed: read right to left, "1kg"
// stands to the left of "چینی", not "1" before it and "kg" after it.
TEST_F(ItemsPageTest, AnUrduNameWithANumberIsPaintedInItsOwnOrder) {
  // Right-to-left letters followed by a left-to-right "1kg": the digit between them is what can
  // land on the wrong side.
  const QString sugar = QStringLiteral("چینی 1kg");
  manual(sugar, 8, 120);
  AddItemPage* page = openItems();
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    processEvents();
    const QModelIndex index = rowNamed(page, sugar);
    // Checked before painting, since a row that is not found has nothing to paint.
    ASSERT_TRUE(index.isValid());
    const auto painted = paintListRow(page->list(), page->delegate(), index);
    EXPECT_TRUE(urduNameKeepsItsOrder(*painted, QStringLiteral("چینی"), QStringLiteral("kg")));
  }
}

TEST_F(ItemsPageTest, Screenshots) {
  // The three rows give the pictures an item in stock, one without stock and a purchase-made one,
  // which has no buttons.
  manual(QStringLiteral("Basmati Rice"), 10, 100, QStringLiteral("Bag"));
  manual(QStringLiteral("Sugar"), 0, 50, QStringLiteral("KG"));
  stock(QStringLiteral("Wheat"), 20, 90, QStringLiteral("l1"));
  openItems();
  saveScreenshot(QStringLiteral("items_page_wide"));
  saveScreenshot(QStringLiteral("items_page_narrow"), {420, 800});
}

}  // namespace
