// The sales page's bar on a narrow window: focusing the search field turns it into a search
// bar with a way back, which clears the search.
#include "sales/sales_screens_fixture.h"

namespace {

TEST_F(SalesScreensTest, NarrowSearchModeOffersCloseSearchWhichClearsTheQuery) {
  customer(QStringLiteral("Ali Traders"));
  customer(QStringLiteral("Bilal"));
  window_->resize(420, 800);
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(0);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QToolButton* close = page->closeSearchButton();
  QLineEdit* search = page->searchField();
  QListView* list = page->wholesaleList();
  EXPECT_FALSE(close->isVisible());
  EXPECT_TRUE(page->titleLabel()->isVisible());

  search->setFocus();
  processEvents();
  ASSERT_TRUE(search->hasFocus());
  EXPECT_TRUE(page->searchMode());
  EXPECT_TRUE(close->isVisible());
  EXPECT_EQ(close->toolTip(), QStringLiteral("Close search"));
  EXPECT_FALSE(page->titleLabel()->isVisible()) << "the field stands alone in the bar";
  QTest::keyClicks(search, QStringLiteral("BIL"));
  EXPECT_EQ(list->model()->rowCount(), 1);

  QTest::mouseClick(close, Qt::LeftButton);
  processEvents();
  EXPECT_EQ(search->text(), QString());
  EXPECT_FALSE(search->hasFocus());
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_FALSE(close->isVisible());
  EXPECT_TRUE(page->titleLabel()->isVisible());

  // A wide page keeps its title while the field has the focus.
  window_->resize(1280, 800);
  processEvents();
  search->setFocus();
  processEvents();
  ASSERT_TRUE(search->hasFocus());
  EXPECT_FALSE(page->searchMode());
  EXPECT_FALSE(close->isVisible());
  EXPECT_TRUE(page->titleLabel()->isVisible());
}

// The top card's title, the number a person reads on a form that just opened.
QString topCardTitle(SaleFormPage* form) {
  return form->model()->index(0).data(SaleFormEntriesModel::TitleRole).toString();
}

// On an empty book every way into a new sale's form draws the receipt number once: the first
// sale is #1.
TEST_F(SalesScreensTest, TheFirstSaleOfAnEmptyBookIsNumberOne) {
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  ASSERT_NE(page->embeddedRetailForm(), nullptr);
  EXPECT_EQ(topCardTitle(page->embeddedRetailForm()), QStringLiteral("Sale #1"))
      << "the retail tab's form";
  const int formsBefore = navigator_->findChildren<SaleFormPage*>().size();

  const Customer ali = customer(QStringLiteral("Ali Traders"));
  page->openSaleForm(ali);
  processEvents();
  const QList<SaleFormPage*> forms = navigator_->findChildren<SaleFormPage*>();
  ASSERT_EQ(forms.size(), formsBefore + 1);
  SaleFormPage* pushed = nullptr;
  for (SaleFormPage* form : forms) {
    if (form != page->embeddedRetailForm()) pushed = form;
  }
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(topCardTitle(pushed), QStringLiteral("Sale #2"))
      << "a new customer's form takes the next number, not one more";
}

}  // namespace

#include <QDir>

#include "pages/sales/retail_agent_card.h"
#include "sales/text_ink.h"
#include "widgets/elided_label.h"

namespace {

// With sales agents on, an agent's card on the retail list has its avatar, and unfolded its row
// grows to hold the customers: the agent's lines, the heading and each customer sit one below
// the other inside the card, at 1280 and at 420 pixels.
TEST_F(SalesScreensTest, AnUnfoldedAgentCardGrowsItsRowAndOverlapsNothing) {
  grant({"settings.edit"});
  state().setSalesAgents(true);
  state().setSaleRetailMultiRow(true);
  state().addCustomer(QStringLiteral("Tariq Shop"), QString(), QStringLiteral("Rashid Agent"));
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(1);
  processEvents();
  auto* card = page->retailList()->findChild<RetailAgentCard*>();
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("agentAvatar")), nullptr);
  card->foldButton()->click();
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    // A list that follows its width lays its rows out again a moment after a resize.
    QTest::qWait(250);
    processEvents();
    card = page->retailList()->findChild<RetailAgentCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->expanded());
    EXPECT_GE(card->height(), card->sizeHint().height()) << "the row holds the unfolded card";
    QWidget* viewport = page->retailList()->viewport();
    const QRect fold(card->foldButton()->mapTo(viewport, QPoint(0, 0)), card->foldButton()->size());
    EXPECT_TRUE(viewport->rect().contains(fold))
        << "the fold button at x " << fold.x() << " of " << viewport->width() << ", card "
        << card->width() << " wide, at least " << card->minimumSizeHint().width();
    const QStringList order{
        "agentName",        "agentPhone", "agentBalance", "agentBrought", "agentCustomersHeading",
        "agentCustomerName"};
    int previousBottom = -1;
    for (const QString& name : order) {
      auto* label = card->findChild<ElidedLabel*>(name);
      ASSERT_NE(label, nullptr) << name.toStdString();
      ASSERT_TRUE(label->isVisibleTo(card)) << name.toStdString();
      const QRect at(label->mapTo(card, QPoint(0, 0)), label->size());
      EXPECT_TRUE(card->rect().contains(at)) << name.toStdString() << " is cut";
      EXPECT_GE(at.top(), previousBottom) << name.toStdString() << " overlaps the line above";
      previousBottom = at.bottom();
    }
    auto* multiRow = page->findChild<QLabel*>(QStringLiteral("multiRowText"));
    ASSERT_NE(multiRow, nullptr);
    EXPECT_TRUE(multiRow->isVisible()) << "the switch keeps its label";
    EXPECT_EQ(card->findChild<ElidedLabel*>(QStringLiteral("agentCustomerName"))->fullText(),
              QStringLiteral("Tariq Shop"));
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    window_->grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/retail_agent_card_%1.png").arg(width));
  }
}

