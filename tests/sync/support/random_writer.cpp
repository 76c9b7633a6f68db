/*
 * Makes random business writes on simulated devices and keeps a record of those that went through,
 * for later comparison with what the devices and the server hold. writeOn() picks a write that
 * fits the device's kind; crossOn() makes an owner and a staff device change the same party, and
 * reviewOn() confirms a staff member's edited sale. Most writes go through submit(), which hands a
 * command to the device's engine and notes its uuid, while items and owner sales are put straight
 * into the store. acknowledge() comes after the write, so one refused with
 * DeviceSlotRevokedException is counted in refusedForSlot and not recorded.
 */
#include "support/random_writer.h"

#include "services/sync/business_mutation_payloads.h"
#include "services/sync/device_slot_state.h"

namespace {

// The customerId given to the new sales of both sale methods.
const QString kRetail = QStringLiteral("RETAIL");

template <class R>
QList<R> liveOnly(const QList<R>& rows) {
  QList<R> out;
  for (const R& row : rows) {
    if (!row.deleted) out << row;
  }
  return out;
}

// A row without a creator counts as made by the empty user id, so it doesn't match a real one.
template <class R>
QList<R> createdBy(const QList<R>& rows, const QString& userId) {
  QList<R> out;
  for (const R& row : rows) {
    if (row.createdByUserId.value_or(QString()) == userId) out << row;
  }
  return out;
}

// Bundles a command with the step that stores its row. The step isn't run here but by the engine,
// as applyLocal, once the command is submitted.
BusinessMutationCommand command(const QString& type, QJsonObject payload, const QString& touched,
                                std::function<void(const BusinessMutationContext&)> step) {
  return BusinessMutationCommand{.commandType = type,
                                 .payload = std::move(payload),
                                 .touchedEntities = {touched},
                                 .applyLocal = std::move(step)};
}

}  // namespace

// Must follow the write: it takes updatedAt from the row as stored, and the number of started runs
// and whether one is going on from the device at this moment. `column` and `marker` name the value
// by which the write can be recognised later.
template <class R>
void RandomWriter::acknowledge(SimDevice& device, const QString& table, const QString& key,
                               const QString& column, QJsonValue marker, const R& stored,
                               bool deletion) {
  acknowledged_ << AcknowledgedWrite{.ownerUid = device.profile().ownerUid,
                                     .device = device.profile().name,
                                     .deviceId = device.deviceId(),
                                     .table = table,
                                     .key = key,
                                     .markerColumn = column,
                                     .marker = std::move(marker),
                                     .updatedAt = stored.updatedAt,
                                     .deletion = deletion,
                                     .runsStarted = device.startedRuns,
                                     .duringRun = device.isSyncing()};
}

// Wraps the command's step to learn the uuid the engine gives it. The wrapper refers to local
// variables, so the engine has to run it before submit() returns. If the step wasn't run, `uuid`
// stays empty and no command is recorded; if the engine throws, the record is skipped as well.
void RandomWriter::submit(SimDevice& device, BusinessMutationCommand command) {
  std::optional<QString> uuid;
  // Moved out first, so that the new applyLocal calls the old step and not itself.
  auto step = std::move(command.applyLocal);
  command.applyLocal = [&](const BusinessMutationContext& context) {
    uuid = context.commandUuid;
    step(context);
  };
  device.engine().submit(command);
  if (uuid) acknowledgedCommands_.append({device.profile().ownerUid, *uuid});
}

// Restricted to a party write, which goes through the engine, unlike the items and owner sales
// writeOn() may choose. False means the slot was refused.
bool RandomWriter::writeOnEngineOnly(SimDevice& device) {
  try {
    saveParty(device, true);
    return true;
  } catch (const DeviceSlotRevokedException&) {
    ++refusedForSlot;
    return false;
  }
}

bool RandomWriter::writeOn(SimDevice& device) {
  try {
    if (device.isStaff()) {
      staffWrite(device);
    } else {
      ownerWrite(device);
    }
    return true;
  } catch (const DeviceSlotRevokedException&) {
    ++refusedForSlot;
    return false;
  }
}

