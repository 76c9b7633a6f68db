// The real desktop program, run as a process, must end as a user ends it: after a cloud session
// (owner, staff, staff whose code the owner revoked) and after a day of font changes and
// log-outs, closing the window ends the process at once with status 0 and nothing from the C
// library or a sanitizer on its error output.
//
// The test program runs itself a second time with "--run-program": that child is the program's
// own main with a driver that uses the window as a person would (typing, clicking) and prints
// what it reached on its standard output; the parent sets up the backend and reads the child.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "../cloud/cloud_test_env.h"
#include "../cloud/cuttable_link.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "pages/home_page.h"
#include "pages/inventory/add_item_page.h"
#include "pages/my_app.h"
#include "pages/sales/quick_sell_panel.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"
#include "program.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

using namespace std::chrono_literals;

namespace {

const char* const kChildSwitch = "--run-program";
constexpr auto kCloseCap = 10s;

// ---- The child: the program with a driver --------------------------------------------------

QWidget* anyVisible(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name && top->isVisible()) return top;
    for (QWidget* widget : top->findChildren<QWidget*>(name)) {
      if (widget->isVisible()) return widget;
    }
  }
  return nullptr;
}

template <class T>
T* visible(const QString& name) {
  return qobject_cast<T*>(anyVisible(name));
}

QMainWindow* mainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<QMainWindow*>(top)) return window;
  }
  return nullptr;
}

MyApp* root() {
  QMainWindow* window = mainWindow();
  return window ? qobject_cast<MyApp*>(window->centralWidget()) : nullptr;
}

QString topRoute() {
  MyApp* app = root();
  Route* top = app ? app->navigator().top() : nullptr;
  return top ? top->name() : QString();
}

HomePage* home() {
  MyApp* app = root();
  if (!app) return nullptr;
  for (Route* route : app->navigator().routes()) {
    if (auto* page = route->findChild<HomePage*>()) return page;
  }
  return nullptr;
}

bool atLoginCard() {
  HomePage* page = home();
  return page && page->needsLogin() && visible<QLineEdit>(QStringLiteral("loginEmail"));
}

// A button of the page on top that reads `text` (the confirmations' buttons have no names).
QAbstractButton* topButton(const QString& text) {
  MyApp* app = root();
  Route* top = app ? app->navigator().top() : nullptr;
  if (!top) return nullptr;
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->text() == text) return button;
  }
  return nullptr;
}

// One thing the person at the window does or waits for; `run` answers whether it is done, and
// is asked again on the next tick until it is (for at most a minute).
struct Step {
  QString what;
  std::function<bool(qint64 msInStep)> run;
};

Step waitUntil(const QString& what, std::function<bool()> done) {
  return {what, [done](qint64) { return done(); }};
}

Step pause(qint64 ms) {
  return {QStringLiteral("a pause"), [ms](qint64 inStep) { return inStep >= ms; }};
}

Step clickOn(const QString& what, std::function<QWidget*()> find) {
  return {what, [find](qint64) {
            QWidget* target = find();
            if (!target || !target->isEnabled()) return false;
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            return true;
          }};
}

Step click(const QString& objectName) {
  return clickOn(objectName, [objectName] { return anyVisible(objectName); });
}

Step type(const QString& field, const QString& text) {
  return {field, [field, text](qint64) {
            auto* edit = visible<QLineEdit>(field);
            if (!edit) return false;
            edit->setFocus();
            QTest::keyClicks(edit, text);
            return true;
          }};
}

Step say(const QString& line) {
  return {line, [line](qint64) {
            std::fprintf(stdout, "%s\n", qPrintable(line));
            std::fflush(stdout);
            return true;
          }};
}

QList<Step> ownerSignsIn() {
  return {waitUntil(QStringLiteral("the login card"), atLoginCard),
          type(QStringLiteral("loginEmail"), qEnvironmentVariable("QUORVANE_TEST_EMAIL")),
          type(QStringLiteral("loginPassword"), qEnvironmentVariable("QUORVANE_TEST_PASSWORD")),
          click(QStringLiteral("loginButton"))};
}

QList<Step> staffSignsIn() {
  return {waitUntil(QStringLiteral("the login card"), atLoginCard),
          click(QStringLiteral("scanCodeButton")),
          type(QStringLiteral("accessCodeField"), qEnvironmentVariable("QUORVANE_TEST_CODE")),
          clickOn(QStringLiteral("the code's login button"), []() -> QWidget* {
            QWidget* page = anyVisible(QStringLiteral("qrScannerPage"));
            return page ? page->findChild<QAbstractButton*>(QStringLiteral("primaryButton"))
                        : nullptr;
          })};
}

// Signed in, the business synced down (the party the parent stored is on the device) and the
// access channel joined; then a moment of the session running.
QList<Step> sessionRuns() {
  const QString party = qEnvironmentVariable("QUORVANE_TEST_PARTY");
  return {waitUntil(QStringLiteral("the signed-in home"),
                    [] {
                      return AuthService::instance().currentUser().has_value() && home() &&
                             !home()->needsLogin();
                    }),
          waitUntil(QStringLiteral("the synced party"),
                    [party] {
                      for (const Party& row : AppState::instance().parties()) {
                        if (row.name == party) return true;
                      }
                      return false;
                    }),
          waitUntil(QStringLiteral("the realtime channel"),
                    [] { return PermissionRealtimeService::instance().isJoined(); }),
          pause(1000)};
}

