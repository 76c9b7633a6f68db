// Every dialog that asks for text opens with its first field focused: what a person types at
// once lands there, and one Tab goes on to the next field.
#include "access_control/presentation/widgets/create_retail_row_dialog.h"
#include "core/detached.h"
#include "pages/inventory/item_edit_dialog.h"
#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_page.h"
#include "pages/sales/add_customer_dialog.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/navigator.h"

namespace {

class DialogFocusTest : public SalesScreensTest {
 public:
  using SalesScreensTest::customer;
  using StateTest::state;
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
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
};

template <typename T>
QCoro::Task<> awaited(QCoro::Task<T> task) {
  co_await std::move(task);
}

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
       detached(awaited(AddEmployeeDialog::open(t.context(), std::nullopt,
                                                [](const QString&, const auto&, double) {})));
     },
     "employeeNameField", "employeePhoneField"},
    {"Edit Item",
     [](DialogFocusTest& t) {
       Item rice;
       rice.name = QStringLiteral("Rice");
       t.state().createManualItem(rice);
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
       t.state().setSaleRetailMultiRow(true);
       auto* page = t.pushed(new SalePage);
       page->setTab(1);
       processEvents();
       page->floatingButton()->click();
     },
     "retailNameField", "retailNumberField"},
};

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
    EXPECT_EQ(focusedName(), QString::fromLatin1(c.first));
    const QString before = first->text();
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