// Of the eight picks, two save a party, one deletes a party, two save a customer, one saves an
// item and the remaining two (6 and 7) save a sale.
void RandomWriter::ownerWrite(SimDevice& device) {
  switch (pick(8)) {
    case 0:
    case 1:
      return saveParty(device, true);
    case 2:
      return deleteParty(device);
    case 3:
    case 4:
      return saveCustomer(device, true);
    case 5:
      return saveItem(device);
    default:
      return saveOwnerSale(device);
  }
}

// Picks 4, 5 and 6 fall to the default, so a sale gets three of the seven and each other kind one.
void RandomWriter::staffWrite(SimDevice& device) {
  switch (pick(7)) {
    case 0:
      return saveParty(device, true);
    case 1:
      return saveCustomer(device, true);
    case 2:
      return staffCustomerPayment(device);
    case 3:
      return staffPendingDelete(device);
    default:
      return saveStaffSale(device);
  }
}

// Staff devices may change just the parties their user made; owner devices any live one. With
// nothing to change a new party is made, otherwise a pick decides. The rename path records its own
// write, hence the early return. Without `viaEngine` the step runs directly with an empty context:
// the row is stored and acknowledged, but no command uuid is noted.
void RandomWriter::saveParty(SimDevice& device, bool viaEngine) {
  LocalStorageService& store = device.store();
  QList<Party> editable = liveOnly(store.loadParties());
  if (device.isStaff()) editable = createdBy(editable, device.userId());
  const bool isNew = editable.isEmpty() || pick(2) == 0;
  if (!isNew) return renameParty(device, editable[pick(editable.size())], viaEngine);
  Party party;
  party.name = marker(QStringLiteral("party-"));
  party.updatedAt = DateTime::now();
  party.createdAt = party.updatedAt;
  auto step = [&](const BusinessMutationContext&) { store.upsertParty(party); };
  if (viaEngine) {
    submit(device,
           command("party.create", {{"partyId", party.partyId}}, "party:" + party.partyId, step));
  } else {
    step({});
  }
  acknowledge(device, "parties", party.partyId, "name", party.name, party, false);
}

// Works on its own copy of the party and writes the whole row back, so fields other than name and
// updatedAt return as they were when the caller loaded it.
void RandomWriter::renameParty(SimDevice& device, Party party, bool viaEngine) {
  LocalStorageService& store = device.store();
  party.name = marker(QStringLiteral("party-"));
  party.updatedAt = DateTime::now();
  auto step = [&](const BusinessMutationContext&) { store.upsertParty(party); };
  if (viaEngine) {
    submit(device,
           command("party.update", {{"partyId", party.partyId}}, "party:" + party.partyId, step));
  } else {
    step({});
  }
  acknowledge(device, "parties", party.partyId, "name", party.name, party, false);
}

// Sets up two devices changing one party, in either order, the staff side by a rename or a pending
// delete. Both copies are loaded before either write. False means no party fits. True is also
// returned when the slot is refused midway: if the owner goes first and is refused, the staff
// write is left out; if the staff went first, its write stays recorded.
bool RandomWriter::crossOn(SimDevice& staff, SimDevice& owner) {
  // A party the staff user made that both devices hold live, each in its own copy.
  QList<QPair<Party, Party>> shared;
  const QList<Party> ownersCopies = liveOnly(owner.store().loadParties());
  for (const Party& mine : createdBy(liveOnly(staff.store().loadParties()), staff.userId())) {
    // A party that already waits for review is left out, so no second request is filed over the
    // first.
    if (mine.reviewStatus != 0) continue;
    for (const Party& theirs : ownersCopies) {
      if (theirs.partyId == mine.partyId) shared.append({mine, theirs});
    }
  }
  if (shared.isEmpty()) return false;
  const auto& [staffCopy, ownerCopy] = shared[pick(shared.size())];
  const bool pendingDelete = pick(2) == 0;
  const bool staffFirst = pick(2) == 0;
  try {
    if (!staffFirst) renameParty(owner, ownerCopy, true);
    if (pendingDelete) {
      filePendingDelete(staff, staffCopy);
    } else {
      renameParty(staff, staffCopy, true);
    }
    if (staffFirst) renameParty(owner, ownerCopy, true);
  } catch (const DeviceSlotRevokedException&) {
    ++refusedForSlot;
  }
  return true;
}

