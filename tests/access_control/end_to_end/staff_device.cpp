#include "access_control/end_to_end/staff_device.h"

#include <poll.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTextStream>
#include <optional>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_modules.h"
#include "access_control/application/permission_service.h"
#include "access_control/end_to_end/program_on_screen.h"
#include "pages/sales/sale_cart_card.h"
#include "pages/sales/sale_form_entries_model.h"
#include "pages/sales/sale_form_page.h"
#include "pages/sales/sale_page.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/unsent_changes.h"
#include "widgets/navigator.h"

namespace StaffDevice {
namespace {

// A step that cannot go on: its answer names what was missing.
struct StepFailed {
  QString reason;
};

void require(bool holds, const QString& reason) {
  if (!holds) throw StepFailed{reason};
}

// One line of standard input, while the program's event loop keeps running.
std::optional<QString> readLine() {
  static QByteArray pending;
  for (;;) {
    const qsizetype end = pending.indexOf('\n');
    if (end >= 0) {
      const QByteArray line = pending.left(end);
      pending.remove(0, end + 1);
      return QString::fromUtf8(line);
    }
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (::poll(&input, 1, 0) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      pending.append(buffer, got);
      continue;
    }
    QTest::qWait(20);
  }
}

void reply(const QJsonObject& answer) {
  QTextStream out(stdout);
  out << "@reply " << QJsonDocument(answer).toJson(QJsonDocument::Compact) << '\n';
  out.flush();
}

void type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

class Device {
 public:
  QJsonObject handle(const QJsonObject& step) {
    const QString name = step.value(QLatin1String("step")).toString();
    if (name == QLatin1String("start")) return start(step);
    if (name == QLatin1String("login")) return login(step.value(QLatin1String("code")).toString());
    if (name == QLatin1String("sale")) return sale(step);
    if (name == QLatin1String("edit")) return edit(step);
    if (name == QLatin1String("saleAfterRevoke")) return saleAfterRevoke(step);
    if (name == QLatin1String("figures")) return figures(step);
    if (name == QLatin1String("saleOnForm")) return saleOnForm(step);
    if (name == QLatin1String("held")) return held();
    if (name == QLatin1String("logout")) return logout();
    if (name == QLatin1String("unsentWork")) return unsentWork();
    if (name == QLatin1String("unsent")) return unsent();
    if (name == QLatin1String("discardUnsent")) return discardUnsent();
    if (name == QLatin1String("itemEditThenSale")) return itemEditThenSale(step);
    if (name == QLatin1String("buyThenSell")) return buyThenSell(step);
    if (name == QLatin1String("commands")) return commandsOnceSent();
    if (name == QLatin1String("stockOf"))
      return stockOf(step.value(QLatin1String("item")).toString());
    throw StepFailed{QStringLiteral("unknown step ") + name};
  }

 private:
  // With "rememberSecrets", the sign-in is kept in the data folder as a keychain keeps it, and
  // outlasts a restart on that folder.
  QJsonObject start(const QJsonObject& step) {
    if (step.value(QLatin1String("rememberSecrets")).toBool()) {
      program_.rememberSecretsIn(qEnvironmentVariable("XDG_DATA_HOME") +
                                 QStringLiteral("/remembered-secrets.json"));
    }
    const QString failure = program_.start();
    require(failure.isEmpty(), QStringLiteral("start-up failed: ") + failure);
    return {};
  }