// Four font choices on the settings page, made with the keyboard as a person makes them.
QList<Step> changeFontsOnSettings(int round) {
  QList<Step> steps{click(QStringLiteral("settingsButton")),
                    waitUntil(QStringLiteral("the settings page"),
                              [] { return topRoute() != QLatin1String("/home"); }),
                    {QStringLiteral("the open font card"), [](qint64) {
                       if (visible<QComboBox>(QStringLiteral("englishFont"))) return true;
                       if (QWidget* toggle = anyVisible(QStringLiteral("fontToggle"))) {
                         QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
                       }
                       return false;
                     }}};
  for (int step = 0; step < 4; ++step) {
    const QString list =
        (round + step) % 2 == 0 ? QStringLiteral("englishFont") : QStringLiteral("urduFont");
    steps.append({list, [list](qint64) {
                    auto* fonts = visible<QComboBox>(list);
                    if (!fonts) return false;
                    fonts->setFocus();
                    const bool atEnd = fonts->currentIndex() + 1 >= fonts->count();
                    QTest::keyClick(fonts, atEnd ? Qt::Key_Home : Qt::Key_Down);
                    return true;
                  }});
    steps.append(pause(20));
  }
  steps.append(click(QStringLiteral("backButton")));
  steps.append(
      waitUntil(QStringLiteral("home again"), [] { return topRoute() == QLatin1String("/home"); }));
  return steps;
}

QList<Step> logOut() {
  return {click(QStringLiteral("logoutButton")),
          clickOn(QStringLiteral("the log-out confirmation"),
                  [] { return topButton(QStringLiteral("Log Out")); }),
          waitUntil(QStringLiteral("the login card after log-out"), atLoginCard)};
}

QList<Step> fontDay() {
  QList<Step> steps{waitUntil(QStringLiteral("the login card"), atLoginCard),
                    click(QStringLiteral("useOfflineButton"))};
  for (int round = 0; round < 20; ++round) {
    steps += changeFontsOnSettings(round);
    steps += logOut();
    steps.append(click(QStringLiteral("useOfflineButton")));
    steps += changeFontsOnSettings(round + 1);
  }
  return steps;
}

int heldSales() { return int(AppState::instance().sales().size()); }

// The centre of "Sell" on the first Quick Sell tile, in the window's coordinates.
QPoint sellOnFirstTile() {
  auto* panel = visible<QuickSellPanel>(QStringLiteral("quickSellPanel"));
  if (!panel || panel->model()->rowCount() == 0) return {};
  const QRect sell =
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::sell);
  return panel->grid()->viewport()->mapTo(mainWindow(), sell.center());
}

// Quick Sell as the window system delivers it: a double-click on "Sell", then a single tap a
// second and a half later; the program prints the sales it then holds.
QList<Step> quickSellDoubleClickThenTap() {
  const auto tap = [](const QString& what, bool twice, int delay) {
    return Step{what, [twice, delay](qint64) {
                  const QPoint at = sellOnFirstTile();
                  if (at.isNull()) return false;
                  QWindow* window = mainWindow()->windowHandle();
                  if (twice) {
                    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
                  } else {
                    QTest::mouseClick(window, Qt::LeftButton, {}, at, delay);
                  }
                  return true;
                }};
  };
  return {
      waitUntil(QStringLiteral("the login card"), atLoginCard),
      click(QStringLiteral("useOfflineButton")),
      {QStringLiteral("an item in stock"),
       [](qint64) {
         Item soap;
         soap.name = QStringLiteral("Soap");
         soap.quantity = 10;
         soap.price = 20;
         AppState::instance().createManualItem(soap);
         return true;
       }},
      click(QStringLiteral("quickAction_sale")),
      {QStringLiteral("the Retail tab"),
       [](qint64) {
         auto* tabs = visible<QTabBar>(QStringLiteral("saleTabs"));
         if (!tabs) return false;
         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
         return true;
       }},
      click(QStringLiteral("quickSellTab")),
      waitUntil(QStringLiteral("the Quick Sell grid"), [] { return !sellOnFirstTile().isNull(); }),
      tap(QStringLiteral("a double-click on Sell"), true, 0),
      pause(300),
      tap(QStringLiteral("a tap on Sell"), false, 1500),
      pause(300),
      {QStringLiteral("the sales held"), [](qint64) {
         std::fprintf(stdout, "sales: %d\n", heldSales());
         std::fflush(stdout);
         return true;
       }}};
}