// The row isn't removed but stored again with `deleted` set, and updatedAt and deletedAt get the
// same time. The name stays as it was and serves as the marker. Without a live party it saves one
// instead, so the turn still writes something.
void RandomWriter::deleteParty(SimDevice& device) {
  LocalStorageService& store = device.store();
  const QList<Party> live = liveOnly(store.loadParties());
  if (live.isEmpty()) return saveParty(device, true);
  Party party = live[pick(live.size())];
  party.deleted = true;
  party.updatedAt = DateTime::now();
  party.deletedAt = party.updatedAt;
  submit(device, command("party.delete", {{"partyId", party.partyId}}, "party:" + party.partyId,
                         [&](const BusinessMutationContext&) { store.upsertParty(party); }));
  acknowledge(device, "parties", party.partyId, "name", party.name, party, true);
}

// New and changed customers share one path, with the same rule for staff as in saveParty().
// createdAt is set just for a new one, so an edit keeps the original time.
void RandomWriter::saveCustomer(SimDevice& device, bool viaEngine) {
  LocalStorageService& store = device.store();
  QList<Customer> editable = liveOnly(store.loadCustomers());
  if (device.isStaff()) editable = createdBy(editable, device.userId());
  const bool isNew = editable.isEmpty() || pick(2) == 0;
  Customer customer = isNew ? Customer{} : editable[pick(editable.size())];
  customer.name = marker(QStringLiteral("customer-"));
  customer.updatedAt = DateTime::now();
  if (isNew) customer.createdAt = customer.updatedAt;
  auto step = [&](const BusinessMutationContext&) { store.upsertCustomer(customer); };
  if (viaEngine) {
    submit(device,
           command(isNew ? "customer.create" : "customer.update",
                   {{"customerId", customer.customerId}}, "customer:" + customer.customerId, step));
  } else {
    step({});
  }
  acknowledge(device, "customers", customer.customerId, "name", customer.name, customer, false);
}

void RandomWriter::saveItem(SimDevice& device) {
  LocalStorageService& store = device.store();
  const QList<Item> live = liveOnly(store.loadItems());
  // Keeps a device from adding items once it sees four live ones: with none it makes one, with one
  // to three a pick decides, and from four on it changes an existing item.
  const bool isNew = live.size() < 4 && (live.isEmpty() || pick(2) == 0);
  Item item = isNew ? Item{} : live[pick(live.size())];
  if (isNew) {
    item.name = marker(QStringLiteral("Item "));
    item.quantity = 1000;
    item.price = 10;
  }
  // The category carries the marker, and the name is left alone after creation: the batch and the
  // sale lines hold the name as text, so a rename would leave them with the old one.
  item.category = marker(QStringLiteral("cat-"));
  item.updatedAt = DateTime::now();
  if (isNew) item.createdAt = item.updatedAt;
  store.upsertItem(item);
  if (isNew) {
    // Its stock, as a purchase or a manual addition brings it: the cloud takes staff sales'
    // stock from batches.
    StockBatch batch{.productName = item.name,
                     .totalQuantity = item.quantity,
                     .remainingQuantity = item.quantity,
                     .sourceType = StockSourceType::manualAdd,
                     .sourceId = QStringLiteral("manual_") + item.itemId,
                     .costPrice = item.price,
                     .createdAt = item.createdAt};
    store.upsertStockBatch(batch);
  }
  acknowledge(device, "items", item.itemId, "category", item.category, item, false);
}