  // The home page's login card, its staff login, the code typed and Enter.
  QJsonObject login(const QString& code) {
    program_.click(program_.find<QPushButton>(QStringLiteral("scanCodeButton")));
    require(program_.waitFor([&] { return program_.find<QLineEdit>("accessCodeField"); }),
            QStringLiteral("the staff login did not open"));
    auto* field = program_.find<QLineEdit>(QStringLiteral("accessCodeField"));
    type(field, code);
    QTest::keyClick(field, Qt::Key_Return);
    AuthService& auth = AuthService::instance();
    require(program_.waitFor(
                [&] {
                  return auth.isQRUser() && program_.find<QWidget>("homePage") &&
                         program_.navigator().routes().size() == 1;
                },
                std::chrono::seconds(60)),
            QStringLiteral("not signed in: ") + program_.snackText() + QLatin1Char(' ') +
                (program_.find<QLabel>("errorBanner") ? program_.find<QLabel>("errorBanner")->text()
                                                      : QString()));
    PermissionService& permissions = PermissionService::instance();
    require(program_.waitFor([&] { return permissions.hasPermission("sales.access"); }),
            QStringLiteral("the session holds no sales access"));
    program_.waitForSyncsToEnd();
    QJsonArray held;
    for (const QString& permission : PermissionModules::allPermissions()) {
      if (permissions.hasPermission(permission)) held.append(permission);
    }
    return {{"permissions", held},
            {"staffUser", auth.currentUser() ? auth.currentUser()->uid : QString()}};
  }

  // Home, Sales, and a new sale card filled and saved: on the named customer's form from the
  // Wholesale tab, or on the Retail tab's own form when the step says "retail".
  QJsonObject sale(const QJsonObject& step) {
    program_.click(program_.find<QPushButton>(QStringLiteral("quickAction_sale")));
    auto* page = program_.find<SalePage>(QStringLiteral("salePage"));
    require(page != nullptr, QStringLiteral("the sales page did not open"));
    const bool retail = step.value(QLatin1String("retail")).toBool();
    auto* tabs = program_.find<QTabBar>(QStringLiteral("saleTabs"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(retail ? 1 : 0).center());
    program_.settle();
    if (retail) {
      form_ = page->embeddedRetailForm();
      require(form_ != nullptr && form_->isVisible(), QStringLiteral("no retail sale form"));
    } else {
      const QString customer = step.value(QLatin1String("customer")).toString();
      QListView* list = page->wholesaleList();
      require(program_.waitFor([&] { return rowOf(list, customer).isValid(); }),
              QStringLiteral("no customer ") + customer + QStringLiteral(" on the sales page"));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualRect(rowOf(list, customer)).center());
      program_.settle();
      form_ = program_.find<SaleFormPage>(QStringLiteral("saleFormPage"));
      if (!form_) form_ = program_.top()->findChild<SaleFormPage*>();
      require(form_ != nullptr, QStringLiteral("the sale form did not open"));
    }
    const Sale saved = saveNewSale(step);
    saleId_ = saved.saleId;
    QJsonObject answer = commandsOnceSent();
    answer.insert(QStringLiteral("saleId"), saved.saleId);
    return answer;
  }

  // The sale saved before, opened, its quantity changed and saved again.
  QJsonObject edit(const QJsonObject& step) {
    require(form_ != nullptr, QStringLiteral("no sale form"));
    const SaleCardState* own = nullptr;
    for (const SaleCardHandle& card : form_->cards()) {
      if (card->sale.saleId == saleId_) own = card.get();
    }
    require(own != nullptr, QStringLiteral("the saved sale is not on the form"));
    if (!own->expanded) form_->toggleExpanded(own);
    program_.settle();
    auto* card = qobject_cast<SaleCartCard*>(form_->cardWidgetFor(own));
    require(card != nullptr, QStringLiteral("the saved sale shows no card"));
    require(card->saveEditButton() != nullptr, QStringLiteral("the sale offers no Edit"));
    card->saveEditButton()->click();  // "Edit"
    program_.settle();
    require(own->editing, QStringLiteral("the sale did not open for editing"));
    card = qobject_cast<SaleCartCard*>(form_->cardWidgetFor(own));
    type(card->findChildren<QLineEdit*>(QStringLiteral("qtyField")).value(0),
         step.value(QLatin1String("quantity")).toString());
    card->saveEditButton()->click();  // "Save Sale"
    program_.settle();
    require(!own->editing, QStringLiteral("the edit was not saved: ") + program_.snackText());
    QJsonObject answer = commandsOnceSent();
    const std::optional<Sale> stored = storedSale(saleId_);
    require(stored.has_value(), QStringLiteral("the edited sale is not stored"));
    answer.insert(QStringLiteral("reviewStatus"), stored->reviewStatus);
    answer.insert(QStringLiteral("quantity"), stored->lines.value(0).quantity);
    return answer;
  }

