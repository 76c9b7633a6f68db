// The sales dialogs and the agent card against the real business state over a temporary store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "pages/sales/add_customer_dialog.h"
#include "pages/sales/receipt_dialogs.h"
#include "pages/sales/retail_agent_card.h"
#include "pages/sales/sale_page.h"
#include "sales/text_ink.h"
#include "state/support/state_fixture.h"
#include "widgets/elided_label.h"
#include "widgets/memory_text_field.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

namespace {

// Drives the customer, receipt and out pass dialogs, the retail page and the agent card as a user
// would, then checks the snack bar, the route stack, the stored customers and the label colours.
// The fixture signs in an owner and shows a window whose Navigator holds one plain page, so a
// route count of 1 means no dialog is open and 2 means one is. Messages are read through
// snackText, which joins the labels of the current snack bar and gives an empty string when there
// is none. Permissions live both in the state fixture and in PermissionService, and SetUp fills
// both.
QString snackText() {
  QWidget* bar = SnackBarHelper::current();
  if (!bar) return {};
  QStringList texts;
  for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

class SalesDialogsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    PermissionService::resetForTests();
    bindOwner();
    grant({"customers.create", "customers.update", "customers.delete"});
    // The grant above serves the state fixture, while this sets the signed-in user's permissions
    // in PermissionService. A test can therefore withdraw a permission from one and leave the
    // other as it was.
    PermissionService::instance().stateNotifier().setValue(PermissionState::authenticated(
        kOwner, PermissionSet({"customers.create", "customers.update", "customers.delete"}), {},
        1));
    window_ = std::make_unique<QMainWindow>();
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    window_->resize(1000, 700);
    window_->show();
    // This bottom page is the 1 in the route counts, and a dialog pushed on top makes it 2.
    navigator_->push(new QLabel(QStringLiteral("page")));
  }
  // The snack bar and the window go first, so no widget is still alive when the permissions are
  // reset and the base fixture is torn down.
  void TearDown() override {
    SnackBarHelper::close();
    window_.reset();
    PermissionService::resetForTests();
    StateTest::TearDown();
  }
  AddCustomerDialog* openAddCustomer() {
    auto* dialog = new AddCustomerDialog;
    navigator_->pushDialog(dialog);
    return dialog;
  }

  std::unique_ptr<QMainWindow> window_;
  // Not owned here: the main window takes the navigator over as its central widget and deletes it
  // with itself.
  Navigator* navigator_ = nullptr;
};

TEST_F(SalesDialogsTest, AddCustomerRefusesBlankAndKnownNamesThenAddsAndCloses) {
  AddCustomerDialog* dialog = openAddCustomer();
  EXPECT_EQ(dialog->agentField(), nullptr) << "no agent field while agents are off";
  dialog->nameField()->setText(QStringLiteral("   "));
  dialog->save();
  EXPECT_EQ(snackText(), QStringLiteral("Please enter customer name"));
  EXPECT_TRUE(state().customers().isEmpty());

  dialog->nameField()->setText(QStringLiteral("Ali Traders"));
  dialog->phoneField()->setText(QStringLiteral(" 0300 "));
  // Return in the phone field must save just as the button does. The number is stored trimmed, so
  // " 0300 " becomes "0300".
  QTest::keyClick(dialog->phoneField(), Qt::Key_Return);
  EXPECT_EQ(snackText(), QStringLiteral("Customer added"));
  ASSERT_EQ(state().customers().size(), 1);
  EXPECT_EQ(state().customers()[0].phone, QStringLiteral("0300"));
  EXPECT_EQ(navigator_->routes().size(), 1) << "the dialog closed";

  dialog = openAddCustomer();
  // The padding checks that the name is trimmed before it is compared with known customers. The
  // field itself must keep the text as typed, so the user can correct it.
  dialog->nameField()->setText(QStringLiteral("  Ali Traders "));
  dialog->save();
  EXPECT_EQ(snackText(), QStringLiteral("Customer already exists"));
  EXPECT_EQ(navigator_->routes().size(), 2) << "the dialog stays open with its entries";
  EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("  Ali Traders "));
}

TEST_F(SalesDialogsTest, AddCustomerShowsTheBusinessStateRefusal) {
  // Only the fixture's grant is withdrawn. PermissionService still lists customers.create, so the
  // refusal has to come back from the business state when the dialog saves.
  permissions.granted.remove(QStringLiteral("customers.create"));
  AddCustomerDialog* dialog = openAddCustomer();
  dialog->nameField()->setText(QStringLiteral("Bilal"));
  dialog->save();
  EXPECT_EQ(snackText(),
            QStringLiteral("You do not have permission to do this. Ask the owner for access."));
  EXPECT_TRUE(dialog->saveButton()->isEnabled()) << "Save comes back after a refusal";
  EXPECT_TRUE(state().customers().isEmpty());
}