// On the retail list as the program shows it, each unfolded agent card's lines take their
// colours from the balances: the agent's balance red above 0, else green; the count of customers
// brought grey; a listed customer red above 0, else grey.
TEST_F(SalesScreensTest, UnfoldedAgentCardsOnTheRetailListColourTheirBalances) {
  grant({"settings.edit"});
  state().setSalesAgents(true);
  state().setSaleRetailMultiRow(true);
  stock(QStringLiteral("Rice"), 100, 1, QStringLiteral("rice"));
  const auto named = [this](const QString& name) {
    for (const Customer& c : state().customers()) {
      if (c.name == name) return c;
    }
    ADD_FAILURE() << name.toStdString() << " not added";
    return Customer();
  };
  const auto owes = [this](const Customer& c, double amount) {
    Sale credit;
    credit.customerId = c.customerId;
    credit.customerName = c.name;
    credit.receiptNo = state().nextSaleNumber();
    credit.lines = {sales_fixtures::line(QStringLiteral("Rice"), 1, amount, true)};
    state().addSale(credit, false);
  };
  state().addCustomer(QStringLiteral("Kamran"), QStringLiteral("0301"),
                      QStringLiteral("Rashid Agent"));
  state().addCustomer(QStringLiteral("Zubair"), QStringLiteral("0302"),
                      QStringLiteral("Rashid Agent"));
  state().addCustomer(QStringLiteral("Bilal"), QStringLiteral("0303"),
                      QStringLiteral("Sajid Agent"));
  owes(named(QStringLiteral("Kamran")), 500);
  owes(named(QStringLiteral("Rashid Agent")), 300);
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(1);
  processEvents();
  for (RetailAgentCard* card : page->retailList()->findChildren<RetailAgentCard*>()) {
    card->foldButton()->click();
  }
  processEvents();

  const struct {
    const char* agent;
    const char* balance;
    const char* balanceInk;
    QList<std::pair<const char*, const char*>> customers;  // name, ink of its balance line
  } cases[] = {
      {"Rashid Agent", "Balance: 300.00", "red", {{"Kamran", "red"}, {"Zubair", "grey"}}},
      {"Sajid Agent", "No pending balance", "green", {{"Bilal", "grey"}}},
  };
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    // A list that follows its width lays its rows out again a moment after a resize.
    QTest::qWait(250);
    processEvents();
    window_->grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/retail_agent_card_colours_%1.png").arg(width));
    const QList<RetailAgentCard*> cards = page->retailList()->findChildren<RetailAgentCard*>();
    ASSERT_EQ(cards.size(), 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.agent);
      RetailAgentCard* card = nullptr;
      for (RetailAgentCard* candidate : cards) {
        if (candidate->findChild<ElidedLabel*>(QStringLiteral("agentName"))->fullText() ==
            QLatin1String(c.agent)) {
          card = candidate;
        }
      }
      ASSERT_NE(card, nullptr);
      ASSERT_TRUE(card->expanded());
      ASSERT_EQ(card->findChild<ElidedLabel*>(QStringLiteral("agentBalance"))->fullText(),
                QString::fromLatin1(c.balance));
      EXPECT_EQ(inkOf(card, "agentBalance"), QString::fromLatin1(c.balanceInk));
      EXPECT_EQ(inkOf(card, "agentBrought"), QStringLiteral("grey"));
      const QList<ElidedLabel*> names =
          card->findChildren<ElidedLabel*>(QStringLiteral("agentCustomerName"));
      ASSERT_EQ(names.size(), c.customers.size());
      for (const auto& [customer, ink] : c.customers) {
        int at = 0;
        while (at < names.size() && names[at]->fullText() != QLatin1String(customer)) ++at;
        ASSERT_LT(at, names.size()) << customer;
        EXPECT_EQ(inkOf(card, "agentCustomerSubtitle", at), QString::fromLatin1(ink)) << customer;
      }
    }
  }
}

}  // namespace