// The home page at 420 px after new fonts, a log-out and "Use Offline App": the program prints
// whether the dashboard scrolls sideways.
QList<Step> narrowHomeAfterLogOut() {
  QList<Step> steps{waitUntil(QStringLiteral("the login card"), atLoginCard),
                    click(QStringLiteral("useOfflineButton")),
                    {QStringLiteral("a 420 px window"),
                     [](qint64) {
                       mainWindow()->resize(420, 800);
                       return true;
                     }},
                    pause(200)};
  steps += changeFontsOnSettings(0);
  steps += logOut();
  steps.append(click(QStringLiteral("useOfflineButton")));
  steps.append(pause(300));
  steps.append({QStringLiteral("the dashboard's width"), [](qint64) {
                  auto* scroll = visible<QScrollArea>(QStringLiteral("homeScroll"));
                  if (!scroll) return false;
                  std::fprintf(stdout, "sideways: %d\n",
                               int(scroll->horizontalScrollBar()->isVisible()));
                  std::fflush(stdout);
                  return true;
                }});
  return steps;
}

// The parent's word to the child: a file of that name in the folder both know.
bool parentSaid(const QString& word) {
  return QFile::exists(qEnvironmentVariable("QUORVANE_TEST_SIGNALS") + QLatin1Char('/') + word);
}

// A button of the visible widget named `container` that reads `text`.
QWidget* buttonIn(const QString& container, const QString& text) {
  QWidget* parent = anyVisible(container);
  if (!parent) return nullptr;
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->text() == text) return button;
  }
  return nullptr;
}

// Offline, the staff adds a customer; the owner revokes the code meanwhile. Back online the code
// page tells the access ended: the list of what was left unsent is opened and closed, and a new
// code is typed and sent, which reaches the signed-in home.
QList<Step> revokedWithUnsentWorkThenANewCode() {
  QList<Step> steps{
      say(QStringLiteral("signed-in")),
      waitUntil(QStringLiteral("the network gone"),
                [] { return parentSaid(QStringLiteral("offline")); }),
      {QStringLiteral("a customer added offline"),
       [](qint64) {
         AppState::instance().addCustomer(QStringLiteral("Unsent Cust"), QStringLiteral("0300"),
                                          std::nullopt);
         return true;
       }},
      say(QStringLiteral("customer-added")),
      waitUntil(QStringLiteral("the ended access with its unsent change"),
                [] {
                  return topRoute() == QLatin1String("qr_scanner") &&
                         visible<QWidget>(QStringLiteral("viewUnsentButton"));
                }),
      click(QStringLiteral("viewUnsentButton")),
      clickOn(
          QStringLiteral("the list's Close"),
          [] { return buttonIn(QStringLiteral("unsentChangesDialog"), QStringLiteral("Close")); }),
      waitUntil(QStringLiteral("the list closed"),
                [] { return !anyVisible(QStringLiteral("unsentChangesDialog")); }),
      type(QStringLiteral("accessCodeField"), qEnvironmentVariable("QUORVANE_TEST_NEXT_CODE")),
      clickOn(QStringLiteral("the code's login button"),
              []() -> QWidget* {
                QWidget* page = anyVisible(QStringLiteral("qrScannerPage"));
                return page ? page->findChild<QAbstractButton*>(QStringLiteral("primaryButton"))
                            : nullptr;
              }),
      waitUntil(QStringLiteral("the signed-in home after the new code"),
                [] {
                  return AuthService::instance().currentUser().has_value() && home() &&
                         !home()->needsLogin() && topRoute() == QLatin1String("/home");
                }),
      pause(1000)};
  return steps;
}

// Offline, the store refuses the outbox row of a new customer as a full disk would: after
// "Add Customer", "Save" and "Cancel" the program prints the customers it holds and those its
// customer list shows.
QList<Step> refusedCustomer() {
  return {waitUntil(QStringLiteral("the login card"), atLoginCard),
          click(QStringLiteral("useOfflineButton")),
          {QStringLiteral("a customer, then a store that refuses outbox rows"),
           [](qint64) {
             AppState::instance().addCustomer(QStringLiteral("Zara"), QString(), std::nullopt);
             LocalDatabaseService::instance().open().database().execute(QStringLiteral(
                 "CREATE TRIGGER refuse_outbox BEFORE INSERT ON \"BusinessMutationOutbox\" "
                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
             return true;
           }},
          click(QStringLiteral("quickAction_sale")),
          clickOn(QStringLiteral("Add Customer"),
                  [] { return topButton(QStringLiteral("Add Customer")); }),
          type(QStringLiteral("customerNameField"), QStringLiteral("Hamid")),
          clickOn(QStringLiteral("the dialog's Save"),
                  [] { return topButton(QStringLiteral("Save")); }),
          pause(300),
          clickOn(QStringLiteral("the dialog's Cancel"),
                  [] { return topButton(QStringLiteral("Cancel")); }),
          waitUntil(QStringLiteral("the dialog closed"),
                    [] { return !anyVisible(QStringLiteral("customerNameField")); }),
          pause(300),
          {QStringLiteral("what is held and listed"), [](qint64) {
             auto* page = visible<SalePage>(QStringLiteral("salePage"));
             if (!page) return false;
             QStringList held;
             for (const Customer& customer : AppState::instance().customers()) {
               held << customer.name;
             }
             // The rows of the page's customer list, as its model gives them to the screen.
             QStringList listed;
             QAbstractItemModel* rows = page->wholesaleList()->model();
             for (int row = 0; row < rows->rowCount(); ++row) {
               listed << rows->index(row, 0).data(CustomerListModel::NameRole).toString();
             }
             std::fprintf(stdout, "customers: %s\nlisted: %s\n",
                          qPrintable(held.join(QLatin1Char(','))),
                          qPrintable(listed.join(QLatin1Char(','))));
             std::fflush(stdout);
             return true;
           }}};
}

// A visible push button anywhere in the program that reads `text` (a dialog's Save, a question's
// Delete).
QWidget* shownButton(const QString& text) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (QPushButton* button : top->findChildren<QPushButton*>()) {
      if (button->isVisible() && button->text() == text) return button;
    }
  }
  return nullptr;
}