// "Add Retail Row" opens with its Name field focused: what is typed at once lands there.
TEST_F(SalesDialogsTest, AddRetailRowOpensWithTheNameFieldFocused) {
  state().setSaleRetailMultiRow(true);
  window_->activateWindow();
  // Qt gives keyboard focus only to widgets in the active window, so without this wait the focus
  // check further down could fail for reasons unrelated to the dialog.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(1);
  processEvents();
  ASSERT_NE(page->floatingButton(), nullptr);
  ASSERT_TRUE(page->floatingButton()->isVisible());
  page->floatingButton()->click();
  processEvents();
  auto* name = navigator_->top()->findChild<QLineEdit*>(QStringLiteral("retailNameField"));
  ASSERT_NE(name, nullptr);
  // Focus may arrive some event loop turns after the dialog opens, hence a wait of up to two
  // seconds instead of a single check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 2000)) << "the Name field";
  // The keys go to whichever widget holds the focus, not to the Name field directly. Sending them
  // to the field would pass even if the focus were elsewhere.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Tariq Shop"));
  EXPECT_EQ(name->text(), QStringLiteral("Tariq Shop"));
}

// Unfolded, the agent card's colours follow its balances: the agent's balance line red above 0,
// else green; the count of customers brought grey; a listed customer red above 0, else grey.
TEST_F(SalesDialogsTest, AgentCardColoursFollowTheBalances) {
  grant({"sales.create", "inventory.update"});
  Item rice;
  rice.name = QStringLiteral("Rice");
  rice.quantity = 100;
  rice.price = 1;
  state().createManualItem(rice);
  // Adds a customer and, for an amount above 0, a loan sale of 1 Rice at that rate, so the balance
  // equals the amount. The customer is looked up by name to get the stored record with its id.
  // That copy is taken before the sale is added, so the balance a card shows has to come from the
  // state and not from the copy.
  const auto owes = [this](const QString& name, double amount) {
    state().addCustomer(name, QStringLiteral("0300"), std::nullopt);
    Customer held;
    for (const Customer& c : state().customers()) {
      if (c.name == name) held = c;
    }
    if (amount > 0) {
      Sale credit;
      credit.customerId = held.customerId;
      credit.customerName = held.name;
      credit.receiptNo = state().nextSaleNumber();
      SaleLine line;
      line.itemName = QStringLiteral("Rice");
      line.quantity = 1;
      line.rate = amount;
      line.isSaved = true;
      line.isLoan = true;
      credit.lines = {line};
      state().addSale(credit, false);
    }
    return held;
  };
  const Customer kamran = owes(QStringLiteral("Kamran"), 500);
  const Customer zubair = owes(QStringLiteral("Zubair"), 0);
  const struct {
    Customer agent;
    const char* balance;
    const char* ink;
  } cases[] = {{owes(QStringLiteral("Rashid"), 300), "Balance: 300.00", "red"},
               {owes(QStringLiteral("Sajid"), 0), "No pending balance", "green"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.balance);
    // Both agents get the same two customers, so only the agent's own balance can change the first
    // line. Sajid stays at "No pending balance" although Kamran, listed under him, owes 500.
    RetailAgentCard card(c.agent, {kamran, zubair});
    // The customer lines are wanted unfolded, so the click comes before the height is taken from
    // sizeHint.
    card.foldButton()->click();
    card.show();
    card.resize(420, card.sizeHint().height());
    processEvents();
    ASSERT_EQ(card.findChild<ElidedLabel*>(QStringLiteral("agentBalance"))->fullText(),
              QString::fromLatin1(c.balance));
    card.grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/agent_card_colours.png"));
    EXPECT_EQ(inkOf(&card, "agentBalance"), QString::fromLatin1(c.ink));
    EXPECT_EQ(inkOf(&card, "agentBrought"), QStringLiteral("grey"));
    // The last argument picks among labels that share a name, in the order the customers were
    // passed: 0 is Kamran, 1 is Zubair.
    EXPECT_EQ(inkOf(&card, "agentCustomerSubtitle", 0), QStringLiteral("red")) << "Kamran owes";
    EXPECT_EQ(inkOf(&card, "agentCustomerSubtitle", 1), QStringLiteral("grey")) << "Zubair";
  }
}