// The owner's road: the sale is applied at once and travels in the sales push; its stock goes to
// the cloud as a delta. The harness's owner sales take nothing from the batches (two owner
// devices selling offline from one batch is not settled here); the local item rows are left to
// the pull.
void RandomWriter::saveOwnerSale(SimDevice& device) {
  LocalStorageService& store = device.store();
  QList<Sale> editable;
  // Just the user's own sales that aren't waiting for review can be changed; the others are left
  // for reviewOn() or the user who made them.
  for (const Sale& sale : liveOnly(store.loadSales())) {
    if (sale.reviewStatus == 0 && sale.createdByUserId.value_or(QString()) == device.userId())
      editable << sale;
  }
  // New in two picks out of three. An edit changes phone and updatedAt and leaves lines and
  // quantities alone, so it doesn't alter what was sold.
  const bool isNew = editable.isEmpty() || pick(3) != 0;
  Sale sale = isNew ? Sale{} : editable[pick(editable.size())];
  if (isNew) {
    const QList<Item> items = liveOnly(store.loadItems());
    // saveStaffSale() counts up the same number, so the two methods don't give out one receipt
    // number twice.
    sale.receiptNo = ++counter_;
    sale.date = DateTime::now();
    sale.customerId = kRetail;
    // Without a live item the sale is stored with no lines and isn't marked as stockApplied.
    // Otherwise it sells 1 to 3 pieces: a pick of 2 gives a quantity of 3, which at rate 10 makes
    // 30.
    if (!items.isEmpty()) {
      const Item& item = items[pick(items.size())];
      sale.lines = {SaleLine{.itemName = item.name,
                             .quantity = double(1 + pick(3)),
                             .rate = 10,
                             .isSaved = true,
                             .itemId = item.itemId}};
      sale.stockApplied = true;
    }
  }
  sale.phone = marker(QStringLiteral("phone-"));
  sale.updatedAt = DateTime::now();
  if (isNew) sale.createdAt = sale.updatedAt;
  store.upsertSale(sale);
  acknowledge(device, "sales", sale.saleId, "phone", sale.phone, sale, false);
}

// A code-login sale: a "sale.save" command whose step stores a pending sale that takes no stock;
// the cloud takes it when it accepts the sale.
void RandomWriter::saveStaffSale(SimDevice& device) {
  LocalStorageService& store = device.store();
  QList<Sale> editable;
  for (const Sale& sale : createdBy(liveOnly(store.loadSales()), device.userId())) {
    // Once either flag says the stock was taken, the sale can't be picked for a change any more.
    if (!sale.stockApplied && !sale.cloudStockApplied) editable << sale;
  }
  const bool isNew = editable.isEmpty() || pick(3) != 0;
  Sale sale = isNew ? Sale{} : editable[pick(editable.size())];
  const DateTime now = DateTime::now();
  if (isNew) {
    const QList<Item> items = liveOnly(store.loadItems());
    sale.receiptNo = ++counter_;
    sale.date = now;
    sale.customerId = kRetail;
    sale.createdAt = now;
    if (!items.isEmpty()) {
      const Item& item = items[pick(items.size())];
      sale.lines = {SaleLine{.itemName = item.name,
                             .quantity = double(1 + pick(3)),
                             .rate = 10,
                             .isSaved = true,
                             .itemId = item.itemId}};
    }
  } else {
    // A change to a sale already sent waits for the owner's review.
    sale.reviewStatus = 2;
    sale.pendingByUserId = device.userId();
    sale.pendingAt = now;
  }
  sale.phone = marker(QStringLiteral("phone-"));
  sale.updatedAt = now;
  sale.stockApplied = false;
  sale.cloudStockApplied = false;
  // Built after the fields above are final, since the payload is made here while the step stores
  // the sale later. A field set below this line would reach the local row but not the command.
  const QJsonObject payload = BusinessMutationPayloads::saleSave(sale, isNew ? "create" : "update");
  submit(device, command("sale.save", payload, "sale:" + sale.saleId,
                         [&](const BusinessMutationContext&) { store.upsertSale(sale); }));
  acknowledge(device, "sales", sale.saleId, "phone", sale.phone, sale, false);
}