  // A new sale after the owner revoked the code, then a sync from the home page's button.
  QJsonObject saleAfterRevoke(const QJsonObject& step) {
    require(form_ != nullptr, QStringLiteral("no sale form"));
    const QString owner = AuthService::instance().syncOwnerUid().value_or(QString());
    const QString saleId = saveNewSale(step).saleId;
    // Back home and the sync button, as a person would after a write that waits to go out,
    // unless the run the write started has already been refused.
    AuthService& auth = AuthService::instance();
    while (auth.currentUser() && program_.navigator().routes().size() > 1) {
      program_.navigator().maybePop();
      program_.settle();
    }
    if (auth.currentUser()) program_.click(program_.find<QWidget>(QStringLiteral("syncButton")));
    require(
        program_.waitFor([&] { return !auth.currentUser().has_value(); }, std::chrono::seconds(60)),
        QStringLiteral("the device stayed signed in"));
    require(program_.waitFor([&] { return program_.find<QLineEdit>("accessCodeField"); }),
            QStringLiteral("the staff login was not shown"));
    const auto* notice = program_.find<QLabel>(QStringLiteral("accessEndedMessage"));
    const QString message = notice ? notice->text() : QString();
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(owner);
    return {{"saleId", saleId},
            {"message", message},
            {"stillStored", storedSale(saleId).has_value()},
            {"openCommands", openCommands()}};
  }

  // Another sale on the form already open, once the device has pulled what the cloud holds.
  QJsonObject saleOnForm(const QJsonObject& step) {
    require(form_ != nullptr, QStringLiteral("no sale form"));
    program_.waitForSyncsToEnd();
    const Sale saved = saveNewSale(step);
    QJsonObject answer = commandsOnceSent();
    answer.insert(QStringLiteral("saleId"), saved.saleId);
    return answer;
  }

  // What the person reads of the device's sales: the all-time "Total Sales", the stock the
  // sale card holds back for the item, the sales in recent activity, and per sale on the open
  // form what its card says where "(saved)" stands and whether it offers a receipt.
  QJsonObject figures(const QJsonObject& step) {
    program_.waitForSyncsToEnd();
    AppState& state = AppState::instance();
    QJsonObject cards;
    if (form_) {
      for (int row = 0; row < form_->model()->rowCount(); ++row) {
        const QModelIndex index = form_->model()->index(row);
        if (index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) continue;
        cards.insert(index.data(SaleFormEntriesModel::TitleRole).toString(),
                     QJsonObject{{"saved", index.data(SaleFormEntriesModel::SavedRole).toString()},
                                 {"receipt",
                                  index.data(SaleFormEntriesModel::ReceiptOfferedRole).toBool()}});
      }
    }
    QJsonArray activity;
    for (const ActivityRecordTime& entry : state.activityIndex().sales) {
      activity.append(state.sales()[entry.record].saleId);
    }
    return {{"totalSales", state.buildOverviewSnapshot(QStringLiteral("all_time")).totalSales},
            {"reserved",
             state.reservedQuantityForPendingSales(step.value(QLatin1String("item")).toString())},
            {"activity", activity},
            {"cards", cards}};
  }

  // What the device shows and holds of the owner's purchases: the suppliers of the purchases in
  // recent activity, and the rows of each kind in its store.
  QJsonObject held() {
    program_.waitForSyncsToEnd();
    AppState& state = AppState::instance();
    QJsonArray activity;
    for (const ActivityRecordTime& entry : state.activityIndex().purchases) {
      activity.append(state.purchases()[entry.record].partyName);
    }
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(AuthService::instance().syncOwnerUid().value_or(QString()));
    const DateTime all;
    return {{"activityPurchases", activity},
            {"storedPurchases", store.loadAllPurchasesForSync(all).size()},
            {"storedParties", store.loadAllPartiesForSync(all).size()},
            {"storedPayments", store.loadAllPaymentsForSync(all).size()},
            {"storedCustomers", store.loadAllCustomersForSync(all).size()}};
  }

