// The sales screens' own settings: the retail multi-row switch, the last sales tab and the
// retail quick-sell choice are stored when changed, are read back by a new page, and a refused
// write is reported without changing what the page shows.
#include "sales/sales_screens_fixture.h"

namespace {

class SalesSettingsTest : public SalesScreensTest {
 protected:
  SalePage* openSalePage() {
    auto* page = new SalePage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  SaleFormPage* openRetailForm() {
    Customer retail;
    retail.customerId = QStringLiteral("RETAIL");
    retail.name = QStringLiteral("Retail");
    return openForm(retail, true);
  }
  void clickTab(SalePage* page, int index) {
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(index).center());
    processEvents();
  }
  // Turns every switch back off in memory, so a page that shows one on has read the store.
  void forgetInMemory() {
    state().saleRetailMultiRowNotifier.setValue(false);
    state().saleRetailQuickSellNotifier.setValue(false);
  }
  void breakSettingsStore() {
    db().database().execute(QStringLiteral("DROP TABLE \"AppSetting\""));
  }
};

TEST_F(SalesSettingsTest, TheMultiRowSwitchIsStoredAndANewPageReadsIt) {
  SalePage* page = openSalePage();
  clickTab(page, 1);
  QCheckBox* multiRow = page->multiRowSwitch();
  ASSERT_TRUE(multiRow->isEnabled());
  EXPECT_FALSE(multiRow->isChecked());
  multiRow->click();
  processEvents();
  EXPECT_TRUE(multiRow->isChecked());
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Retail Customers"));
  navigator_->popRouteOf(page);

  forgetInMemory();
  SalePage* again = openSalePage();
  EXPECT_EQ(again->tabIndex(), 1) << "the last tab is remembered too";
  EXPECT_TRUE(again->multiRowSwitch()->isChecked());
  EXPECT_EQ(again->titleLabel()->text(), QStringLiteral("Retail Customers"));
}

TEST_F(SalesSettingsTest, TheTabIsRememberedOnlyForUsersWhoMaySell) {
  SalePage* page = openSalePage();
  EXPECT_EQ(page->tabIndex(), 0);
  clickTab(page, 1);
  navigator_->popRouteOf(page);
  EXPECT_EQ(openSalePage()->tabIndex(), 1);

  // Without a right to sell, moving back to Wholesale is not stored.
  publish({"customers.create"});
  SalePage* viewer = qobject_cast<SalePage*>(navigator_->top()->content());
  ASSERT_NE(viewer, nullptr);
  clickTab(viewer, 0);
  EXPECT_EQ(viewer->tabIndex(), 0);
  EXPECT_FALSE(viewer->multiRowSwitch()->isEnabled());
  navigator_->popRouteOf(viewer);
  EXPECT_EQ(openSalePage()->tabIndex(), 1);
}

TEST_F(SalesSettingsTest, TheQuickSellChoiceIsStoredAndANewRetailFormReadsIt) {
  SaleFormPage* form = openRetailForm();
  EXPECT_FALSE(form->quickSellOn());
  form->findChild<QPushButton*>(QStringLiteral("quickSellTab"))->click();
  processEvents();
  EXPECT_TRUE(form->quickSellOn());
  ASSERT_NE(form->quickSellPanel(), nullptr);
  EXPECT_TRUE(form->quickSellPanel()->isVisible());
  navigator_->popRouteOf(form);

  forgetInMemory();
  SaleFormPage* again = openRetailForm();
  EXPECT_TRUE(again->quickSellOn());
  again->findChild<QPushButton*>(QStringLiteral("salesLinesTab"))->click();
  processEvents();
  EXPECT_FALSE(again->quickSellOn());
  EXPECT_TRUE(again->listView()->isVisible());
  navigator_->popRouteOf(again);
  state().saleRetailQuickSellNotifier.setValue(true);
  EXPECT_FALSE(openRetailForm()->quickSellOn()) << "switching back is stored as well";
}

TEST_F(SalesSettingsTest, ARefusedWriteIsShownAndThePageKeepsTheStoredValue) {
  SalePage* page = openSalePage();
  clickTab(page, 1);
  SaleFormPage* form = openRetailForm();
  breakSettingsStore();

  form->findChild<QPushButton*>(QStringLiteral("quickSellTab"))->click();
  processEvents();
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Failed to save: ")))
      << snackText().toStdString();
  EXPECT_FALSE(form->quickSellOn());
  EXPECT_TRUE(form->listView()->isVisible());
  navigator_->popRouteOf(form);
  processEvents();
  SnackBarHelper::close();

  QCheckBox* multiRow = page->multiRowSwitch();
  multiRow->click();
  processEvents();
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Failed to save: ")))
      << snackText().toStdString();
  EXPECT_FALSE(multiRow->isChecked());
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Retail Sale"));

  // The remembered tab is logged, not shown: the tab still changes.
  SnackBarHelper::close();
  clickTab(page, 0);
  EXPECT_EQ(page->tabIndex(), 0);
  EXPECT_EQ(snackText(), QString());
}

}  // namespace
