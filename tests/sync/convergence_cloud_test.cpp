// Several devices of one owner writing at once against the real gateway, with the gateway
// restarted or killed, PostgreSQL restarted and devices restarted mid-run, all end with the
// server's rows, lose no acknowledged write and show no applied command as refused. A bystander
// owner shares the backend and must see none of it.
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <iostream>
#include <random>
#include <tuple>

#include "backend/support/cloud_backend.h"
#include "support/book_dump.h"
#include "support/harness_world.h"
#include "support/random_writer.h"

namespace {

// Only a value that parses whole as an unsigned number counts: unset, "abc" and "-1" all give the
// fixed default, while "0" is taken as a seed. The seed fixes the draws, not the timing of the
// runs, so a repeat follows the same plan but may interleave differently.
unsigned seedFromEnvironment() {
  bool ok = false;
  const unsigned seed = qEnvironmentVariable("QUORVANE_HARNESS_SEED").toUInt(&ok);
  return ok ? seed : 20261214u;
}

int stepsFromEnvironment() {
  bool ok = false;
  const int steps = qEnvironmentVariable("QUORVANE_HARNESS_STEPS").toInt(&ok);
  // Zero and negative counts fall back to 200 as well, so the step loop is never empty.
  return ok && steps > 0 ? steps : 200;
}

class ConvergenceHarness : public ::testing::Test {
 protected:
  ConvergenceHarness() : random(seed), writer(random) {}

  // Draws from 0 to bound - 1, so bound must be at least 1. The distribution's algorithm is left
  // to the standard library, so the same seed may draw differently under another one.
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
  SimDevice& anyDevice() { return *world.devices[pick(int(world.devices.size()))]; }
  // The list holds pointers to devices the world keeps, so the returned reference outlives the
  // local list.
  SimDevice& anyDeviceOfO() {
    const auto devices = world.devicesOfO();
    return *devices[pick(int(devices.size()))];
  }

