/*
 * Puts a test inside a shown 1280 by 800 window whose navigator already holds a home page, with
 * scripted file dialogs in place of real ones. A test usually fills the state with stock() and
 * customer(), opens a form with openForm(), reaches its editable card and fields through
 * openCard() and fields(), types with type(), and reads the answer with snackText() or from the
 * state. PermissionService, PlatformServices, the app navigator and the snack bar are shared by
 * the whole process, so SetUp and TearDown both put them back to a known start.
 */
#pragma once
// The sales screens over the real business state on a temporary store: an owner with every
// sales right, a window with the shell's navigator, and helpers that type and read what a
// person sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "pages/sales/payment_row_ui.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/receipt_dialogs.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "sales/sales_test_support.h"
#include "state/support/state_fixture.h"
#include "support/painted_row.h"
#include "widgets/navigator.h"
#include "widgets/share_service.h"
#include "widgets/snack_bar_helper.h"

// These keys go to PermissionService through publish(). The list granted to the state in SetUp is
// longer by "purchases.create" and "items.create", so a new right may have to be added in both
// places.
inline const QStringList kAllSales{
    "sales.create",     "sales.update",     "sales.delete",    "customer_payments.create",
    "customers.create", "customers.update", "customers.delete"};

// Joins the text of every label in the current bar with spaces, and gives an empty string when no
// bar is up, so a comparison fails cleanly instead of crashing.
inline QString snackText() {
  QWidget* bar = SnackBarHelper::current();
  if (!bar) return {};
  QStringList texts;
  for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

// The snack bar's message as it is painted, to read in which order its parts stand.
inline std::unique_ptr<PaintedTexts> paintedSnackBar() {
  // Without a bar or label the result is an empty 1 by 1 painting, not null, so callers may
  // dereference it at once.
  QWidget* bar = SnackBarHelper::current();
  QLabel* label = bar ? bar->findChild<QLabel*>() : nullptr;
  auto painted = std::make_unique<PaintedTexts>(label ? label->size() : QSize(1, 1));
  if (label) label->render(painted.get());
  return painted;
}

// Selecting first makes the typed keys replace the old text. An empty text sends no key at all and
// leaves the field as it was; clearing needs a Backspace.
inline void type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
}

class SalesScreensTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    PermissionService::resetForTests();
    PlatformServices::resetForTests();
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    // The plain pointer is taken before the move, since the service registry owns the dialogs
    // afterwards.
    dialogs_ = dialogs.get();
    PlatformServices::instance().registerService<FileDialogs>(std::move(dialogs));
    bindOwner();
    grant({"sales.create", "sales.update", "sales.delete", "customer_payments.create",
           "customers.create", "customers.update", "customers.delete", "purchases.create",
           "items.create"});
    publish(kAllSales);
    window_ = std::make_unique<QMainWindow>();
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    setAppNavigator(navigator_);
    window_->resize(1280, 800);
    window_->show();
    navigator_->push(new QLabel(QStringLiteral("home")));
  }
  void TearDown() override {
    // The bar and the app navigator are let go before the window is destroyed, because the window
    // owns the navigator they could still refer to.
    SnackBarHelper::close();
    setAppNavigator(nullptr);
    window_.reset();
    PermissionService::resetForTests();
    PlatformServices::resetForTests();
    StateTest::TearDown();
  }

  void publish(const QStringList& keys) {
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
  }

  // Stock arrives the way purchases bring it: one batch per purchase row.
  void stock(const QString& name, double quantity, double cost, const QString& lineId,
             int dayOffset = 0) {
    // The last figure is twice the cost and comes back as the suggested rate: a cost of 40 is
    // offered at 80.00.
    state().addOrUpdateItemFromPurchase(QStringLiteral("Bag"), clock.current.addDays(dayOffset),
                                        lineId, name, cost, QStringLiteral("pur-") + lineId,
                                        quantity, cost * 2);
  }

  // Returns the stored record, found again by name, so that it carries the customerId the state
  // gave it.
  Customer customer(const QString& name) {
    state().addCustomer(name, QStringLiteral("0300"), std::nullopt);
    for (const Customer& c : state().customers()) {
      if (c.name == name) return c;
    }
    ADD_FAILURE() << "customer not added";
    return {};
  }

  SaleFormPage* openForm(const Customer& c, bool isRetail = false) {
    Sale entry;
    entry.customerId = c.customerId;
    entry.customerName = c.name;
    entry.phone = c.phone;
    auto* page = new SaleFormPage(entry, false, isRetail);
    navigator_->push(page);
    processEvents();
    return page;
  }

  // The retail sale form with the owner's quick-sell setting on (the page follows the setting).
  SaleFormPage* openRetailQuickSell() {
    Customer retail;
    retail.customerId = QStringLiteral("RETAIL");
    retail.name = QStringLiteral("Retail");
    SaleFormPage* page = openForm(retail, true);
    // Switched on after the page is open, so the page has to react to the change.
    state().saleRetailQuickSellNotifier.setValue(true);
    processEvents();
    return page;
  }

  // The sale form's row of the sale with that receipt number, or an invalid index.
  static QModelIndex rowOf(SaleFormPage* page, qint64 receiptNo) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(SaleFormEntriesModel::TitleRole) == QStringLiteral("Sale #%1").arg(receiptNo))
        return index;
    }
    return {};
  }

  // Finds the first row that carries a live card widget; folded rows have none. Call it again
  // after a step that changes the rows rather than keeping the old pointer.
  SaleCartCard* openCard(SaleFormPage* page) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      if (auto* card = qobject_cast<SaleCartCard*>(
              page->listView()->indexWidget(page->model()->index(row)))) {
        return card;
      }
    }
    return nullptr;
  }

  QList<QLineEdit*> fields(QWidget* card, const char* name) {
    return card->findChildren<QLineEdit*>(QString::fromLatin1(name));
  }

  // Not owned: valid until PlatformServices is reset in TearDown.
  ScriptedFileDialogs* dialogs_ = nullptr;
  std::unique_ptr<QMainWindow> window_;
  Navigator* navigator_ = nullptr;
  QTemporaryDir dir_;
};