// Any live customer will do, not just one the user made. The command names the customer as the
// touched entity, not the payment, and without a customer one is saved instead.
void RandomWriter::staffCustomerPayment(SimDevice& device) {
  LocalStorageService& store = device.store();
  const QList<Customer> customers = liveOnly(store.loadCustomers());
  if (customers.isEmpty()) return saveCustomer(device, true);
  const Customer& customer = customers[pick(customers.size())];
  const double amount = 1 + pick(500);
  CustomerPayment payment{.customerId = customer.customerId, .amount = amount};
  payment.date = DateTime::now();
  submit(device, command("customer_payment.create",
                         {{"paymentId", payment.paymentId},
                          {"customerId", customer.customerId},
                          {"amount", amount}},
                         "customer:" + customer.customerId, [&](const BusinessMutationContext&) {
                           store.upsertCustomerPaymentEntry(payment);
                         }));
  // The step saves a payment, while the record needs the entry the store made of it, with its
  // updatedAt. So the entries are read back and matched by paymentId; if none matches, nothing is
  // acknowledged. The amount, 1 to 500, is the marker here.
  const auto stored = store.loadAllCustomerPaymentEntriesForSync(DateTime());
  for (const CustomerPaymentEntry& entry : stored) {
    if (entry.paymentId == payment.paymentId) {
      acknowledge(device, "customer_payment_entries", entry.paymentId, "amount", amount, entry,
                  false);
    }
  }
}

// A staff user files a pending delete of a party they made: the command files it; the row with
// the review block travels in the delta when its content changed since the last run.
void RandomWriter::staffPendingDelete(SimDevice& device) {
  LocalStorageService& store = device.store();
  QList<Party> own;
  for (const Party& party : createdBy(liveOnly(store.loadParties()), device.userId())) {
    if (party.reviewStatus == 0) own << party;
  }
  if (own.isEmpty()) return saveParty(device, true);
  filePendingDelete(device, own[pick(own.size())]);
}

void RandomWriter::filePendingDelete(SimDevice& device, Party party) {
  LocalStorageService& store = device.store();
  // The request has its own time and its own command; the row keeps its content's time, so a
  // rename the device made before it, sent or not, is kept as any other edit.
  party.reviewStatus = 1;
  party.pendingByUserId = device.userId();
  party.pendingByDeviceName = device.profile().name;
  party.pendingAt = DateTime::now();
  submit(device, command("party.review",
                         BusinessMutationPayloads::pendingDelete("party.review", party.partyId),
                         "party:" + party.partyId,
                         [&](const BusinessMutationContext&) { store.upsertParty(party); }));
  // Recorded as a normal write and not as a deletion, because the row is still live until the
  // request is decided.
  acknowledge(device, "parties", party.partyId, "name", party.name, party, false);
  // Changes the entry acknowledge() has just added, so nothing may be recorded between the two
  // calls.
  acknowledged_.last().reviewOnly = true;
  filedRequests_ << FiledRequest{.ownerUid = device.profile().ownerUid,
                                 .partyId = party.partyId,
                                 .userId = device.userId(),
                                 .device = device.profile().name};
}

// Confirms one staff edit: the pending fields and the snapshot are cleared and updatedAt moves on,
// while the phone stays as the staff member left it and is the marker of this write too. False
// means either that no sale was waiting or that the slot was refused; just the second raises
// refusedForSlot.
bool RandomWriter::reviewOn(SimDevice& device) {
  LocalStorageService& store = device.store();
  QList<Sale> pending;
  for (const Sale& sale : liveOnly(store.loadSales())) {
    if (sale.reviewStatus == 2) pending << sale;
  }
  if (pending.isEmpty()) return false;
  Sale sale = pending[pick(pending.size())];
  sale.reviewStatus = 0;
  sale.pendingByUserId.reset();
  sale.pendingByDeviceName.reset();
  sale.pendingAt.reset();
  sale.preEditSnapshotJson.reset();
  sale.updatedAt = DateTime::now();
  try {
    submit(device, command("sale.review", {{"saleId", sale.saleId}, {"action", "confirmEdit"}},
                           "sale:" + sale.saleId,
                           [&](const BusinessMutationContext&) { store.upsertSale(sale); }));
  } catch (const DeviceSlotRevokedException&) {
    ++refusedForSlot;
    return false;
  }
  acknowledge(device, "sales", sale.saleId, "phone", sale.phone, sale, false);
  return true;
}