// What the stock is worth as the screens read it (each item's quantity at its price) and as the
// store holds it.
void printStockValue() {
  const auto worth = [](const QList<Item>& items) {
    double value = 0;
    for (const Item& item : items) {
      if (!item.deleted) value += item.quantity * item.price;
    }
    return QString::number(value, 'f', 2);
  };
  std::fprintf(stdout, "stock value: %s\nstored stock value: %s\n",
               qPrintable(worth(AppState::instance().items())),
               qPrintable(worth(LocalStorageService::instance().loadItems())));
  std::fflush(stdout);
}

Step offlineWithItem(const QString& name, double quantity, double price) {
  return {QStringLiteral("the item ") + name, [=](qint64) {
            Item item;
            item.name = name;
            item.quantity = quantity;
            item.price = price;
            AppState::instance().createManualItem(item);
            return true;
          }};
}

// Items, the pencil of Gold (1000 at 1000), Price 2000000000 typed and Save pressed: the program
// prints what the field holds, whether the dialog stayed, its reason and the price kept.
QList<Step> itemPricePastTheCeiling() {
  return {waitUntil(QStringLiteral("the login card"), atLoginCard),
          click(QStringLiteral("useOfflineButton")),
          offlineWithItem(QStringLiteral("Gold"), 1000, 1000),
          click(QStringLiteral("quickAction_items")),
          {QStringLiteral("Gold's pencil"),
           [](qint64) {
             MyApp* app = root();
             Route* top = app ? app->navigator().top() : nullptr;
             auto* page = top ? top->findChild<AddItemPage*>() : nullptr;
             if (!page || !page->isVisible()) return false;
             for (int row = 0; row < page->model()->rowCount(); ++row) {
               const QModelIndex index = page->model()->index(row);
               if (index.data(Qt::DisplayRole).toString() != QLatin1String("Gold")) continue;
               const QRect pencil = page->delegate()->hitRect(index, ItemListDelegate::Part::edit);
               QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, pencil.center());
               return true;
             }
             return false;
           }},
          {QStringLiteral("the price typed"),
           [](qint64) {
             auto* price = visible<QLineEdit>(QStringLiteral("editItemPrice"));
             if (!price) return false;
             price->setFocus();
             price->selectAll();
             QTest::keyClicks(price, QStringLiteral("2000000000"));
             return true;
           }},
          clickOn(QStringLiteral("the dialog's Save"),
                  [] { return shownButton(QStringLiteral("Save")); }),
          pause(300),
          {QStringLiteral("what the dialog and the store hold"),
           [](qint64) {
             auto* price = visible<QLineEdit>(QStringLiteral("editItemPrice"));
             double kept = -1;
             for (const Item& item : LocalStorageService::instance().loadItems()) {
               if (item.name == QLatin1String("Gold")) kept = item.price;
             }
             std::fprintf(stdout, "dialog: %s\nfield: %s\nreason: %s\nstored price: %.2f\n",
                          price ? "open" : "closed", price ? qPrintable(price->text()) : "",
                          price ? qPrintable(price->toolTip()) : "", kept);
             std::fflush(stdout);
             return true;
           }},
          clickOn(QStringLiteral("the dialog's Cancel"),
                  [] { return shownButton(QStringLiteral("Cancel")); }),
          waitUntil(QStringLiteral("the dialog closed"),
                    [] { return !anyVisible(QStringLiteral("editItemPrice")); })};
}

// The sales not deleted, as the screens read them or of `sales`.
int liveSales(const QList<Sale>& sales) {
  return int(
      std::count_if(sales.cbegin(), sales.cend(), [](const Sale& sale) { return !sale.deleted; }));
}
int liveSales() { return liveSales(AppState::instance().sales()); }

