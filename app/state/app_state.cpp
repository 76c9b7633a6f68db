// The object, its counters and caches, the all-or-nothing write and the derived-state refresh.
#include "state/app_state.h"

#include <algorithm>
#include <cstdlib>
#include <future>

#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "state/hash_util.h"
#include "state/item_key.h"
#include "state/working_set_journal.h"

namespace {
template <class T, class KeyOf>
QHash<QString, qsizetype> indexBy(const QList<T>& list, KeyOf keyOf) {
  QHash<QString, qsizetype> index;
  index.reserve(list.size());
  for (qsizetype i = 0; i < list.size(); ++i) insertFirst(index, keyOf(list[i]), i);
  return index;
}
}  // namespace

void WorkingSet::rebuildIndexes() {
  // The movement and batch indexes of a large book are built on worker threads while this one
  // builds the rest: each reads only its own list and fills only its own indexes.
  auto movements = std::async(std::launch::async, [this] { rebuildMovementIndexes(); });
  auto batches = std::async(std::launch::async, [this] { rebuildBatchIndexes(); });
  auto attendance = std::async(std::launch::async, [this] { rebuildAttendanceIndex(); });
  itemById = indexBy(items, [](const Item& r) { return r.itemId; });
  priceById = indexBy(customerItemPrices, [](const CustomerItemPrice& r) { return r.priceId; });
  purchaseById = indexBy(purchases, [](const Purchase& r) { return r.purchaseId; });
  saleById = indexBy(sales, [](const Sale& r) { return r.saleId; });
  partyById = indexBy(parties, [](const Party& r) { return r.partyId; });
  customerById = indexBy(customers, [](const Customer& r) { return r.customerId; });
  itemsByKey.clear();
  for (qsizetype i = 0; i < items.size(); ++i) itemsByKey[itemKeyOf(items[i].name)].append(i);
  rebuildSaleIndexes();
  movements.get();
  batches.get();
  attendance.get();
}

void WorkingSet::rebuildBatchIndexes() {
  batchById = indexBy(stockBatches, [](const StockBatch& r) { return r.batchId; });
  batchesByKey.clear();
  // Many batches name the same product: each name is turned into its key once.
  QHash<QString, QString> keyOfName;
  for (qsizetype i = 0; i < stockBatches.size(); ++i) {
    const QString& name = stockBatches.at(i).productName;
    auto key = keyOfName.constFind(name);
    if (key == keyOfName.cend()) key = keyOfName.insert(name, itemKeyOf(name));
    batchesByKey[*key].append(i);
  }
}

void WorkingSet::appendItem(Item item) {
  insertFirst(itemById, item.itemId, items.size());
  itemsByKey[itemKeyOf(item.name)].append(items.size());
  items.append(std::move(item));
}

void WorkingSet::appendBatch(StockBatch batch) {
  insertFirst(batchById, batch.batchId, stockBatches.size());
  batchesByKey[itemKeyOf(batch.productName)].append(stockBatches.size());
  stockBatches.append(std::move(batch));
}

void WorkingSet::appendParty(Party party) {
  insertFirst(partyById, party.partyId, parties.size());
  parties.append(std::move(party));
}

void WorkingSet::appendCustomer(Customer customer) {
  insertFirst(customerById, customer.customerId, customers.size());
  customers.append(std::move(customer));
}

void WorkingSet::putPurchase(Purchase purchase) {
  const auto found = purchaseById.constFind(purchase.purchaseId);
  if (found != purchaseById.cend()) {
    purchases[*found] = std::move(purchase);
    return;
  }
  purchaseById.insert(purchase.purchaseId, purchases.size());
  purchases.append(std::move(purchase));
}

std::unique_ptr<AppState>& AppState::slot() {
  static std::unique_ptr<AppState> instance;
  return instance;
}

AppState& AppState::instance() {
  std::unique_ptr<AppState>& held = slot();
  if (!held) {
    held.reset(new AppState());
    // When the process ends, the held state is left to the system, which takes its memory back
    // whole: freeing a large book record by record held the exit up for half a second at
    // 100,000 sales and for seconds at 1,000,000. Registered after the slot was built, this
    // runs before the slot's own destructor. Nothing in the state writes on destruction.
    static const bool leftAtExit = [] {
      return std::atexit([] { static_cast<void>(slot().release()); }) == 0;
    }();
    static_cast<void>(leftAtExit);
  }
  return *held;
}

void AppState::resetForTests() { slot().reset(); }

AppState::AppState()
    : partyBalanceMapCache_({&partyListVersion, &purchasesVersion},
                            [this] { return _computeAllPartyBalances(); }),
      customerBalanceMapCache_({&salesVersion, &partyListVersion, &customersVersion},
                               [this] { return _computeAllCustomerBalances(); }),
      categorySuggestionsCache_({&purchasesVersion, &salesVersion, &itemsVersion}, [this] {
        return FormMemorySuggestionService::categorySuggestions(ws_.items, ws_.purchases,
                                                                ws_.sales);
      }) {}

void AppState::configure(AppStatePorts ports) { ports_ = ports; }

LocalStorageService& AppState::storage() const { return LocalStorageService::instance(); }

DateTime AppState::now() const { return ports_.clock ? ports_.clock->now() : DateTime::now(); }

void AppState::_raise(VersionCounter& counter) {
  if (_holdingNews()) {
    if (!pendingCounters_.contains(&counter)) pendingCounters_.append(&counter);
    return;
  }
  counter.raise();
}

