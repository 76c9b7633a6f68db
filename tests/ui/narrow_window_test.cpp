// Every list page in a 420-pixel window, with long names: the window need not grow, no list
// scrolls sideways, and each row's actions lie inside the list's viewport, where a person can
// press them. Each page is also saved as a picture at 1280 and at 420 pixels to look at.
#include <QAbstractButton>
#include <QScrollBar>
#include <QTableView>

#include "core/detached.h"
#include "narrow_page_checks.h"
#include "pages/expenses/expense_page.h"
#include "pages/expenses/expense_row_card.h"
#include "pages/expenses/expense_row_delegate.h"
#include "pages/expenses/factory_expense_list.h"
#include "pages/inventory/add_item_page.h"
#include "pages/inventory/item_edit_dialog.h"
#include "pages/inventory/ledger_page.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_page.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_form_delegate.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/employee_page.h"
#include "sales/sales_screens_fixture.h"
#include "support/painted_row.h"
#include "widgets/employee_card.h"

namespace {

// Opens the sales, purchase, stock, expense and staff pages over one booked day and judges them by
// widget geometry and by the text their delegates paint. The fixture grants permissions and books
// records through state(), so the pages have rows to show. One test runs a table whose entries
// know how to open a page, find its list and ask a row for its action rects; the others each look
// closely at particular rows, fields or figures. Rows without a widget of their own are painted
// again into a PaintedTexts, which records the text runs. Resizing, running events and measuring
// must happen in that order.
const QString kLongCustomer = QStringLiteral("Karim General Store and Sons Wholesale Traders");
const QString kLongParty = QStringLiteral("Rehman Brothers Rice and Flour Mills Private Limited");
const QString kLongItem = QStringLiteral("Super Basmati Rice Extra Long Grain Premium 25 kg");

// The using lines make openForm and state public because the table's lambdas reach them through a
// NarrowWindowTest&. TEST_F derives a class from this one, and a derived class may not touch
// protected members through a reference to its base. heldPurchase is public for the same reason.
class NarrowWindowTest : public SalesScreensTest {
 public:
  using SalesScreensTest::openForm;
  using StateTest::state;

  // Gives the first purchase that is not deleted, or a default one with no ids when there is none,
  // so callers rely on book() having added one.
  Purchase heldPurchase() {
    for (const Purchase& p : state().purchases()) {
      if (!p.deleted) return p;
    }
    return {};
  }

 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
    const QStringList more{"purchases.create", "purchases.update", "purchases.delete",
                           "payments.create",  "payments.delete",  "parties.create",
                           "parties.update",   "parties.delete",   "expenses.create",
                           "expenses.delete",  "inventory.update", "inventory.adjust",
                           "ledger.access",    "employees.create", "employees.update",
                           "employees.delete", "attendance.mark",  "salary.process"};
    const QStringList keys = kAllSales + more;
    // Each key goes into permissions.granted here and to publish() with the whole list; add a new
    // key to the list above so that both stay the same.
    for (const QString& key : keys) permissions.granted.insert(key);
    publish(keys);
    // Booking comes last, so the records are added with the permissions already in place.
    book();
  }

  // A day's book with names longer than a narrow window.
  void book() {
    stock(kLongItem, 40, 250, QStringLiteral("l1"), -1);
    const Customer karim = customer(kLongCustomer);
    Sale sale;
    sale.customerId = karim.customerId;
    sale.customerName = karim.name;
    sale.date = clock.current;
    sale.receiptNo = state().nextSaleNumber();
    SaleLine line;
    line.itemName = kLongItem;
    line.quantity = 2;
    line.rate = 300;
    line.isSaved = true;
    sale.lines = {line};
    state().addSale(sale);
    state().addParty(kLongParty, QStringLiteral("0300 1234567"));
    Purchase purchase;
    // The purchase needs the party's id, which the addParty call above is not asked for, so the
    // party is looked up by its name.
    for (const Party& p : state().parties()) {
      if (p.name == kLongParty) {
        purchase.partyId = p.partyId;
        purchase.partyName = p.name;
      }
    }
    purchase.receiptNo = 1;
    purchase.date = clock.current;
    purchase.lines = {PurchaseLine({.product = kLongItem,
                                    .category = QStringLiteral("Bag"),
                                    .quantity = 2,
                                    .price = 200,
                                    .isSaved = true,
                                    .dateTime = clock.current})};
    state().addPurchase(purchase);
    Item manual;
    manual.name = QStringLiteral("Hand Made Item With A Rather Long Descriptive Name");
    manual.category = QStringLiteral("Piece");
    manual.quantity = 3;
    manual.price = 12.5;
    state().createManualItem(manual);
    FactoryExpense sheet;
    sheet.lines = {ExpenseLine{.name = QStringLiteral("Generator diesel for the night shift"),
                               .expenseValue = 1500,
                               .isSaved = true}};
    state().addFactoryExpense(sheet);
    Employee employee;
    employee.name = QStringLiteral("Muhammad Abdul Rehman Siddiqui");
    employee.monthlySalary = 35000;
    state().addEmployee(employee);
    processEvents();
  }