// Gold 1000 at 999,000,000, a sale of 910 Gold to Karim, Platinum 1000 at 900,000,000; then the
// sale deleted from Karim's sale card: the program prints the message shown, whether the sale is
// still held and stored, and the stock value.
QList<Step> saleDeletePastTheCeiling() {
  QList<Step> steps{
      waitUntil(QStringLiteral("the login card"), atLoginCard),
      click(QStringLiteral("useOfflineButton")),
      offlineWithItem(QStringLiteral("Gold"), 1000, 999000000),
      {QStringLiteral("a sale of 910 Gold"),
       [](qint64) {
         AppState& state = AppState::instance();
         state.addCustomer(QStringLiteral("Karim"), QStringLiteral("0300"), std::nullopt);
         Sale sale;
         for (const Customer& customer : state.customers()) {
           if (customer.name == QLatin1String("Karim")) sale.customerId = customer.customerId;
         }
         sale.lines.append(SaleLine{.itemName = QStringLiteral("Gold"),
                                    .quantity = 910,
                                    .rate = 999000000,
                                    .isSaved = true});
         state.addSale(sale);
         return true;
       }},
      offlineWithItem(QStringLiteral("Platinum"), 1000, 900000000),
      {QStringLiteral("the stock before"),
       [](qint64) {
         printStockValue();
         return true;
       }},
      click(QStringLiteral("quickAction_sale")),
      {QStringLiteral("Karim's row"),
       [](qint64) {
         auto* page = visible<SalePage>(QStringLiteral("salePage"));
         QAbstractItemModel* rows = page ? page->wholesaleList()->model() : nullptr;
         for (int row = 0; rows && row < rows->rowCount(); ++row) {
           const QModelIndex index = rows->index(row, 0);
           if (index.data(CustomerListModel::NameRole).toString() != QLatin1String("Karim")) {
             continue;
           }
           QListView* list = page->wholesaleList();
           QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                             list->visualRect(index).center());
           return true;
         }
         return false;
       }},
      {QStringLiteral("the sale's folded card"),
       [](qint64) {
         MyApp* app = root();
         Route* top = app ? app->navigator().top() : nullptr;
         auto* page = top ? top->findChild<SaleFormPage*>() : nullptr;
         if (!page || !page->isVisible()) return false;
         // The new sale's card stands open; the stored sale's is folded below it.
         for (int row = 0; row < page->model()->rowCount(); ++row) {
           const QModelIndex index = page->model()->index(row);
           if (page->listView()->indexWidget(index)) continue;
           QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {},
                             page->listView()->visualRect(index).center());
           return true;
         }
         return false;
       }},
      clickOn(QStringLiteral("the sale's delete"),
              []() -> QWidget* {
                for (QWidget* button :
                     mainWindow()->findChildren<QWidget*>(QStringLiteral("deleteSaleButton"))) {
                  QWidget* card = button->parentWidget();
                  while (card && !qobject_cast<SaleCartCard*>(card)) card = card->parentWidget();
                  // The stored sale's card, not the new sale's.
                  if (button->isVisible() && card &&
                      qobject_cast<SaleCartCard*>(card)->state().isSaved()) {
                    return button;
                  }
                }
                return nullptr;
              }),
      clickOn(QStringLiteral("the question's Delete"),
              [] { return shownButton(QStringLiteral("Delete")); }),
      waitUntil(QStringLiteral("a message, or the sale gone"),
                [] { return SnackBarHelper::current() != nullptr || liveSales() == 0; }),
      {QStringLiteral("what is shown and kept"), [](qint64) {
         QStringList message;
         QWidget* bar = SnackBarHelper::current();
         for (QLabel* label : bar ? bar->findChildren<QLabel*>() : QList<QLabel*>{}) {
           message << label->text();
         }
         std::fprintf(stdout, "message: %s\nsales held: %d\nsales stored: %d\n",
                      qPrintable(message.join(QLatin1Char(' '))), liveSales(),
                      liveSales(LocalStorageService::instance().loadSales()));
         printStockValue();
         return true;
       }}};
  return steps;
}

QList<Step> stepsOf(const QString& scenario) {
  QList<Step> steps;
  if (scenario == QLatin1String("owner")) {
    steps = ownerSignsIn() + sessionRuns();
  } else if (scenario.startsWith(QLatin1String("staff"))) {
    steps = staffSignsIn() + sessionRuns();
    if (scenario == QLatin1String("staff-revoked-unsent")) {
      steps += revokedWithUnsentWorkThenANewCode();
    } else if (scenario == QLatin1String("staff-revoked")) {
      steps.append(say(QStringLiteral("signed-in")));
      steps.append(waitUntil(QStringLiteral("the ended-access screen"), [] {
        return topRoute() == QLatin1String("qr_scanner") &&
               visible<QWidget>(QStringLiteral("accessEndedBanner"));
      }));
    }
  } else if (scenario == QLatin1String("fonts")) {
    steps = fontDay();
  } else if (scenario == QLatin1String("narrow-home")) {
    steps = narrowHomeAfterLogOut();
  } else if (scenario == QLatin1String("quick-sell")) {
    steps = quickSellDoubleClickThenTap();
  } else if (scenario == QLatin1String("refused-customer")) {
    steps = refusedCustomer();
  } else if (scenario == QLatin1String("item-price-past-ceiling")) {
    steps = itemPricePastTheCeiling();
  } else if (scenario == QLatin1String("sale-delete-past-ceiling")) {
    steps = saleDeletePastTheCeiling();
  }
  steps.append(say(QStringLiteral("closing")));
  steps.append({QStringLiteral("the window's close"), [](qint64) {
                  mainWindow()->close();
                  return true;
                }});
  return steps;
}