TEST_F(SalesDialogsTest, AgentCardCountsAndSubtitlesAndFoldsWithoutCallbacks) {
  Customer agent;
  agent.customerId = QStringLiteral("agent-1");
  agent.name = QStringLiteral("Rashid");
  Customer withPhone;
  withPhone.customerId = QStringLiteral("c1");
  withPhone.name = QStringLiteral("Kamran");
  withPhone.phone = QStringLiteral("0301");
  Customer bare;
  bare.customerId = QStringLiteral("c2");
  bare.name = QStringLiteral("Zubair");
  RetailAgentCard card(agent, {withPhone, bare});
  // One counter is shared by the four callbacks, so a single check for 0 shows that folding
  // triggered none of them.
  int calls = 0;
  card.onTap = [&] { ++calls; };
  card.onEdit = [&] { ++calls; };
  card.onDelete = [&] { ++calls; };
  card.onOpenCustomer = [&](const Customer&) { ++calls; };
  // Reads fullText, so the result doesn't depend on how much of the label fits the card's width. A
  // missing label gives an empty string and fails the comparison instead of crashing.
  const auto line = [](const QWidget& card, const char* name) {
    auto* label = card.findChild<ElidedLabel*>(QString::fromLatin1(name));
    return label ? label->fullText() : QString();
  };
  EXPECT_EQ(line(card, "agentName"), QStringLiteral("Rashid"));
  EXPECT_EQ(line(card, "agentPhone"), QStringLiteral("Agent"));
  EXPECT_EQ(line(card, "agentBalance"), QStringLiteral("No pending balance"));
  EXPECT_EQ(line(card, "agentBrought"), QStringLiteral("2 customers brought"));
  EXPECT_EQ(card.foldButton()->toolTip(), QStringLiteral("Show customers"));
  card.foldButton()->click();
  EXPECT_EQ(card.foldButton()->toolTip(), QStringLiteral("Hide customers"));
  QStringList tiles;
  for (QWidget* tile : card.findChildren<QWidget*>(QStringLiteral("agentCustomerTile"))) {
    tiles << line(*tile, "agentCustomerName") + "\n" + line(*tile, "agentCustomerSubtitle");
  }
  // With nothing owed, the subtitle shows the phone number if there is one and the balance text
  // otherwise.
  EXPECT_EQ(tiles, (QStringList{"Kamran\nPhone: 0301", "Zubair\nNo pending balance"}));
  EXPECT_EQ(calls, 0) << "folding calls nothing";
  RetailAgentCard single(agent, {bare});
  EXPECT_EQ(line(single, "agentBrought"), QStringLiteral("1 customer brought"));
}

TEST_F(SalesDialogsTest, OutPassDetailsNeedBothFields) {
  auto* dialog = new OutPassDialog;
  navigator_->pushDialog(dialog);
  dialog->generate();
  // isVisibleTo asks whether the label would show if the dialog were shown, so the check doesn't
  // depend on the state of the window itself.
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("driverError"))->isVisibleTo(dialog));
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("vehicleError"))->isVisibleTo(dialog));
  EXPECT_EQ(navigator_->routes().size(), 2);
  dialog->driverField()->setText(QStringLiteral(" Bashir "));
  dialog->vehicleField()->setText(QStringLiteral("LES-1"));
  QVariant result;
  // Connected before generate() because a successful call closes the route and delivers its result
  // at once. top() is still the dialog's route here, since the first generate() was refused.
  QObject::connect(navigator_->top(), &Route::finished,
                   [&](const QVariant& value) { result = value; });
  dialog->generate();
  // The result lists the driver first, then the vehicle, and the driver's name arrives trimmed.
  EXPECT_EQ(result.toStringList(), (QStringList{"Bashir", "LES-1"}));
}

// "driver & vehicle" keeps its "&": no text of the choice reads as a shortcut marker.
TEST_F(SalesDialogsTest, TheReceiptChoiceShowsItsAmpersand) {
  std::optional<QString> chosen;
  bool done = false;
  // The captures live in this lambda object, not in the coroutine frame, so it has to be a named
  // local that outlasts the co_await. Called as a temporary, it would leave dangling references
  // when the coroutine resumes.
  auto ask = [&]() -> QCoro::Task<> {
    chosen = co_await askReceiptOption(navigator_, QStringLiteral("Print & share"));
    done = true;
  };
  // The coroutine runs up to its co_await and then hands control back, so the test can work the
  // open dialog while the answer is pending.
  QCoro::Task<> task = ask();
  QTest::qWait(50);
  for (const char* name : {"receiptOption", "outpassOption"}) {
    auto* button = navigator_->top()->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    // A single "&" in a button's text marks the next character as a shortcut, while "&&" shows one
    // plain "&". That is why the expected text below has it doubled.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << name;
  }
  auto* outPass = navigator_->top()->findChild<QPushButton*>(QStringLiteral("outpassOption"));
  EXPECT_EQ(outPass->text(),
            QStringLiteral("Out Pass\nGenerate out pass with driver && vehicle info"));
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(window_->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/receipt_choice.png")));
  outPass->click();
  // The click only gives the answer, and the coroutine may resume on a later event loop turn, so
  // chosen is read once done is set.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
  EXPECT_EQ(chosen, QStringLiteral("outpass"));
}

}  // namespace