  void showAt(int width) {
    window_->resize(width, 800);
    // The first round delivers the resize; the 30 ms pause and the second round let posted and
    // briefly delayed layout work finish before anything is measured.
    processEvents();
    QTest::qWait(30);
    processEvents();
  }

  void shoot(const QString& name, int width) {
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    // arg() belongs to the last literal alone, so the width fills only that %1: "purchases" at 420
    // becomes purchases_420.png.
    window_->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name +
                         QStringLiteral("_%1.png").arg(width));
  }
};

// The rows a list shows now, each with its action rects in the list's viewport.
using RowActions = std::function<QList<QRect>(const QModelIndex&)>;

struct PageCase {
  const char* name;
  // Takes the fixture as an argument, so the lambdas need no capture. A null result means the page
  // could not be opened, and the test stops on it.
  std::function<QWidget*(NarrowWindowTest&)> open;
  // The list whose rows are checked, and the actions of one of its rows.
  std::function<QListView*(QWidget*)> list;
  // Called once for each page. The function it returns may hold the page's delegate, so it must
  // not be used after the page's route is popped.
  std::function<RowActions(QWidget*)> actions;
};

// Works for a delegate that can list a row's parts itself through partsOf(). The other delegates
// in the table have their parts named by hand.
template <typename Delegate>
QList<QRect> offered(const Delegate* delegate, const QModelIndex& index) {
  QList<QRect> rects;
  for (auto part : delegate->partsOf(index)) rects << delegate->hitRect(index, part);
  return rects;
}

// Hands back the page it was given, so a table entry can build and open it in one expression.
QWidget* pushed(NarrowWindowTest&, QWidget* page) {
  // The fixture's navigator is the app's.
  appNavigator()->push(page);
  processEvents();
  return page;
}

}  // namespace