// Runs the steps one by one from a timer of the program's own event loop.
class Driver : public QObject {
 public:
  explicit Driver(QList<Step> steps) : QObject(QCoreApplication::instance()), steps_(steps) {
    connect(&tick_, &QTimer::timeout, this, [this] { tick(); });
    tick_.start(50);
    inStep_.start();
  }

 private:
  void tick() {
    // A step may open a dialog whose own loop ticks again meanwhile.
    if (busy_ || at_ >= steps_.size()) return;
    busy_ = true;
    const Step& step = steps_[at_];
    if (step.run(inStep_.elapsed())) {
      ++at_;
      inStep_.restart();
    } else if (inStep_.elapsed() > 60000) {
      std::fprintf(stderr, "driver: %s was not reached\n", qPrintable(step.what));
      std::fflush(stderr);
      at_ = steps_.size();
      QCoreApplication::exit(3);
    }
    busy_ = false;
  }

  QList<Step> steps_;
  qsizetype at_ = 0;
  bool busy_ = false;
  QElapsedTimer inStep_;
  QTimer tick_;
};

QString childScenario;

void startDriver() { new Driver(stepsOf(childScenario)); }

int runChild(int argc, char** argv) {
  childScenario = QString::fromLocal8Bit(argv[2]);
  qAddPreRoutine(startDriver);
  // The program sees its own name and no switch of the test's.
  std::vector<char*> programArgs{argv[0]};
  for (int i = 3; i < argc; ++i) programArgs.push_back(argv[i]);
  int programArgc = int(programArgs.size());
  programArgs.push_back(nullptr);
  return runProgram(programArgc, programArgs.data());
}

// ---- The parent ----------------------------------------------------------------------------

struct ChildEnd {
  bool closed = false;  // the driver reached the close
  bool exited = false;  // the process ended within the cap after the close
  int exitCode = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QByteArray out;
  QByteArray err;
};