  // With the cloud out of reach: customer "Unsent Cust", party "Unsent Party" and a purchase of
  // 20 "Bolt" from it, through the program's own write calls.
  QJsonObject unsentWork() {
    AppState& state = AppState::instance();
    state.addCustomer(QStringLiteral("Unsent Cust"), QStringLiteral("0311"), std::nullopt);
    state.addParty(QStringLiteral("Unsent Party"), QStringLiteral("0322"));
    QString partyId;
    for (const Party& party : state.parties()) {
      if (party.name == QLatin1String("Unsent Party")) partyId = party.partyId;
    }
    require(!partyId.isEmpty(), QStringLiteral("the party was not added"));
    Purchase purchase{.receiptNo = 7,
                      .date = state.now(),
                      .partyName = QStringLiteral("Unsent Party"),
                      .partyId = partyId};
    purchase.lines.append(PurchaseLine({.product = QStringLiteral("Bolt"),
                                        .quantity = 20,
                                        .price = 5,
                                        .isSaved = true,
                                        .dateTime = state.now()}));
    state.addPurchase(purchase);
    const PurchaseLine& line = purchase.lines.first();
    state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId,
                                      line.product, line.price, purchase.purchaseId, line.quantity,
                                      std::nullopt);
    program_.waitForSyncsToEnd();
    return {{"openCommands", openCommands()}};
  }

  // A new item at a price, its price edited (for the owner's review), then some of it sold,
  // through the program's own write calls.
  QJsonObject itemEditThenSale(const QJsonObject& step) {
    AppState& state = AppState::instance();
    const QString name = step.value(QLatin1String("item")).toString();
    state.createManualItem(Item{.name = name,
                                .quantity = step.value(QLatin1String("quantity")).toDouble(),
                                .price = step.value(QLatin1String("price")).toDouble()});
    program_.waitForSyncsToEnd();
    std::optional<Item> made;
    for (const Item& item : state.items()) {
      if (item.name == name && !item.deleted) made = item;
    }
    require(made.has_value(), QStringLiteral("the item was not added"));
    made->price = step.value(QLatin1String("newPrice")).toDouble();
    state.updateManualItem(*made);
    program_.waitForSyncsToEnd();
    Sale sale{.receiptNo = 900, .date = state.now(), .customerName = QStringLiteral("Walk-in")};
    sale.customerId = QStringLiteral("RETAIL");
    sale.lines = {SaleLine{.itemName = name,
                           .quantity = step.value(QLatin1String("sold")).toDouble(),
                           .rate = made->price,
                           .isSaved = true,
                           .dateTime = state.now()}};
    state.addSale(sale);
    return commandsOnceSent();
  }

  // A purchase of "bought" of an item at "cost" from supplier Karim Mills, its stock taken in as
  // the purchase screen takes it, then a walk-in sale of "sold" of it at "rate" (none without
  // "sold"): one write after the other, with no sync run between them. With "wait", the answer
  // comes once the runs that follow have sent what they could.
  QJsonObject buyThenSell(const QJsonObject& step) {
    AppState& state = AppState::instance();
    const QString supplier = QStringLiteral("Karim Mills");
    const auto supplierId = [&] {
      for (const Party& party : state.parties()) {
        if (party.name == supplier && !party.deleted) return party.partyId;
      }
      return QString();
    };
    if (supplierId().isEmpty()) {
      state.addParty(supplier, QStringLiteral("0321"));
      program_.waitForSyncsToEnd();
    }
    require(!supplierId().isEmpty(), QStringLiteral("the supplier was not added"));
    const QString item = step.value(QLatin1String("item")).toString();
    Purchase purchase{
        .receiptNo = 500, .date = state.now(), .partyName = supplier, .partyId = supplierId()};
    purchase.lines.append(PurchaseLine({.product = item,
                                        .quantity = step.value(QLatin1String("bought")).toDouble(),
                                        .price = step.value(QLatin1String("cost")).toDouble(),
                                        .isSaved = true,
                                        .dateTime = state.now()}));
    state.addPurchase(purchase);
    const PurchaseLine& line = purchase.lines.first();
    state.addOrUpdateItemFromPurchase(QStringLiteral("General"), line.dateTime, line.lineId,
                                      line.product, line.price, purchase.purchaseId, line.quantity,
                                      std::nullopt);
    if (step.value(QLatin1String("sold")).toDouble() > 0) {
      Sale sale{.receiptNo = 501, .date = state.now(), .customerName = QStringLiteral("Walk-in")};
      sale.customerId = QStringLiteral("RETAIL");
      sale.lines = {SaleLine{.itemName = item,
                             .quantity = step.value(QLatin1String("sold")).toDouble(),
                             .rate = step.value(QLatin1String("rate")).toDouble(),
                             .isSaved = true,
                             .dateTime = state.now()}};
      state.addSale(sale);
    }
    if (!step.value(QLatin1String("wait")).toBool()) return {};
    return commandsOnceSent();
  }