void AppState::_notifyPartyListChanged() { _raise(partyListVersion); }
void AppState::_notifyItemsChanged() { _raise(itemsVersion); }
void AppState::_notifyExpenseChanged() { _raise(expenseVersion); }
void AppState::_notifyEmployeesChanged() { _raise(employeesVersion); }
void AppState::_notifyCustomersChanged() { _raise(customersVersion); }
void AppState::_notifyPurchasesChanged() { _raise(purchasesVersion); }
void AppState::_notifySalesChanged() { _raise(salesVersion); }
// The price map follows every change of the held prices as it is cached, so only the counter
// is left to move here.
void AppState::_notifyCustomerItemPricesChanged() { _raise(customerItemPricesVersion); }

void AppState::_allOrNothing(const std::function<void()>& work) {
  // A nested write joins the outer one, whose snapshot and transaction cover it.
  if (writeDepth_ > 0) {
    work();
    return;
  }
  // The book-sized lists are journaled record by record: a copy that shared them would make the
  // write's first change of each copy all of it. The small lists are kept whole, which costs a
  // copy of one only when the write changes it.
  auto journal = std::make_unique<WorkingSetJournal>(ws_);
  journal->keepSmallLists(ws_);
  _journaledWrite(std::move(journal), work, [] {});
}

void AppState::_journaledWrite(std::unique_ptr<WorkingSetJournal> journal,
                               const std::function<void()>& work,
                               const std::function<void()>& committed) {
  journal_ = journal.get();
  ++writeDepth_;
  try {
    storage().runInTransaction([&] { work(); });
  } catch (...) {
    journal_ = nullptr;
    writeDepth_ = 0;
    journal->restore(ws_);
    // Inside a command the news of its earlier writes waits with them: the command's own
    // failure drops it.
    if (!commandJournals_) {
      pendingCounters_.clear();
      pendingSync_ = false;
    }
    throw;
  }
  journal_ = nullptr;
  writeDepth_ = 0;
  committed();
  // The command's outbox row is stored after its step: until it is, this write's undo and its
  // news wait with the command.
  if (commandJournals_) {
    commandJournals_->push_back(std::move(journal));
    return;
  }
  _flushAfterCommit();
}

void AppState::_submitTopLevelCommand(const BusinessMutationCommand& command) {
  std::vector<std::unique_ptr<WorkingSetJournal>> journals;
  commandJournals_ = &journals;
  try {
    ports_.engine->submit(command);
  } catch (...) {
    commandJournals_ = nullptr;
    for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
      (*journal)->restore(ws_);
    }
    pendingCounters_.clear();
    pendingSync_ = false;
    throw;
  }
  commandJournals_ = nullptr;
  // The engine asked for the run once the command's row was stored.
  pendingSync_ = false;
  _flushAfterCommit();
}

void AppState::_flushAfterCommit() {
  const QList<VersionCounter*> counters = std::exchange(pendingCounters_, {});
  const bool sync = std::exchange(pendingSync_, false);
  for (VersionCounter* counter : counters) counter->raise();
  if (sync) _requestCloudSync();
}

void AppState::_requestCloudSync() {
  if (_holdingNews()) {
    pendingSync_ = true;
    return;
  }
  // A write inside an engine command leaves the run to the engine, which asks for it once the
  // command's outbox row has committed: one request per write.
  if (isEngineApplying()) return;
  if (isOfflineMode_ || !ports_.session || !ports_.sync) return;
  const QString owner = ports_.session->syncOwnerUid().value_or(QString()).trimmed();
  if (!owner.isEmpty()) ports_.sync->startSync(owner, false);
}

QString AppState::_ownerUidOrEmpty() const { return ownerUid_.value_or(QString()).trimmed(); }

bool AppState::isOwnerAdminSession() const {
  return !(ports_.session && ports_.session->isQRUser());
}

std::optional<AppUser> AppState::getAppUserById(const QString& userId) {
  return storage().getAppUserById(userId);
}

qint64 AppState::nextPaymentNumber() { return ws_.nextPaymentNo++; }

void AppState::_refreshCountersFromData() {
  qint64 highestSale = 0;
  for (const Sale& sale : ws_.sales) highestSale = std::max(highestSale, sale.receiptNo);
  qint64 highestPayment = 0;
  for (const Payment& payment : ws_.payments) {
    highestPayment = std::max(highestPayment, payment.receiptNo);
  }
  ws_.nextSaleNo = highestSale + 1;
  ws_.nextPaymentNo = highestPayment + 1;
}

void AppState::_persistAll() {
  // Of the held collections only the party-balance map is changed by a refresh; the others were
  // just read from the store and writing them back would change nothing.
  if (ws_.partyBalances == persistedPartyBalances_) return;
  storage().savePartyBalances(ws_.partyBalances);
  persistedPartyBalances_ = ws_.partyBalances;
}

void AppState::refreshDerivedState() {
  _refreshCountersFromData();
  _cleanupDeletedPartyBalances();
  _updateAllBalances();
  _persistAll();
  partyListVersion.raise();
  purchasesVersion.raise();
  salesVersion.raise();
  itemsVersion.raise();
  customerItemPricesVersion.raise();
  customersVersion.raise();
  expenseVersion.raise();
  employeesVersion.raise();
  // The customers' running totals are built here, with the rest of a load's work, rather than
  // inside the first sale or payment saved after it (a walk of every held sale).
  _currentCustomerTotals();
}