  // The ASSERT returns from this helper only; callers carry on after a timeout, and the test body
  // stops the run by checking HasFatalFailure.
  void waitForRuns() {
    const bool settled = waitUntil(
        [&] {
          for (auto& d : world.devices) {
            if (d->isSyncing()) return false;
          }
          return true;
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(settled) << "seed " << seed << ": sync runs did not end";
  }

  // What may happen under the runs in flight.
  enum class Fault {
    none,
    gatewayRestart,
    gatewayKilled,
    deviceRestart,
    // Fast and immediate are PostgreSQL shutdown modes: fast rolls back open transactions and
    // shuts down in order, while immediate quits without that, so the next start goes through
    // crash recovery.
    databaseFast,
    databaseImmediate
  };

  // Each of the five faults has 1 chance in 13, and the other 8 draws leave the runs undisturbed.
  Fault pickFault() {
    switch (pick(13)) {
      case 0:
        return Fault::gatewayRestart;
      case 1:
        return Fault::deviceRestart;
      case 2:
        return Fault::gatewayKilled;
      case 3:
        return Fault::databaseFast;
      case 4:
        return Fault::databaseImmediate;
      default:
        return Fault::none;
    }
  }

  // Sync runs on a few devices at once; meanwhile other devices keep writing, and now and then
  // the gateway restarts (or is killed) under them, PostgreSQL restarts under the gateway, or a
  // device restarts right after a replayed command.
  void concurrentRuns(std::optional<Fault> forced = std::nullopt) {
    // One to three draws, with repeats possible: a device drawn twice is already syncing the
    // second time and is left alone, so fewer devices may run than were drawn.
    const int runners = 1 + pick(3);
    for (int i = 0; i < runners; ++i) {
      SimDevice& d = anyDevice();
      if (!d.isSyncing()) d.startSync();
    }
    for (int i = pick(4); i > 0; --i) {
      // The condition is never true, so this is a plain pause of 0 to 39 ms that spreads the
      // writes over different moments of the runs. The device written on may itself be syncing.
      waitUntil([] { return false; }, std::chrono::milliseconds(pick(40)));
      writer.writeOn(anyDevice());
    }
    // The argument of value_or is evaluated even when a fault is forced, so a forced call uses up
    // a draw of the generator too.
    const Fault fault = forced.value_or(pickFault());
    // The test body reads these counts after its steps to find the kinds of fault that never came
    // up.
    if (fault != Fault::none) ++faults[fault];
    switch (fault) {
      case Fault::gatewayRestart:
        CloudBackend::get().restartGateway();
        break;
      case Fault::gatewayKilled:
        CloudBackend::get().restartGateway(true);
        break;
      case Fault::databaseFast:
        CloudBackend::get().restartDatabase(QStringLiteral("fast"));
        break;
      case Fault::databaseImmediate:
        CloudBackend::get().restartDatabase(QStringLiteral("immediate"));
        break;
      case Fault::deviceRestart: {
        SimDevice& d = anyDeviceOfO();
        // The count is taken before the run starts, so the wait below can tell a reply of this run
        // from earlier ones.
        const int applied = d.cloud().appliedReplies;
        if (!d.isSyncing()) d.startSync();
        // The result is ignored on purpose of the flow: the restart follows whether a command was
        // applied, the run ended with nothing to apply, or 30 seconds passed.
        waitUntil([&] { return d.cloud().appliedReplies > applied || !d.isSyncing(); },
                  std::chrono::seconds(30));
        d.restart();
        break;
      }
      case Fault::none:
        break;
    }
    waitForRuns();
  }

  void handOverSlot() {
    // The owner's two devices have indexes 0 and 1, so 1 - holder names the other one. Both
    // indexes are read before the handover, since the loser is needed after it.
    const int next = 1 - world.slotHolder;
    const int old = world.slotHolder;
    world.handOverSlot(next);
    // The device that lost the slot refuses an engine write with nothing written.
    SimDevice& loser = world.ownerDevice(old);
    // The loser may still have pending commands from its time with the slot, so the refused write
    // is checked against this count and not against zero.
    const qint64 before = loser.store().countBusinessMutations(BusinessMutationStatus::pending);
    EXPECT_FALSE(writer.writeOnEngineOnly(loser));
    EXPECT_EQ(loser.store().countBusinessMutations(BusinessMutationStatus::pending), before);
  }

  // Each owner device holds the slot in turn so every outbox drains, then every device syncs
  // until two rounds in a row change nothing.
  void heal() {
    const int current = world.slotHolder;
    // The present holder comes last, so the slot ends where it was: with holder 0 the order is 1,
    // then 0. Each gets four runs, whatever the outcome of the earlier ones.
    for (int holder : {1 - current, current}) {
      world.handOverSlot(holder);
      for (int attempt = 0; attempt < 4; ++attempt) {
        world.ownerDevice(holder).startSync();
        waitForRuns();
      }
    }
    QString previous;
    int quietRounds = 0;
    // A round is quiet when its fingerprint equals that of the round before. Fingerprints A, B, B,
    // B count 0, 0, 1, 2 and stop after four rounds; a change in between sets the count back to 0,
    // and ten rounds without two quiet ones in a row fail.
    for (int round = 0; round < 10 && quietRounds < 2; ++round) {
      for (auto& d : world.devices) {
        d->startSync();
        // Waiting inside the loop makes the devices sync one after another, so a later device can
        // already pull what an earlier one pushed in the same round.
        waitForRuns();
      }
      const QString now = fingerprint();
      quietRounds = now == previous ? quietRounds + 1 : 0;
      previous = now;
    }
    EXPECT_EQ(quietRounds, 2) << "seed " << seed << ": the devices kept changing";
  }

  // Joins table, key and row of every device's store, the bystander's included, into one text, so
  // a change on a single device breaks the equality heal looks for. QJsonObject keeps its keys
  // sorted, so equal rows give equal text.
  QString fingerprint() {
    QString out;
    for (auto& d : world.devices) {
      const BookDump dump = dumpStore(d->store());
      for (auto t = dump.begin(); t != dump.end(); ++t) {
        for (auto r = t.value().begin(); r != t.value().end(); ++r) {
          out += t.key() + r.key() + QJsonDocument(r.value()).toJson(QJsonDocument::Compact);
        }
      }
    }
    return out;
  }

  void expectEveryDeviceHoldsTheServerRows(const BookDump& serverO, const BookDump& serverP) {
    for (auto& d : world.devices) {
      // The bystander's device is held against its own owner's rows, the others against the shared
      // owner's.
      const bool ofO = d->profile().ownerUid == world.ownerO.uid;
      const QStringList differences =
          describeDifferences(dumpStore(d->store()), ofO ? serverO : serverP);
      EXPECT_TRUE(differences.isEmpty())
          << "seed " << seed << ", device " << d->profile().name.toStdString() << ":\n"
          << differences.join('\n').left(4000).toStdString();
    }
  }

  // Each acknowledged write is in the end state, unless a later write or a deletion of the same
  // key superseded it. Parties and customers change only by whole-row writes, so the newest
  // write decides; items and sales are also stamped by the server (stock, reviews), so their
  // marker must be one that some write gave.
  void expectNoAcknowledgedWriteLost(const BookDump& serverO, const BookDump& serverP) {
    QHash<QString, QList<AcknowledgedWrite>> byKey;
    // Writes of all devices to one row land in one group. A group comes into being by adding a
    // write, so it has a first one, from which table, key, owner and marker column are read.
    for (const AcknowledgedWrite& w : writer.acknowledged()) byKey[w.table + "|" + w.key] << w;
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
      const AcknowledgedWrite& first = it.value().first();
      const BookDump& server = first.ownerUid == world.ownerO.uid ? serverO : serverP;
      // A missing table or key yields an empty object, which is how a lost row shows up here.
      const QJsonObject row = server.value(first.table).value(first.key);
      EXPECT_FALSE(row.isEmpty()) << "seed " << seed << ": acknowledged "
                                  << first.table.toStdString() << " " << first.key.toStdString()
                                  << " from " << first.device.toStdString()
                                  << " is not on the server";
      if (row.isEmpty()) continue;
      bool deleted = false;
      const AcknowledgedWrite* newest = &first;
      QList<QJsonValue> markers;
      // Orders by time, with the device id deciding a tie: of two writes stamped alike by devices
      // a and b, the one from b is newer.
      const auto newer = [](const AcknowledgedWrite& a, const AcknowledgedWrite& b) {
        return std::tie(a.updatedAt, a.deviceId) > std::tie(b.updatedAt, b.deviceId);
      };
      for (const AcknowledgedWrite& w : it.value()) {
        deleted |= w.deletion;
        markers << w.marker;
        if (!w.reviewOnly && newer(w, *newest)) newest = &w;
      }
      // One acknowledged deletion settles the row, even if a write in the group is newer. The row
      // must still exist on the server, marked deleted; one that is gone has already failed above.
      if (deleted) {
        EXPECT_TRUE(row.value("deleted").toBool())
            << "seed " << seed << ": deletion of " << first.key.toStdString() << " lost";
        continue;
      }
      const QJsonValue stored = row.value(first.markerColumn);
      if (first.table == "parties" || first.table == "customers") {
        EXPECT_EQ(stored, newest->marker)
            << "seed " << seed << ": " << first.table.toStdString() << " "
            << first.key.toStdString() << " holds " << stored.toVariant().toString().toStdString()
            << ", the newest write (from " << newest->device.toStdString() << ") gave "
            << newest->marker.toVariant().toString().toStdString();
      } else {
        EXPECT_TRUE(markers.contains(stored))
            << "seed " << seed << ": " << first.table.toStdString() << " "
            << first.key.toStdString() << " holds a value no write gave";
      }
    }
  }

  // Every staff pending delete whose submit returned still waits on the server, filed by its
  // user, unless the owner decided it; the only owner decision the writer makes on a party is
  // its deletion.
  void expectEveryFiledRequestStands(const BookDump& serverO, const BookDump& serverP) {
    for (const FiledRequest& r : writer.filedRequests()) {
      const BookDump& server = r.ownerUid == world.ownerO.uid ? serverO : serverP;
      const QJsonObject row = server.value("parties").value(r.partyId);
      EXPECT_FALSE(row.isEmpty()) << "seed " << seed << ": party " << r.partyId.toStdString()
                                  << " with a request from " << r.device.toStdString()
                                  << " is not on the server";
      if (row.isEmpty() || row.value("deleted").toBool()) continue;
      // Status 1 is a waiting delete and 2 a waiting edit.
      EXPECT_EQ(row.value("review_status").toInt(), 1)
          << "seed " << seed << ": the pending delete of " << r.partyId.toStdString() << " from "
          << r.device.toStdString() << " no longer stands";
      EXPECT_EQ(row.value("pending_by_user_id").toString(), r.userId)
          << "seed " << seed << ": party " << r.partyId.toStdString();
    }
  }

  // Every live staff sale on the server took its stock in the cloud exactly once: its lines'
  // allocations (those before a pending edit, while it waits) match their quantities; every
  // batch the cloud took from holds its total less what the live sales took from it; and the
  // items of those products hold the sum of their batches.
  void expectStaffSalesTookTheirStockOnce() {
    SimDevice& device = world.ownerDevice(0);
    const QString owner = world.ownerO.uid;
    // The three pulls start at the epoch to get the full tables from the cloud, not the device's
    // copy. They are separate requests and only fit together because heal has let all runs end.
    const auto sales = runTask(device.cloud().pullSales(owner, SyncService::_epoch())).records;
    const auto batches =
        runTask(device.cloud().pullStockBatches(owner, SyncService::_epoch())).records;
    const auto items = runTask(device.cloud().pullItems(owner, SyncService::_epoch())).records;
    QHash<QString, double> taken;
    QSet<QString> cloudBatches;
    int staffSales = 0;
    for (const Sale& sale : sales) {
      if (sale.deleted) continue;
      QList<SaleLine> holding = sale.lines;
      // While an edit waits, the sale shows the new lines but the stock taken is still that of the
      // old ones. For a sale of 3 edited to 5, the batch is short by 3, so the lines come from the
      // snapshot.
      if (sale.reviewStatus == 2 && sale.cloudStockApplied && sale.preEditSnapshotJson) {
        holding = CloudService::_saleFromMap(
                      QJsonDocument::fromJson(sale.preEditSnapshotJson->toUtf8()).object())
                      .lines;
      }
      // A sale without a creator counts as the owner's.
      const bool staffSale = sale.createdByUserId.value_or(owner) != owner;
      for (const SaleLine& line : holding) {
        if (line.deleted || !line.isSaved || !(line.quantity > 0)) continue;
        double allocated = 0;
        for (const StockBatchAllocation& a : line.stockBatchAllocations) {
          allocated += a.quantity;
          // Every live sale counts here, the owner's too, though only staff sales mark a batch for
          // checking. A batch of 20 with 3 sold by staff and 4 by the owner must hold 13.
          taken[a.batchId] += a.quantity;
          if (staffSale) cloudBatches << a.batchId;
        }
        if (staffSale && !line.nonInventory) {
          EXPECT_NEAR(allocated, line.quantity, 1e-6)
              << "seed " << seed << ": staff sale " << sale.saleId.toStdString();
        }
      }
      if (staffSale) {
        ++staffSales;
        EXPECT_TRUE(sale.cloudStockApplied)
            << "seed " << seed << ": staff sale " << sale.saleId.toStdString();
      }
    }
    QHash<QString, double> perProduct;
    for (const StockBatch& batch : batches) {
      if (batch.deleted) continue;
      // Summed before the skip below, because an item holds the stock of all its live batches: 13
      // left in a batch staff sold from and 5 in an untouched one make 18.
      perProduct[batch.productName] += batch.remainingQuantity;
      if (!cloudBatches.contains(batch.batchId)) continue;
      EXPECT_NEAR(batch.remainingQuantity, batch.totalQuantity - taken.value(batch.batchId), 1e-6)
          << "seed " << seed << ": batch " << batch.batchId.toStdString();
    }
    for (const Item& item : items) {
      bool tracked = false;
      for (const StockBatch& batch : batches) {
        // Items and batches are matched by product name, so an item is checked once any batch
        // under its name was drawn on by a staff sale.
        tracked |= batch.productName == item.name && cloudBatches.contains(batch.batchId);
      }
      if (item.deleted || !tracked) continue;
      EXPECT_NEAR(item.quantity, perProduct.value(item.name), 1e-6)
          << "seed " << seed << ": item " << item.name.toStdString();
    }
    std::cout << "live staff sales " << staffSales << ", batches the cloud took from "
              << cloudBatches.size() << std::endl;
  }

  // Holds only after heal, which gives each owner device the slot in turn to send what it had
  // queued.
  void expectOutboxesDrainedAndAppliedOnce() {
    for (auto& d : world.devices) {
      EXPECT_EQ(d->store().countBusinessMutations(BusinessMutationStatus::pending), 0)
          << "seed " << seed << ", device " << d->profile().name.toStdString();
      // A refused command is looked for separately, since an outbox with nothing pending can still
      // hold one.
      const auto conflicted = d->store().loadConflictedBusinessMutations();
      EXPECT_TRUE(conflicted.isEmpty())
          << "seed " << seed << ", device " << d->profile().name.toStdString() << ": "
          << (conflicted.isEmpty() ? std::string()
                                   : conflicted.first().commandType.toStdString() + " " +
                                         conflicted.first().errorMessage.toStdString());
    }
  }

  // The server records each command once under its uuid: every acknowledged command is there.
  void expectEveryCommandApplied() {
    QSet<QString> uuids;
    // Each owner's records are read through that owner's own client, then merged, so the check
    // below goes by uuid alone.
    for (OwnerSession* owner : {&world.ownerO, &world.ownerP}) {
      const QJsonArray processed = runTask(owner->client->from("processed_commands")
                                               .select("command_uuid")
                                               .eq("owner_uid", owner->uid)
                                               .fetchAllPaged("command_uuid"));
      for (const QJsonValue& row : processed) {
        uuids << row.toObject().value("command_uuid").toString();
      }
    }
    for (const auto& [owner, uuid] : writer.acknowledgedCommands()) {
      EXPECT_TRUE(uuids.contains(uuid))
          << "seed " << seed << ": command " << uuid.toStdString() << " never reached the server";
    }
  }

  void expectOwnersApart(const BookDump& serverO, const BookDump& serverP) {
    for (auto& d : world.devices) {
      const QString other =
          d->profile().ownerUid == world.ownerO.uid ? world.ownerP.uid : world.ownerO.uid;
      // The store is pointed at the other owner so the dump shows whatever it holds under that id.
      // The checks are EXPECTs, which do not return, so the scope is set back below and later
      // reads see the device's own rows.
      d->store().setScope(other);
      for (const auto& rows : dumpStore(d->store())) {
        EXPECT_TRUE(rows.isEmpty()) << "seed " << seed << ": device "
                                    << d->profile().name.toStdString() << " holds the other's rows";
      }
      d->store().setScope(d->profile().ownerUid);
    }
    // One direction is enough: a key present on both sides is found from either.
    for (auto t = serverO.begin(); t != serverO.end(); ++t) {
      for (const QString& key : t.value().keys()) {
        EXPECT_FALSE(serverP.value(t.key()).contains(key))
            << t.key().toStdString() << " " << key.toStdString();
      }
    }
  }

  // Members are initialised in the order declared here: the seed must come before the generator
  // built from it, and the generator before the writer that is given it.
  const unsigned seed = seedFromEnvironment();
  std::mt19937 random;
  HarnessWorld world;
  RandomWriter writer;
  // Restarts drawn as a step of their own; those made during a sync run are counted in faults, and
  // the final summary adds the two.
  int deviceRestarts = 0;
  QHash<Fault, int> faults;
};

TEST_F(ConvergenceHarness, DevicesWritingAtOnceEndWithTheServerRowsAndLoseNoAcknowledgedWrite) {
  std::cout << "harness seed " << seed << " (set QUORVANE_HARNESS_SEED to repeat)" << std::endl;
  const int steps = stepsFromEnvironment();
  for (int step = 0; step < steps; ++step) {
    // Out of 100 draws: 50 plain writes, 5 crossed writes, 7 reviews, 28 concurrent runs, 5 device
    // restarts and 5 slot handovers.
    const int action = pick(100);
    if (action < 50) {
      writer.writeOn(anyDevice());
    } else if (action < 55) {
      // Staff devices follow the two owner devices in the list, hence the offset. If no crossed
      // write comes about, the staff device makes a plain one so the step is not idle.
      SimDevice& staff = *world.devices[2 + pick(HarnessWorld::kStaffDevices)];
      if (!writer.crossOn(staff, world.ownerDevice(world.slotHolder))) writer.writeOn(staff);
    } else if (action < 62) {
      writer.reviewOn(world.ownerDevice(pick(2)));
    } else if (action < 90) {
      concurrentRuns();
    } else if (action < 95) {
      anyDevice().restart();
      ++deviceRestarts;
    } else {
      handOverSlot();
    }
    if (HasFatalFailure()) return;
  }
  // Every kind of fault happens at least once, whatever the seed drew.
  for (Fault fault : {Fault::gatewayRestart, Fault::gatewayKilled, Fault::deviceRestart,
                      Fault::databaseFast, Fault::databaseImmediate}) {
    if (faults.value(fault) == 0) concurrentRuns(fault);
    if (HasFatalFailure()) return;
  }
  waitForRuns();
  heal();

  // Taken once, after heal, so the checks below that use these dumps judge the same server state.
  const BookDump serverO = runTask(dumpCloud(world.ownerDevice(0).cloud(), world.ownerO.uid));
  const BookDump serverP = runTask(dumpCloud(world.bystander().cloud(), world.ownerP.uid));
  expectEveryDeviceHoldsTheServerRows(serverO, serverP);
  expectNoAcknowledgedWriteLost(serverO, serverP);
  expectEveryFiledRequestStands(serverO, serverP);
  expectStaffSalesTookTheirStockOnce();
  expectOutboxesDrainedAndAppliedOnce();
  expectEveryCommandApplied();
  expectOwnersApart(serverO, serverP);
  std::cout << "acknowledged writes " << writer.acknowledged().size() << ", pending deletes filed "
            << writer.filedRequests().size() << ", refused for the slot " << writer.refusedForSlot
            << ", gateway restarts " << faults.value(Fault::gatewayRestart) << " (killed "
            << faults.value(Fault::gatewayKilled) << "), database restarts "
            << faults.value(Fault::databaseFast) << " fast and "
            << faults.value(Fault::databaseImmediate) << " immediate, device restarts "
            << deviceRestarts + faults.value(Fault::deviceRestart) << std::endl;
  // Keeps the checks from passing on an almost empty run: 200 steps must yield more than 50
  // acknowledged writes.
  EXPECT_GT(writer.acknowledged().size(), steps / 4);
}

}  // namespace