class ProgramChild {
 public:
  explicit ProgramChild(const QString& scenario, const QList<QPair<QString, QString>>& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
    // Offscreen unless the run names a platform (xcb under Xvfb, to watch it at a screen).
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // No desktop keychain: the sign-in is kept for the running program only.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent"));
    if (!env.contains(QStringLiteral("ASAN_OPTIONS"))) {
      env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    for (const auto& [name, value] : extra) env.insert(name, value);
    process_.setProcessEnvironment(env);
    QStringList command{QCoreApplication::applicationFilePath(), QLatin1String(kChildSwitch),
                        scenario};
    // A tool to run the child under (valgrind, gdb --batch), for looking into a failure by hand.
    const QString wrapper = qEnvironmentVariable("QUORVANE_TEST_CHILD_WRAPPER");
    if (!wrapper.isEmpty()) command = wrapper.split(QLatin1Char(' '), Qt::SkipEmptyParts) + command;
    process_.start(command.takeFirst(), command);
  }
  ~ProgramChild() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool waitForLine(const QByteArray& line, std::chrono::milliseconds cap = 180s) {
    return QTest::qWaitFor(
               [&] {
                 out_ += process_.readAllStandardOutput();
                 return out_.split('\n').contains(line) || process_.state() == QProcess::NotRunning;
               },
               int(cap.count())) &&
           out_.split('\n').contains(line);
  }

  // Waits for the driver to close the window, then for the process to end.
  ChildEnd end() {
    ChildEnd result;
    result.closed = waitForLine("closing");
    if (result.closed) {
      result.exited = process_.waitForFinished(int(std::chrono::milliseconds(kCloseCap).count()));
    } else {
      process_.waitForFinished(1000);
    }
    result.exitCode = process_.exitCode();
    result.status = process_.exitStatus();
    result.out = out_ + process_.readAllStandardOutput();
    result.err = process_.readAllStandardError();
    return result;
  }

 private:
  QTemporaryDir home_;
  QProcess process_;
  QByteArray out_;
};

// What the C library, the sanitizers and Qt print when an end goes wrong.
QStringList endFaults(const QByteArray& err) {
  QStringList seen;
  for (const char* sign : {"AddressSanitizer", "invalid pointer", "double free", "corrupted",
                           "Segmentation", "QString::replace(): called on an invalid",
                           "No TLS backend is available", "Timers cannot be stopped", "driver:"}) {
    if (err.contains(sign)) seen << QString::fromLatin1(sign);
  }
  return seen;
}

void expectCleanEnd(const ChildEnd& end) {
  ASSERT_TRUE(end.closed) << "the driver never closed the window\n"
                          << end.err.right(4000).constData();
  EXPECT_TRUE(end.exited) << "the process was still running 10 s after the window closed";
  EXPECT_EQ(end.status, QProcess::NormalExit) << end.err.right(4000).constData();
  EXPECT_EQ(end.exitCode, 0) << end.err.right(4000).constData();
  EXPECT_TRUE(endFaults(end.err).isEmpty())
      << endFaults(end.err).join(QStringLiteral(", ")).toStdString() << "\n"
      << end.err.right(4000).constData();
}

// The backend's HTTPS front, as scripts/run --cloud hands it to the program.
QList<QPair<QString, QString>> cloudEnvironment(const QString& party) {
  const QString folder = cloudtest::Backend::folder();
  QFile url(folder + QStringLiteral("/gateway.https.url"));
  EXPECT_TRUE(url.open(QIODevice::ReadOnly));
  return {{QStringLiteral("QUORVANE_BACKEND_URL"), QString::fromUtf8(url.readAll()).trimmed()},
          {QStringLiteral("QUORVANE_BACKEND_CA_FILE"), folder + QStringLiteral("/ca.pem")},
          {QStringLiteral("QUORVANE_BACKEND_CLIENT_KEY"),
           QString::fromUtf8(cloudtest::Backend::clientKey())},
          {QStringLiteral("QUORVANE_TEST_PARTY"), party}};
}

// An owner with one party in the cloud, for the device's first sync to bring down.
cloudtest::Owner ownerWithParty(const QString& party) {
  cloudtest::Owner owner = cloudtest::Backend::newOwner(QStringLiteral("end"));
  const QString now = cloudtest::nowIso();
  EXPECT_EQ(cloudtest::Backend::upsert(
                owner, QStringLiteral("parties"),
                QJsonArray{QJsonObject{{"party_id", cloudtest::uniqueId(QStringLiteral("party"))},
                                       {"owner_uid", owner.uid},
                                       {"name", party},
                                       {"created_at", now},
                                       {"updated_at", now},
                                       {"deleted", false},
                                       {"review_status", 0}}},
                QStringLiteral("party_id")),
            201);
  return owner;
}

struct StaffCode {
  QString code;
  QString tokenId;
};

StaffCode staffCode(const cloudtest::Owner& owner) {
  const QString roleId = cloudtest::Backend::createRole(owner, QStringLiteral("Manager"));
  StaffCode made;
  made.code = cloudtest::randomOtp();
  made.tokenId = cloudtest::Backend::publishOtp(owner, roleId, made.code);
  return made;
}

TEST(ProgramEnd, ClosingAfterAnOwnersCloudSessionEndsWithStatusZero) {
  const QString party = QStringLiteral("Karachi Traders");
  const cloudtest::Owner owner = ownerWithParty(party);
  QList<QPair<QString, QString>> env = cloudEnvironment(party);
  env += {{QStringLiteral("QUORVANE_TEST_EMAIL"), owner.email},
          {QStringLiteral("QUORVANE_TEST_PASSWORD"), QStringLiteral("correct horse")}};
  ProgramChild child(QStringLiteral("owner"), env);
  expectCleanEnd(child.end());
}

TEST(ProgramEnd, ClosingAfterAStaffCodeSessionEndsWithStatusZero) {
  const QString party = QStringLiteral("Lahore Mills");
  const cloudtest::Owner owner = ownerWithParty(party);
  QList<QPair<QString, QString>> env = cloudEnvironment(party);
  env += {{QStringLiteral("QUORVANE_TEST_CODE"), staffCode(owner).code}};
  ProgramChild child(QStringLiteral("staff"), env);
  expectCleanEnd(child.end());
}

TEST(ProgramEnd, ClosingAfterTheOwnerRevokedTheStaffCodeEndsWithStatusZero) {
  const QString party = QStringLiteral("Quetta Wholesale");
  const cloudtest::Owner owner = ownerWithParty(party);
  const StaffCode code = staffCode(owner);
  QList<QPair<QString, QString>> env = cloudEnvironment(party);
  env += {{QStringLiteral("QUORVANE_TEST_CODE"), code.code}};
  ProgramChild child(QStringLiteral("staff-revoked"), env);
  ASSERT_TRUE(child.waitForLine("signed-in")) << "the staff program never signed in";
  EXPECT_TRUE(cloudtest::Backend::rpc(QStringLiteral("revoke_qr_token"),
                                      {{"p_owner_uid", owner.uid}, {"p_token_id", code.tokenId}},
                                      owner.accessToken)
                  .toObject()
                  .value(QLatin1String("ok"))
                  .toBool());
  expectCleanEnd(child.end());
}

// The program reaches the front through a link the test cuts, as a network that goes away.
TEST(ProgramEnd, ANewCodeAfterTheUnsentListOfARevokedSignInReachesHomeAndEndsWithStatusZero) {
  const QString party = QStringLiteral("Multan Stores");
  const cloudtest::Owner owner = ownerWithParty(party);
  const StaffCode code = staffCode(owner);
  const QUrl front(QString::fromUtf8([] {
    QFile url(cloudtest::Backend::folder() + QStringLiteral("/gateway.https.url"));
    return url.open(QIODevice::ReadOnly) ? url.readAll().trimmed() : QByteArray();
  }()));
  ASSERT_TRUE(front.isValid());
  cloudtest::CuttableLink link(QStringLiteral("127.0.0.1"), quint16(front.port()));
  QUrl throughLink = front;
  throughLink.setPort(link.port());
  QTemporaryDir words;
  QList<QPair<QString, QString>> env = cloudEnvironment(party);
  for (auto& [name, value] : env) {
    if (name == QLatin1String("QUORVANE_BACKEND_URL")) value = throughLink.toString();
  }
  env += {{QStringLiteral("QUORVANE_TEST_CODE"), code.code},
          {QStringLiteral("QUORVANE_TEST_NEXT_CODE"), staffCode(owner).code},
          {QStringLiteral("QUORVANE_TEST_SIGNALS"), words.path()}};
  ProgramChild child(QStringLiteral("staff-revoked-unsent"), env);
  ASSERT_TRUE(child.waitForLine("signed-in")) << "the staff program never signed in";

  link.cut();
  QFile offline(words.filePath(QStringLiteral("offline")));
  ASSERT_TRUE(offline.open(QIODevice::WriteOnly));
  ASSERT_TRUE(child.waitForLine("customer-added"));
  EXPECT_TRUE(cloudtest::Backend::rpc(QStringLiteral("revoke_qr_token"),
                                      {{"p_owner_uid", owner.uid}, {"p_token_id", code.tokenId}},
                                      owner.accessToken)
                  .toObject()
                  .value(QLatin1String("ok"))
                  .toBool());
  ASSERT_TRUE(link.reopen());
  expectCleanEnd(child.end());
}

TEST(ProgramEnd, TwentyRoundsOfFontChangesAndLogOutsThenCloseEndWithStatusZero) {
  ProgramChild child(QStringLiteral("fonts"));
  expectCleanEnd(child.end());
}

// At 420 px the home page fits its width after new fonts, a log-out and "Use Offline App".
TEST(ProgramEnd, TheNarrowHomePageFitsItsWidthAfterLogOutAndUseOfflineApp) {
  ProgramChild child(QStringLiteral("narrow-home"));
  const ChildEnd end = child.end();
  expectCleanEnd(end);
  EXPECT_TRUE(end.out.contains("sideways: 0\n")) << end.out.constData();
}

// A double-click on Quick Sell's "Sell" makes one sale and a later tap another.
TEST(ProgramEnd, QuickSellDoubleClickThenATapMakeTwoSales) {
  ProgramChild child(QStringLiteral("quick-sell"));
  const ChildEnd end = child.end();
  expectCleanEnd(end);
  EXPECT_TRUE(end.out.contains("sales: 2\n")) << end.out.constData();
}

// A customer whose outbox row the store refused is neither held nor listed.
TEST(ProgramEnd, ACustomerWhoseRowTheStoreRefusedIsNeitherHeldNorListed) {
  ProgramChild child(QStringLiteral("refused-customer"));
  const ChildEnd end = child.end();
  expectCleanEnd(end);
  EXPECT_TRUE(end.out.contains("customers: Zara\n")) << end.out.constData();
  EXPECT_TRUE(end.out.contains("listed: Zara\n")) << end.out.constData();
}

// A figure typed past the ceiling into an item's price stays whole in its field, refused with
// its reason, and Save stores nothing.
TEST(ProgramEnd, AnItemPriceTypedPastTheCeilingIsKeptWholeAndNotStored) {
  ProgramChild child(QStringLiteral("item-price-past-ceiling"));
  const ChildEnd end = child.end();
  expectCleanEnd(end);
  EXPECT_TRUE(end.out.contains("dialog: open\n")) << end.out.constData();
  EXPECT_TRUE(end.out.contains("field: 2000000000\n")) << end.out.constData();
  EXPECT_TRUE(end.out.contains("reason: Stock value at most 1,000,000,000,000\n"))
      << end.out.constData();
  EXPECT_TRUE(end.out.contains("stored price: 1000.00\n")) << end.out.constData();
}

// A sale delete whose stock would carry the stock value past the ceiling is refused with the
// total named; the sale and the stock value stay.
TEST(ProgramEnd, ASaleDeletePastTheCeilingIsRefusedAndTheStockValueStays) {
  ProgramChild child(QStringLiteral("sale-delete-past-ceiling"));
  const ChildEnd end = child.end();
  expectCleanEnd(end);
  EXPECT_TRUE(end.out.contains("message: Stock value at most 1,000,000,000,000\n"))
      << end.out.constData();
  EXPECT_TRUE(end.out.contains("sales held: 1\nsales stored: 1\n")) << end.out.constData();
  const QList<QByteArray> lines = end.out.split('\n');
  QByteArrayList values;
  for (const QByteArray& line : lines) {
    if (line.startsWith("stock value: ") || line.startsWith("stored stock value: ")) {
      values << line.mid(line.indexOf(": ") + 2);
    }
  }
  ASSERT_EQ(values.size(), 4) << end.out.constData();
  EXPECT_EQ(values, QByteArrayList(4, "989910000000.00")) << end.out.constData();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && qstrcmp(argv[1], kChildSwitch) == 0) return runChild(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