  // What the device holds of an item once its syncs ended: its quantity, its batches' sum and
  // its manual stock-ins.
  QJsonObject stockOf(const QString& name) {
    program_.click(program_.find<QWidget>(QStringLiteral("syncButton")));
    program_.waitForSyncsToEnd();
    const AppState& state = AppState::instance();
    double quantity = 0;
    double batches = 0;
    int manualIns = 0;
    for (const Item& item : state.items()) {
      if (item.name == name && !item.deleted) quantity += item.quantity;
    }
    for (const StockBatch& batch : state.stockBatches()) {
      if (batch.productName == name && !batch.deleted) batches += batch.remainingQuantity;
    }
    for (const StockMovement& movement : state.stockMovements()) {
      if (movement.productName == name && movement.type == StockMovementType::stockIn &&
          movement.sourceType == StockMovementSourceType::manualItem) {
        ++manualIns;
      }
    }
    return {{"quantity", quantity}, {"batches", batches}, {"manualStockIns", manualIns}};
  }

  // What the device lists as left unsent by an earlier sign-in, and what its store holds of it.
  QJsonObject unsent() {
    program_.waitForSyncsToEnd();
    QJsonArray listed;
    for (const BusinessMutationOutbox& row : UnsentChanges::leftByOthers()) {
      listed.append(row.commandType);
    }
    LocalStorageService& store = LocalStorageService::instance();
    store.setScope(AuthService::instance().syncOwnerUid().value_or(QString()));
    const DateTime all;
    QJsonArray customers, parties, items, batches, movements;
    for (const Customer& row : store.loadAllCustomersForSync(all)) customers.append(row.name);
    for (const Party& row : store.loadAllPartiesForSync(all)) parties.append(row.name);
    for (const Item& row : store.loadAllItemsForSync(all)) {
      items.append(row.name + QLatin1Char(' ') + QString::number(row.quantity));
    }
    for (const StockBatch& row : store.loadAllStockBatchesForSync(all)) {
      batches.append(row.productName);
    }
    for (const StockMovement& row : store.loadAllStockMovementsForSync(all)) {
      movements.append(row.productName);
    }
    QJsonArray sales;
    for (const Sale& row : store.loadAllSalesForSync(all)) {
      if (!row.deleted) sales.append(row.saleId);
    }
    return {{"listed", listed},       {"sales", sales},
            {"customers", customers}, {"parties", parties},
            {"items", items},         {"batches", batches},
            {"movements", movements}, {"purchases", store.loadAllPurchasesForSync(all).size()}};
  }

  // Discard on every change the list offers, then what is left.
  QJsonObject discardUnsent() {
    for (const BusinessMutationOutbox& row : UnsentChanges::leftByOthers()) {
      require(UnsentChanges::discard(row.commandUuid) == UnsentChanges::DiscardOutcome::discarded,
              QStringLiteral("no discard of ") + row.commandType);
    }
    return unsent();
  }

  // Home, Logout and its confirmation: the login card again.
  QJsonObject logout() {
    while (program_.navigator().routes().size() > 1) {
      program_.navigator().maybePop();
      program_.settle();
    }
    program_.click(program_.find<QWidget>(QStringLiteral("logoutButton")));
    require(program_.waitFor([&] { return program_.button(QStringLiteral("Log Out")) != nullptr; }),
            QStringLiteral("no logout question"));
    program_.click(program_.button(QStringLiteral("Log Out")));
    require(program_.waitFor([&] {
      return !AuthService::instance().currentUser() &&
             program_.find<QWidget>(QStringLiteral("scanCodeButton"));
    }),
            QStringLiteral("still signed in"));
    return {};
  }

