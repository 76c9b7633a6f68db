#pragma once
// The inventory screens over the real business state on a temporary store, with the sales
// screens' setting: an owner with every right, the shell's navigator, scripted file dialogs.
#include <QComboBox>
#include <QMenu>

#include "pages/inventory/add_item_page.h"
#include "sales/sales_staff_fixture.h"
#include "support/image_checks.h"
#include "widgets/memory_text_field.h"

inline const QStringList kAllInventory{"inventory.update", "inventory.adjust", "ledger.access"};

class InventoryScreensTest : public SalesStaffTest {
 protected:
  void SetUp() override {
    SalesStaffTest::SetUp();
    grant({"inventory.update", "inventory.adjust", "ledger.access"});
    publish(kAllSales + kAllInventory);
  }

  AddItemPage* openItems() {
    auto* page = new AddItemPage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  const Item* heldItem(const QString& name) {
    for (const Item& item : state().items()) {
      if (item.name == name && !item.deleted) return &item;
    }
    return nullptr;
  }
  QStringList shownNames(AddItemPage* page) {
    QStringList names;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      names << page->model()->index(row).data(ItemListModel::NameRole).toString();
    }
    return names;
  }
  QModelIndex rowNamed(AddItemPage* page, const QString& name) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(ItemListModel::NameRole).toString() == name) return index;
    }
    return {};
  }
  void clickPart(AddItemPage* page, const QModelIndex& index, ItemListDelegate::Part part) {
    const QRect rect = page->delegate()->hitRect(index, part);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    processEvents();
  }
  // The dialog card on top of the navigator, when one is shown.
  QWidget* topDialog() {
    Route* top = navigator_->top();
    return top && top->kind() == Route::Kind::dialog ? top->content() : nullptr;
  }
  QPushButton* button(QWidget* card, const QString& text) {
    for (QPushButton* b : card->findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  void saveScreenshot(const QString& name, QSize size = {1280, 800}) {
    window_->resize(size);
    processEvents();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
    EXPECT_EQ(shot.size(), size);
    EXPECT_FALSE(isFlat(shot));
    EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
  }
};