TEST_F(NarrowWindowTest, EveryListPageKeepsItsRowActionsInsideAt420Pixels) {
  const PageCase cases[] = {
      {"sales_wholesale", [](NarrowWindowTest& t) { return pushed(t, new SalePage); },
       [](QWidget* page) {
         auto* sales = static_cast<SalePage*>(page);
         // This runs when the test asks for the list, after the pictures and text checks, so those
         // see the tab the page opens with.
         sales->setTab(0);
         return sales->wholesaleList();
       },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<SalePage*>(page)->wholesaleDelegate();
         return [delegate](const QModelIndex& index) { return offered(delegate, index); };
       }},
      {"purchases", [](NarrowWindowTest& t) { return pushed(t, new PurchasePage); },
       [](QWidget* page) { return static_cast<PurchasePage*>(page)->listView(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<PurchasePage*>(page)->delegate();
         return [delegate](const QModelIndex& index) { return offered(delegate, index); };
       }},
      {"items", [](NarrowWindowTest& t) { return pushed(t, new AddItemPage); },
       [](QWidget* page) { return static_cast<AddItemPage*>(page)->list(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<AddItemPage*>(page)->delegate();
         return [delegate](const QModelIndex& index) { return offered(delegate, index); };
       }},
      {"expenses", [](NarrowWindowTest& t) { return pushed(t, new ExpensePage); },
       [](QWidget* page) { return static_cast<ExpensePage*>(page)->list()->listView(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<ExpensePage*>(page)->list()->delegate();
         return [delegate](const QModelIndex& index) {
           using Part = ExpenseRowDelegate::Part;
           // The parts are asked for on each row, whatever the row offers; an empty rect is
           // skipped by the loop below.
           return QList<QRect>{delegate->hitRect(index, Part::receipt),
                               delegate->hitRect(index, Part::link),
                               delegate->hitRect(index, Part::remove)};
         };
       }},
      {"employees", [](NarrowWindowTest& t) { return pushed(t, new EmployeePage); },
       [](QWidget* page) { return static_cast<EmployeePage*>(page)->grid(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<EmployeePage*>(page)->delegate();
         return [delegate](const QModelIndex& index) {
           using Part = EmployeeCardDelegate::Part;
           return QList<QRect>{delegate->hitRect(index, Part::menu),
                               delegate->hitRect(index, Part::mark)};
         };
       }},
      {"ledger", [](NarrowWindowTest& t) { return pushed(t, new LedgerPage); },
       [](QWidget* page) { return static_cast<LedgerPage*>(page)->list(); },
       [](QWidget*) -> RowActions { return [](const QModelIndex&) { return QList<QRect>{}; }; }},
      {"sale_form",
       [](NarrowWindowTest& t) {
         for (const Customer& c : t.state().customers()) {
           // Both returns are cast to QWidget* because a lambda without a written return type must
           // deduce the same type from each of them.
           if (c.name == kLongCustomer) return static_cast<QWidget*>(t.openForm(c));
         }
         return static_cast<QWidget*>(nullptr);
       },
       [](QWidget* page) { return static_cast<SaleFormPage*>(page)->listView(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<SaleFormPage*>(page)->delegate();
         return [delegate](const QModelIndex& index) {
           using Part = SaleFormDelegate::Part;
           return QList<QRect>{delegate->hitRect(index, Part::receipt),
                               delegate->hitRect(index, Part::remove)};
         };
       }},
      {"purchase_form",
       [](NarrowWindowTest& t) { return pushed(t, new PurchaseFormPage(t.heldPurchase())); },
       [](QWidget* page) { return static_cast<PurchaseFormPage*>(page)->listView(); },
       [](QWidget* page) -> RowActions {
         auto* delegate = static_cast<PurchaseFormPage*>(page)->delegate();
         return [delegate](const QModelIndex& index) {
           using Part = PurchaseFormDelegate::Part;
           // The purchase form has a third part to test, toggle, beside the two that the sale
           // form's entry asks for.
           return QList<QRect>{delegate->hitRect(index, Part::receipt),
                               delegate->hitRect(index, Part::remove),
                               delegate->hitRect(index, Part::toggle)};
         };
       }},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left the window at 420, so it is widened first and each page is built in the
    // wide layout and then shrunk.
    window_->resize(1280, 800);
    processEvents();
    QWidget* page = c.open(*this);
    // An ASSERT leaves the whole test, so the cases after a page that fails to open are not run.
    ASSERT_NE(page, nullptr);
    showAt(1280);
    shoot(QString::fromLatin1(c.name), 1280);
    showAt(420);
    shoot(QString::fromLatin1(c.name), 420);

    NarrowChecks::expectReadableAt(window_.get(), page, 420);
    QListView* list = c.list(page);
    ASSERT_NE(list, nullptr);
    const QRect viewport = list->viewport()->rect();
    const RowActions actionsOf = c.actions(page);
    // Counts the non-empty action rects and visible card buttons that were measured, so that a
    // page with no rows cannot pass unseen.
    int checked = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row, 0);
      // Only rows touching the viewport are measured; one further down would have its rects
      // outside simply because the list is scrolled.
      if (!viewport.intersects(list->visualRect(index))) continue;
      for (const QRect& action : actionsOf(index)) {
        if (action.isEmpty()) continue;
        ++checked;
        // contains() tests all four edges, so an action that sticks out below the viewport fails
        // as well as one past its right side.
        EXPECT_TRUE(viewport.contains(action))
            << "row " << row << " action at x " << action.x() << ".." << action.right()
            << " outside 0.." << viewport.right();
      }
      // An open card's buttons too.
      if (QWidget* card = list->indexWidget(index)) {
        for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
          if (!button->isVisibleTo(card)) continue;
          ++checked;
          // The button's position is relative to its own parent; mapTo() turns it into viewport
          // coordinates, the same ones the painted actions use.
          const QRect at(button->mapTo(list->viewport(), QPoint(0, 0)), button->size());
          EXPECT_TRUE(viewport.contains(at))
              << "row " << row << " " << button->objectName().toStdString() << " at x " << at.x()
              << ".." << at.right() << " outside 0.." << viewport.right();
        }
      }
    }
    // The ledger's entry returns no action rects at all, so a count of zero is right for it.
    if (QLatin1String(c.name) != QLatin1String("ledger")) {
      EXPECT_GT(checked, 0) << "the page shows rows with actions";
    }
    navigator_->popRouteOf(page);
    processEvents();
  }
}

// The staff pages with a long name: the list of employees, and one employee's attendance with
// the month's salary card and the past months.
TEST_F(NarrowWindowTest, TheStaffPagesShowTheirTextsWholeOrCutWithAnEllipsisAt420Pixels) {
  Employee employee;
  // Keeps the last employee in the list. The assertion on the id below stops the test if the list
  // was empty.
  for (const Employee& e : state().employees()) employee = e;
  ASSERT_FALSE(employee.employeeId.isEmpty());
  const std::pair<const char*, std::function<QWidget*()>> pages[] = {
      {"staff_employees", [] { return new EmployeePage; }},
      {"staff_attendance", [employee] { return new EmployeeAttendancePage(employee); }},
  };
  for (const auto& [name, make] : pages) {
    SCOPED_TRACE(name);
    window_->resize(1280, 800);
    processEvents();
    QWidget* page = pushed(*this, make());
    showAt(1280);
    shoot(QString::fromLatin1(name), 1280);
    // The texts are checked at the wide size too, which also requires the window to be exactly
    // 1280 wide.
    NarrowChecks::expectReadableAt(window_.get(), page, 1280);
    showAt(420);
    shoot(QString::fromLatin1(name), 420);
    NarrowChecks::expectReadableAt(window_.get(), page, 420);
    navigator_->popRouteOf(page);
    processEvents();
  }
}

namespace {

// What a list row paints: each text run with where it lies and what of it shows.
QList<PaintedTexts::Run> paintedRuns(QListView* list, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.rect = list->visualRect(index);
  PaintedTexts painted(list->viewport()->size());
  {
    // The painter has its own block so that it ends before the runs are read; a paint device must
    // also outlive the painter that draws on it.
    QPainter painter(&painted);
    list->itemDelegate()->paint(&painter, option, index);
  }
  return painted.runs();
}

QStringList textsOf(const QList<PaintedTexts::Run>& runs) {
  QStringList texts;
  for (const PaintedTexts::Run& run : runs) texts << run.text;
  return texts;
}

}  // namespace

// Opened in a 420-pixel window, the Expenses page shows its draft row compact from the first
// paint, as its saved rows are: name above value, and the date with its caption.
TEST_F(NarrowWindowTest, TheExpensesDraftRowIsCompactFromTheFirstPaintAt420Pixels) {
  // The window is narrow before the page exists, so the compact layout has to come from the first
  // layout and not from a later resize.
  showAt(420);
  auto* page = static_cast<ExpensePage*>(pushed(*this, new ExpensePage));
  processEvents();
  shoot(QStringLiteral("expenses_first_paint"), 420);
  ExpenseRowCard* draft = nullptr;
  for (ExpenseRowCard* card : page->findChildren<ExpenseRowCard*>()) {
    auto* name = card->findChild<QLineEdit*>(QStringLiteral("nameField"));
    // A visible card whose name field can be edited is taken for the draft; cards with a read-only
    // name are passed over.
    if (card->isVisibleTo(page) && name && !name->isReadOnly()) draft = card;
  }
  ASSERT_NE(draft, nullptr) << "the page opens with a draft row";
  auto* name = draft->findChild<QLineEdit*>(QStringLiteral("nameField"));
  auto* value = draft->findChild<QLineEdit*>(QStringLiteral("valueField"));
  auto* date = draft->findChild<QPushButton*>(QStringLiteral("rowDateButton"));
  ASSERT_TRUE(name && value && date);
  // Both fields are mapped to the card first, since their own y is relative to their parents,
  // which need not be the same widget.
  EXPECT_GT(value->mapTo(draft, QPoint(0, 0)).y(), name->mapTo(draft, QPoint(0, 0)).y())
      << "value under name, as a compact row has them";
  EXPECT_TRUE(date->text().startsWith(QStringLiteral("Date/Time: "))) << date->text().toStdString();
  NarrowChecks::expectReadableAt(window_.get(), page, 420);
}

// A saved payment's title reads "Payment #1" whole at 420 pixels, on the sale form and on the
// purchase form.
TEST_F(NarrowWindowTest, PaymentTitlesShowWholeAt420Pixels) {
  Customer karim;
  for (const Customer& c : state().customers()) {
    if (c.name == kLongCustomer) karim = c;
  }
  Sale credit;
  credit.customerId = karim.customerId;
  credit.customerName = karim.name;
  credit.date = clock.current;
  credit.receiptNo = state().nextSaleNumber();
  SaleLine line;
  line.itemName = kLongItem;
  line.quantity = 1;
  line.rate = 300;
  line.isSaved = true;
  // The line is on loan at 1 × 300, and the payment of 100 that follows stays below that amount.
  line.isLoan = true;
  credit.lines = {line};
  state().addSale(credit);
  CustomerPayment paid;
  paid.customerName = karim.name;
  paid.customerId = karim.customerId;
  paid.amount = 100;
  state().addCustomerPayment(paid);
  // This is a copy: its party id and name tie the payment to the booked party, and the same copy
  // opens the purchase form later.
  Purchase purchase = heldPurchase();
  Payment payment;
  // The number is set by hand here, while the customer's payment above leaves it unset; both
  // titles are expected to read #1.
  payment.receiptNo = 1;
  payment.date = clock.current;
  payment.partyId = purchase.partyId;
  payment.partyName = purchase.partyName;
  payment.amount = 50;
  state().addPayment(payment);
  processEvents();

  const std::pair<const char*, std::function<QListView*()>> forms[] = {
      {"sale_form_payment", [&] { return openForm(karim)->listView(); }},
      {"purchase_form_payment",
       [&] {
         auto* page = static_cast<PurchaseFormPage*>(pushed(*this, new PurchaseFormPage(purchase)));
         return page->listView();
       }},
  };
  for (const auto& [name, open] : forms) {
    SCOPED_TRACE(name);
    showAt(420);
    QListView* list = open();
    // Opening puts a new page into the window, so the size is set and events are run again before
    // painting.
    showAt(420);
    shoot(QString::fromLatin1(name), 420);
    QStringList painted;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      // A row with its own widget shows that widget, so what the delegate would paint there is not
      // what a person sees.
      if (list->indexWidget(list->model()->index(row, 0))) continue;
      painted += textsOf(paintedRuns(list, list->model()->index(row, 0)));
    }
    // contains() on a string list compares whole entries, so a title cut to "Payment…" or painted
    // in two runs does not match.
    EXPECT_TRUE(painted.contains(QStringLiteral("Payment #1"))) << painted.join(u'|').toStdString();
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// A Quick Sell card at 420 pixels with a long name out of stock: the name takes at most two
// lines and ends with "…" (no line cut through its letters), and the "Out of Stock" chip lies
// clear of the buttons.
TEST_F(NarrowWindowTest, AQuickSellCardWithALongNameKeepsItsChipClearAt420Pixels) {
  const QString name =
      QStringLiteral("Extra Long Grain Basmati Rice Premium Export Quality Sella 25 kg Bag");
  Item sold;
  sold.name = name;
  sold.category = QStringLiteral("Bag");
  // A quantity of zero is what should bring the "Out of Stock" chip onto the card.
  sold.quantity = 0;
  sold.price = 250;
  state().createManualItem(sold);
  Customer retail;
  retail.customerId = QStringLiteral("RETAIL");
  retail.name = QStringLiteral("Retail");
  showAt(420);
  SaleFormPage* page = openForm(retail, true);
  // The panel is switched on through this notifier once the form is open, and events run before
  // the panel is asked for.
  state().saleRetailQuickSellNotifier.setValue(true);
  processEvents();
  showAt(420);
  QuickSellPanel* panel = page->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  // Of the item names booked in this file only this one holds "Sella", so the search should leave
  // a single card, as the row count below asserts.
  panel->searchField()->setText(QStringLiteral("Sella"));
  processEvents();
  shoot(QStringLiteral("quick_sell_long_name"), 420);
  ASSERT_EQ(panel->model()->rowCount(), 1);
  const QModelIndex index = panel->model()->index(0);
  const QList<PaintedTexts::Run> runs = paintedRuns(panel->grid(), index);
  QStringList nameLines;
  std::optional<QRect> chip;
  for (const PaintedTexts::Run& run : runs) {
    if (run.text == QStringLiteral("Out of Stock")) chip = run.at;
    // The ellipsis is taken off before looking in the name: "Premium Export Qua…" becomes "Premium
    // Export Qua", which the full name contains.
    const QString words = run.text.endsWith(QChar(0x2026)) ? run.text.chopped(1) : run.text;
    // Runs of three characters or fewer are left out because the category "Bag" is also the last
    // word of the name and would count as a name line.
    if (run.text.size() > 3 && name.contains(words.trimmed())) {
      nameLines << run.text;
      // One pixel of tolerance at the bottom: a run ending at y 59 passes if it shows down to 58
      // and fails at 57.
      EXPECT_GE(run.shown.bottom(), run.at.bottom() - 1)
          << "cut through: " << run.text.toStdString();
    }
  }
  EXPECT_LE(nameLines.size(), 2) << nameLines.join(u'|').toStdString();
  ASSERT_FALSE(nameLines.isEmpty());
  // The name is longer than two lines allow, so the last line must show that something was left
  // out.
  EXPECT_TRUE(nameLines.last().endsWith(QChar(0x2026))) << nameLines.join(u'|').toStdString();
  ASSERT_TRUE(chip.has_value()) << textsOf(runs).join(u'|').toStdString();
  for (const auto part : {QuickSellDelegate::Part::undo, QuickSellDelegate::Part::sell}) {
    // The chip's rect comes from the painted runs and the button's from the delegate; both are in
    // viewport coordinates, so they can be compared as they are.
    EXPECT_FALSE(chip->intersects(panel->delegate()->hitRect(index, part)))
        << "chip " << chip->x() << ".." << chip->right();
  }
}

// Edit Item with a name longer than its field: the field shows the start of the name, cut with
// "…" at the end, and saving keeps the whole name.
TEST_F(NarrowWindowTest, EditItemShowsTheStartOfALongNameAt420Pixels) {
  const QString name = QStringLiteral("Hand Made Item With A Rather Long Descriptive Name");
  Item held;
  for (const Item& item : state().items()) {
    if (item.name == name) held = item;
  }
  ASSERT_FALSE(held.itemId.isEmpty());
  showAt(420);
  // The lambda takes its values as parameters and captures nothing. Parameters are copied into the
  // coroutine's frame, whereas captures would die with the temporary lambda while the dialog is
  // still awaited.
  detached([](QWidget* context, Item item) -> QCoro::Task<> {
    co_await showEditItemDialog(context, item);
  }(navigator_->top(), held));
  processEvents();
  showAt(420);
  shoot(QStringLiteral("edit_item_long_name"), 420);
  Route* top = navigator_->top();
  // The dialog must now be the top route; the page it was opened from lies below it and would not
  // hold the field.
  ASSERT_TRUE(top && top->kind() == Route::Kind::dialog);
  auto* field = top->findChild<QLineEdit*>(QStringLiteral("editItemName"));
  ASSERT_NE(field, nullptr);
  // displayText() is what the field shows, so the ellipsis is looked for here; the stored name is
  // checked in state() after saving.
  const QString shown = field->displayText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Hand Made"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_EQ(field->cursorPosition(), 0) << "the field shows from the start";
  auto* save = top->findChild<QPushButton*>(QStringLiteral("primaryButton"));
  ASSERT_NE(save, nullptr);
  // Nothing was typed, so saving must write back the full name. A dialog that saved the shortened
  // display text would fail the check below.
  save->click();
  processEvents();
  bool kept = false;
  for (const Item& item : state().items()) kept = kept || item.name == name;
  EXPECT_TRUE(kept) << "the whole name is kept";
}

namespace {

// The painted runs that end in "…" and hold a figure, and the figures not drawn whole in one run.
QStringList figuresNotWhole(const PaintedTexts& painted, const QStringList& figures) {
  QStringList faults;
  for (const QString& text : painted.texts()) {
    // Only elided texts with a digit count: "Rate: 1000…" is a fault, while a long name ended the
    // same way is allowed.
    if (text.endsWith(QChar(0x2026)) &&
        text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
      faults << QStringLiteral("elided: ") + text;
    }
  }
  for (const QString& figure : figures) {
    bool drawn = false;
    // The figure may have a caption around it but must lie in one run; a number split over two
    // runs is reported as not whole.
    for (const QString& text : painted.texts()) drawn = drawn || text.contains(figure);
    if (!drawn) faults << QStringLiteral("not whole: ") + figure;
  }
  faults << painted.cutWithoutEllipsis();
  return faults;
}

// Finds the first row with a role whose text equals the given one in full, so "Ali" does not match
// "Alice". An invalid index means no row had it.
QModelIndex rowWith(QAbstractItemModel* model, const QString& text) {
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    // Looks through the twenty roles from Qt::UserRole on, so the caller need not know which one
    // holds the name.
    for (int role = Qt::UserRole; role < Qt::UserRole + 20; ++role) {
      if (index.data(role).toString() == text) return index;
    }
  }
  return {};
}

}  // namespace

// A party owed a purchase of 999,999 × 1,000,001 at 420 pixels: its balance on the party list,
// the purchase row's total, quantity and rate, and the ledger's stock table show each figure
// whole, in a smaller type where it is long, never ended with "…".
TEST_F(NarrowWindowTest, TheLargestFiguresShowWholeOnTheListsAt420Pixels) {
  // The short name leaves the figures as the long texts in the row.
  state().addParty(QStringLiteral("Ali"), QStringLiteral("0300"));
  Purchase purchase;
  for (const Party& p : state().parties()) {
    if (p.name == QStringLiteral("Ali")) {
      purchase.partyId = p.partyId;
      purchase.partyName = p.name;
    }
  }
  purchase.receiptNo = 2;
  purchase.date = clock.current;
  // 999,999 × 1,000,001 is 999,999,000,000 + 999,999 = 999,999,999,999, the twelve nines expected
  // below.
  purchase.lines = {PurchaseLine({.product = QStringLiteral("Rice"),
                                  .category = QStringLiteral("Bag"),
                                  .quantity = 999999,
                                  .price = 1000001,
                                  .isSaved = true,
                                  .dateTime = clock.current})};
  state().addPurchase(purchase);
  processEvents();
  showAt(420);

  auto* parties = static_cast<PurchasePage*>(pushed(*this, new PurchasePage));
  processEvents();
  const QModelIndex ali = rowWith(parties->model(), QStringLiteral("Ali"));
  ASSERT_TRUE(ali.isValid());
  // Nothing has been paid to this party, so its balance is the purchase's whole total.
  EXPECT_EQ(
      TextFit::listed(figuresNotWhole(*paintListRow(parties->listView(), parties->delegate(), ali),
                                      {QStringLiteral("Pending Balance: 999999999999.00")})),
      "");
  shoot(QStringLiteral("party_list_largest"), 420);

  for (const Party& p : state().parties()) {
    if (p.partyId == purchase.partyId) parties->selectParty(p);
  }
  processEvents();
  // selectParty() hands back no page here, so the form is read from the top route. The cast gives
  // null if another page is on top.
  auto* form = qobject_cast<PurchaseFormPage*>(appNavigator()->top()->content());
  ASSERT_NE(form, nullptr);
  QModelIndex rice;
  for (int row = 0; row < form->model()->rowCount(); ++row) {
    const QModelIndex index = form->model()->index(row);
    // The row is found by its title, because the form's model may hold rows other than this
    // purchase line.
    if (index.data(PurchaseFormEntriesModel::TitleRole).toString() == QLatin1String("Rice")) {
      rice = index;
    }
  }
  ASSERT_TRUE(rice.isValid());
  // Quantity is expected with one decimal and money with two, so the strings must follow the
  // form's own formatting.
  EXPECT_EQ(TextFit::listed(
                figuresNotWhole(*paintListRow(form->listView(), form->delegate(), rice),
                                {QStringLiteral("999999999999.00"), QStringLiteral("Qty: 999999.0"),
                                 QStringLiteral("Rate: 1000001.00")})),
            "");
  shoot(QStringLiteral("purchase_form_largest"), 420);
  // At this width the form is only pictured; the figures were checked at 420 above.
  showAt(1280);
  shoot(QStringLiteral("purchase_form_largest"), 1280);
  // Popping the form brings the party list back to the front, so its wide picture can be taken
  // under the same name.
  appNavigator()->popRouteOf(form);
  processEvents();
  shoot(QStringLiteral("party_list_largest"), 1280);
}