  // Fills the form's open card and saves it; the sale it added.
  Sale saveNewSale(const QJsonObject& step) {
    QSet<QString> before;
    for (const Sale& sale : AppState::instance().sales()) before.insert(sale.saleId);
    SaleCartCard* card = openCard();
    require(card != nullptr, QStringLiteral("no open sale card"));
    fill(card, step);
    card->saveEditButton()->click();
    program_.settle();
    for (const Sale& sale : AppState::instance().sales()) {
      if (!before.contains(sale.saleId)) return sale;
    }
    throw StepFailed{QStringLiteral("the sale was not saved: ") + program_.snackText()};
  }
  static QModelIndex rowOf(QListView* list, const QString& name) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row, 0);
      if (index.data(CustomerListModel::NameRole).toString() == name) return index;
    }
    return {};
  }
  SaleCartCard* openCard() const {
    for (const SaleCardHandle& card : form_->cards()) {
      if (!card->isSaved()) return qobject_cast<SaleCartCard*>(form_->cardWidgetFor(card.get()));
    }
    return nullptr;
  }
  static void fill(SaleCartCard* card, const QJsonObject& step) {
    type(card->findChildren<QLineEdit*>(QStringLiteral("itemField")).value(0),
         step.value(QLatin1String("item")).toString());
    type(card->findChildren<QLineEdit*>(QStringLiteral("qtyField")).value(0),
         step.value(QLatin1String("quantity")).toString());
    type(card->findChildren<QLineEdit*>(QStringLiteral("rateField")).value(0),
         step.value(QLatin1String("rate")).toString());
  }
  static std::optional<Sale> storedSale(const QString& saleId) {
    return LocalStorageService::instance().loadSaleBySaleId(saleId);
  }
  // The device's commands once the sync runs have sent what they could: those still waiting,
  // those refused for good, and how many the cloud took.
  QJsonObject commandsOnceSent() {
    program_.waitForSyncsToEnd();
    LocalStorageService& store = LocalStorageService::instance();
    program_.waitFor([&] { return store.loadOpenBusinessMutations().isEmpty(); },
                     std::chrono::seconds(30));
    return {{"openCommands", openCommands()},
            {"refusedCommands", refusedCommands()},
            {"sentCommands", store.countBusinessMutations(BusinessMutationStatus::synced)}};
  }
  // The commands the cloud refused for good: type and reason.
  static QJsonArray refusedCommands() {
    QJsonArray refused;
    for (const BusinessMutationOutbox& row :
         LocalStorageService::instance().loadConflictedBusinessMutations()) {
      refused.append(row.commandType + QStringLiteral(": ") + row.errorMessage);
    }
    return refused;
  }
  // The commands still waiting to reach the cloud: their types.
  static QJsonArray openCommands() {
    QJsonArray types;
    for (const BusinessMutationOutbox& row :
         LocalStorageService::instance().loadOpenBusinessMutations()) {
      types.append(row.commandType);
    }
    return types;
  }

  ProgramOnScreen program_;
  QPointer<SaleFormPage> form_;
  QString saleId_;
};

}  // namespace

int run() {
  Device device;
  while (const std::optional<QString> line = readLine()) {
    const QJsonObject step = QJsonDocument::fromJson(line->toUtf8()).object();
    if (step.value(QLatin1String("step")).toString() == QLatin1String("quit")) {
      reply({{"ok", true}});
      return 0;
    }
    QJsonObject answer;
    try {
      answer = device.handle(step);
      answer.insert(QStringLiteral("ok"), true);
    } catch (const StepFailed& failed) {
      answer = {{"ok", false}, {"error", failed.reason}};
    } catch (const std::exception& error) {
      answer = {{"ok", false}, {"error", QString::fromUtf8(error.what())}};
    }
    reply(answer);
  }
  return 1;
}

}  // namespace StaffDevice
