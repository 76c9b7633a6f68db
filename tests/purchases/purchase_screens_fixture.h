#pragma once
// The purchase and expense screens over the real business state on a temporary store, on the
// sales screens' setting (window with the shell's navigator, scripted file dialogs, fixed
// clock, fake engine that can refuse): an owner with every purchase, party, payment and
// expense right, and helpers that type and read what a person sees.
#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_page.h"
#include "pages/purchases/purchase_receipt_flow.h"
#include "pages/purchases/purchase_row_card.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/memory_text_field.h"

inline const QStringList kAllPurchases{
    "purchases.create", "purchases.update",         "purchases.delete", "payments.create",
    "payments.delete",  "parties.create",           "parties.update",   "parties.delete",
    "expenses.create",  "expenses.delete",          "sales.create",     "sales.update",
    "sales.delete",     "customer_payments.create", "customers.create"};

class PurchaseScreensTest : public SalesScreensTest {
 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
    for (const QString& key : kAllPurchases) permissions.granted.insert(key);
    publish(kAllPurchases);
  }

  Party party(const QString& name, const QString& phone = QStringLiteral("0300")) {
    state().addParty(name, phone);
    for (const Party& p : state().parties()) {
      if (p.name == name && !p.deleted) return p;
    }
    ADD_FAILURE() << "party not added";
    return {};
  }

  // The form a party opens on from the purchases page (its latest purchase, or a new one).
  PurchaseFormPage* openForm(const Party& p) {
    auto* list = new PurchasePage;
    navigator_->push(list);
    processEvents();
    list->selectParty(p);
    processEvents();
    auto* form = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
    EXPECT_NE(form, nullptr);
    return form;
  }

  static PurchaseRowCard* openCard(PurchaseFormPage* page) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      if (auto* card = qobject_cast<PurchaseRowCard*>(
              page->listView()->indexWidget(page->model()->index(row)))) {
        return card;
      }
    }
    return nullptr;
  }

  // Types a row into the open card and presses "Save Row".
  static void typeRow(PurchaseRowCard* card, const QString& product, const QString& qty,
                      const QString& rate, const QString& pay = {}, const QString& sale = {}) {
    type(card->productField(), product);
    QTest::keyClick(card->productField(), Qt::Key_Escape);
    type(card->qtyField(), qty);
    type(card->rateField(), rate);
    if (!pay.isEmpty()) type(card->payField(), pay);
    if (!sale.isEmpty()) type(card->salePriceField(), sale);
  }
  static void saveOpenRow(PurchaseFormPage* page) {
    PurchaseRowCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    card->saveButton()->click();
    processEvents();
  }

  // The form's list entries as a person reads them: titles of rows and payments in order.
  static QStringList titles(PurchaseFormPage* page) {
    QStringList result;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      result << page->model()->index(row).data(PurchaseFormEntriesModel::TitleRole).toString();
    }
    return result;
  }
  static QModelIndex rowOf(PurchaseFormPage* page, const QString& title) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(PurchaseFormEntriesModel::TitleRole).toString() == title) return index;
    }
    return {};
  }
  static void clickPart(PurchaseFormPage* page, const QModelIndex& index,
                        PurchaseFormDelegate::Part part) {
    const QRect rect = page->delegate()->hitRect(index, part);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    processEvents();
  }

  const Purchase* heldPurchaseOf(const QString& partyId) {
    for (const Purchase& p : state().purchases()) {
      if (p.partyId == partyId && !p.deleted) return &p;
    }
    return nullptr;
  }
  int liveBatchesOf(const QString& product) {
    int n = 0;
    for (const StockBatch& b : state().stockBatches()) {
      if (!b.deleted && b.productName == product) ++n;
    }
    return n;
  }
  double itemQuantity(const QString& name) {
    for (const Item& item : state().items()) {
      if (!item.deleted && item.name == name) return item.quantity;
    }
    return -1;
  }
  void back() {
    navigator_->maybePop();
    processEvents();
  }
};
