// Every dialog that asks for text opens with its first field focused: what a person types at
// once lands there, and one Tab goes on to the next field.
#include "access_control/presentation/widgets/create_retail_row_dialog.h"
#include "core/detached.h"
#include "pages/inventory/item_edit_dialog.h"
#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_page.h"
#include "pages/sales/add_customer_dialog.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/bank_picker.h"
#include "widgets/navigator.h"

namespace {

// Each test opens dialogs over the navigator's top route, sends real key events to whatever widget
// has the focus, and compares object names to see where the focus went. The dialogs are coroutines
// that are started and left running, so events are processed before anything is checked. SetUp
// grants the permissions and waits for the window to become active, which the focus checks depend
// on. The loops over dialogs remove every route above the first before the next case. Some members
// are made public because the case tables call them from outside the class.
class DialogFocusTest : public SalesScreensTest {
 public:
  using SalesScreensTest::customer;
  using StateTest::state;
  // Read anew at each call, so a dialog opens over whichever route is on top at that moment.
  QWidget* context() { return navigator_->top(); }
  template <typename Page>
  Page* pushed(Page* page) {
    navigator_->push(page);
    processEvents();
    return page;
  }

 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
    const QStringList keys =
        kAllSales + QStringList{"parties.create", "parties.update", "purchase.access",
                                "inventory.update", "employees.create"};
    for (const QString& key : keys) permissions.granted.insert(key);
    publish(keys);
    // Qt gives the keyboard focus only to a widget in the active window. Without this wait
    // focusWidget() could be null and the focus checks would fail whatever the dialogs do.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
};

// Waits for a task that has a result and drops the result, giving the plain Task<> that detached()
// is handed. The task is taken by value so that it lives in this coroutine's frame until it
// finishes.
template <typename T>
QCoro::Task<> awaited(QCoro::Task<T> task) {
  co_await std::move(task);
}

// `first` and `second` are object names of line edits: the one that must have the focus on
// opening, and the one a single Tab must reach.
struct DialogCase {
  const char* name;
  std::function<void(DialogFocusTest&)> open;
  const char* first;
  const char* second;
};

const DialogCase kDialogs[] = {
    {"Add Party", [](DialogFocusTest& t) { detached(showAddPartyDialog(t.context())); },
     "partyNameField", "partyPhoneField"},
    {"Add Customer", [](DialogFocusTest& t) { detached(showAddCustomerDialog(t.context())); },
     "customerNameField", "phoneField"},
    {"Out Pass Details",
     [](DialogFocusTest& t) { detached(awaited(askOutPassDetails(t.context()))); }, "driverField",
     "vehicleField"},
    {"Create Retail Row",
     [](DialogFocusTest& t) { detached(awaited(showCreateRetailRowDialog(t.context()))); },
     "retailRowName", "retailRowNumber"},
    {"Add Employee",
     [](DialogFocusTest& t) {
       // No employee is passed in, and the callback does nothing, since this case never saves.
       detached(awaited(AddEmployeeDialog::open(t.context(), std::nullopt,
                                                [](const QString&, const auto&, double) {})));
     },
     "employeeNameField", "employeePhoneField"},
    {"Edit Item",
     [](DialogFocusTest& t) {
       Item rice;
       rice.name = QStringLiteral("Rice");
       t.state().createManualItem(rice);
       // The dialog gets the item as the state holds it, not the local one it was created from.
       detached(awaited(showEditItemDialog(t.context(), t.state().items().first())));
     },
     "editItemCategory", "editItemQuantity"},
    {"Edit Customer",
     [](DialogFocusTest& t) {
       auto* page = t.pushed(new SalePage);
       page->editCustomer(t.customer(QStringLiteral("Karim")));
     },
     "editNameField", "editPhoneField"},
    {"Edit Party",
     [](DialogFocusTest& t) {
       t.state().addParty(QStringLiteral("Rehman"), QStringLiteral("0300"));
       auto* page = t.pushed(new PurchasePage);
       page->editParty(t.state().parties().first());
     },
     "editNameField", "editPhoneField"},
    {"Add Retail Row",
     [](DialogFocusTest& t) {
       // The setting is on before the page is built, and events run after the tab change, so the
       // click meets the button as that tab shows it.
       t.state().setSaleRetailMultiRow(true);
       auto* page = t.pushed(new SalePage);
       page->setTab(1);
       processEvents();
       page->floatingButton()->click();
     },
     "retailNameField", "retailNumberField"},
};

// Writes through pointers to the caller's variables once the list closes, so those must outlive
// the dialog. `closed` tells a list closed without a choice from one that is still open, as
// `chosen` is empty in both cases.
QCoro::Task<> pickBankInto(QWidget* context, std::optional<QString>* chosen, bool* closed) {
  *chosen = co_await pickBank(context, std::nullopt);
  *closed = true;
}

// Gives a readable word when nothing has the focus, so a failed comparison says so instead of
// following a null pointer.
QString focusedName() {
  QWidget* focused = QApplication::focusWidget();
  return focused ? focused->objectName() : QStringLiteral("(nothing)");
}

}  // namespace

TEST_F(DialogFocusTest, EveryDialogThatAsksForTextFocusesItsFirstField) {
  for (const DialogCase& c : kDialogs) {
    SCOPED_TRACE(c.name);
    c.open(*this);
    processEvents();
    Route* top = navigator_->top();
    ASSERT_TRUE(top && top->kind() == Route::Kind::dialog);
    auto* first = top->findChild<QLineEdit*>(QString::fromLatin1(c.first));
    ASSERT_NE(first, nullptr);
    (void)QTest::qWaitFor([&] { return first->hasFocus(); }, 1000);
    // The wait above may time out without failing. This comparison then reports which widget has
    // the focus instead.
    EXPECT_EQ(focusedName(), QString::fromLatin1(c.first));
    // An edit dialog may open with text already in the field. If it holds "Karim", typing must
    // give "KarimZed": text selected on opening would be replaced, and a cursor at the start would
    // put "Zed" in front.
    const QString before = first->text();
    // The keys go to the focused widget, not to `first`, as a person's typing would. Sent straight
    // to `first`, they would land there even with the focus elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Zed"));
    EXPECT_EQ(first->text(), before + QStringLiteral("Zed")) << "typing lands in the first field";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QString::fromLatin1(c.second)) << "one Tab goes to the next field";
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// Enter on a focused button presses it, as Space does, in dialogs as on pages.
TEST_F(DialogFocusTest, EnterPressesTheFocusedButton) {
  struct ButtonCase {
    const char* name;
    std::function<void(DialogFocusTest&)> open;
    const char* field;
    std::function<bool(DialogFocusTest&)> done;
  };
  // Each case counts a different list, so both can run in one test without the first save
  // upsetting the second. Asking for exactly one record also catches an Enter that saves twice.
  const ButtonCase cases[] = {
      {"Add Party", [](DialogFocusTest& t) { detached(showAddPartyDialog(t.context())); },
       "partyNameField", [](DialogFocusTest& t) { return t.state().parties().size() == 1; }},
      {"Add Customer", [](DialogFocusTest& t) { detached(showAddCustomerDialog(t.context())); },
       "customerNameField", [](DialogFocusTest& t) { return t.state().customers().size() == 1; }},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(*this);
    processEvents();
    Route* top = navigator_->top();
    ASSERT_TRUE(top && top->kind() == Route::Kind::dialog);
    top->findChild<QLineEdit*>(QString::fromLatin1(c.field))->setText(QStringLiteral("Yusuf"));
    auto* save = top->findChild<QPushButton*>(QStringLiteral("primaryButton"));
    ASSERT_NE(save, nullptr);
    // Moves the focus off the text field, so that Enter is tried on the button itself and not on a
    // field that might submit the form.
    save->setFocus();
    processEvents();
    ASSERT_TRUE(save->hasFocus());
    QTest::keyClick(save, Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(c.done(*this)) << "Enter saved";
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    processEvents();
  }
}

// A dialog that asks for a choice from a list takes typing and Enter at once: "Meez" and Enter
// choose Meezan Bank, with no Tab first.
TEST_F(DialogFocusTest, TheBankListTakesTypingAndEnterAtOnce) {
  std::optional<QString> chosen;
  bool closed = false;
  detached(pickBankInto(context(), &chosen, &closed));
  processEvents();
  Route* top = navigator_->top();
  ASSERT_TRUE(top && top->kind() == Route::Kind::dialog);
  (void)QTest::qWaitFor([] { return focusedName() == QLatin1String("bankList"); }, 1000);
  EXPECT_EQ(focusedName(), QStringLiteral("bankList"));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Meez"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  processEvents();
  // Checked apart from the choice, so a list that stayed open is told from one that closed without
  // a bank, which shows as "(none)" below.
  EXPECT_TRUE(closed);
  EXPECT_EQ(chosen.value_or(QStringLiteral("(none)")), QStringLiteral("Meezan Bank"));
}

// On a sale card the Cash/Credit pair is one stop of Tab: after a choice, by mouse or by key,
// the focus stays on the chosen button, which shows a ring, and the next Tab goes to the row's
// Item field.
TEST_F(DialogFocusTest, AfterCashOrCreditTheNextTabGoesToTheItemField) {
  const Customer ali = customer(QStringLiteral("Ali"));
  window_->resize(1280, 800);
  SaleFormPage* page = openForm(ali);
  processEvents();
  struct Step {
    const char* name;
    const char* button;
    bool byKey;
  };
  // Credit, then Cash, then Credit again: each later step changes the choice the step before it
  // left, so the button is not already checked when it is pressed.
  const Step steps[] = {{"Credit clicked", "creditToggle", false},
                        {"Cash clicked", "cashToggle", false},
                        {"Credit by Space", "creditToggle", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SaleCartCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    auto* button = card->findChild<QPushButton*>(QString::fromLatin1(step.button));
    ASSERT_NE(button, nullptr);
    if (step.byKey) {
      // Space needs the button focused first, as if reached by Tab. The mouse steps set no focus
      // themselves, so there the click has to bring it.
      button->setFocus(Qt::TabFocusReason);
      QTest::keyClick(button, Qt::Key_Space);
    } else {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    processEvents();
    // The card and its button are looked up again after the choice, so the checks below don't rest
    // on widgets the page may have replaced.
    card = openCard(page);
    auto* chosen = card->findChild<QPushButton*>(QString::fromLatin1(step.button));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_EQ(focusedName(), QString::fromLatin1(step.button));
    // Taken while the button has the focus and compared after Tab has moved it on. The button
    // stays the chosen one, so a difference between the pictures comes from how the focus is
    // drawn; equal pictures mean no ring.
    const QImage focused = chosen->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("itemField")) << "the next Tab";
    EXPECT_NE(chosen->grab().toImage(), focused) << "no focus ring on the focused button";
  }
}
