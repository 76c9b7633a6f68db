/*
 * Exercises the allocation service stage by stage: allocateFifo plans what to take from a list of
 * batches, applyAllocationsToBatches lowers the batches by such a plan, and
 * revertAllocationsFromBatches gives the amounts back. The plan passed between the stages is a
 * list of StockBatchAllocation, which tests either get from the planner or build by hand with
 * take. Planning reports a refusal inside its result, while the other two stages raise StateError
 * for a plan with an invalid allocation, and stateErrorOf pulls out the text. Refusal tests
 * compare the remainders before and after, since a refused call must not leave a half-applied plan
 * behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "services/stock_allocation_service.h"
#include "stock_fixtures.h"

namespace {

StockAllocationService& service() { return StockAllocationService::instance(); }

// The default cost of 1 shows up in expected messages as "cost=1.0", so changing it breaks the
// reversion cases below.
StockBatchAllocation take(const QString& batchId, double quantity, double cost = 1) {
  return StockBatchAllocation{.batchId = batchId, .quantity = quantity, .costPrice = cost};
}

// The message of the StateError `work` raises; fails the test when it raises none.
template <class Work>
QString stateErrorOf(Work work) {
  // Only StateError is caught; any other exception escapes to the test framework and fails the
  // test there.
  try {
    work();
  } catch (const StateError& e) {
    // The prefixed form matters too: consumeStock puts it in the error text it returns when
    // applying fails.
    EXPECT_EQ(e.toString(), QStringLiteral("Bad state: ") + e.message());
    return e.message();
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs;
  // FAIL would not compile here because it returns without one.
  ADD_FAILURE() << "no StateError";
  return {};
}

TEST(AllocateFifoTest, RefusalsThatDoNotDependOnTheBatches) {
  // Ten units of Rice are on hand, so each refusal below comes from the arguments and not from a
  // lack of stock.
  const QList<StockBatch> batches{stockBatch("B1", "Rice", 10)};
  // NaN compares false with every number, so a check written as "quantity <= 0" would let it
  // through; the case holds the service to refusing it like zero.
  const struct {
    QString name;
    double quantity;
    const char* error;
  } cases[] = {
      {"Rice", 0, "Requested quantity must be greater than zero"},
      {"Rice", -2, "Requested quantity must be greater than zero"},
      {"Rice", std::nan(""), "Requested quantity must be greater than zero"},
      {"  ", 1, "Product name cannot be empty"},
      {"", 1, "Product name cannot be empty"},
  };
  for (const auto& c : cases) {
    const StockAllocationResult r = service().allocateFifo(batches, c.name, c.quantity);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.allocations.isEmpty());
    // A malformed request is not a shortage, so the shortfall stays 0 even when the asked quantity
    // is 1.
    EXPECT_EQ(r.shortfall, 0);
    EXPECT_EQ(r.error, OptionalText(QString::fromUtf8(c.error)));
  }
}

// Names match after trimming and lower-casing, but only as a whole, so "Rice cake" is no match for
// " Rice ". The request for 7 empties "old" (5 units) and takes the other 2 from "new".
TEST(AllocateFifoTest, TakesOldestFirstAcrossLetterCasesAndBlanks) {
  // The arguments after the name are the remaining quantity, the age (a larger one is older), the
  // total and the cost. "gone" and "dust" are older than both usable batches, so they would head
  // the plan if they were not filtered out.
  const QList<StockBatch> batches{
      stockBatch("new", "RICE  ", 10, 1, 10, 3), stockBatch("other", "Rice cake", 50, 9),
      stockBatch("old", "rice", 5, 5, 8, 2),     stockBatch("gone", "Rice", 7, 9),
      stockBatch("dust", "Rice", 0.001, 9),
  };
  QList<StockBatch> held = batches;
  // Only the copy is marked deleted; "gone" would otherwise be a full candidate with 7 units.
  held[3].deleted = true;

  const StockAllocationResult r = service().allocateFifo(held, " Rice ", 7);
  ASSERT_TRUE(r.success);
  ASSERT_EQ(r.allocations.size(), 2);
  EXPECT_EQ(r.allocations[0].batchId, QStringLiteral("old"));
  EXPECT_EQ(r.allocations[0].quantity, 5);
  EXPECT_EQ(r.allocations[0].costPrice, 2);
  // The planner leaves movementId empty.
  EXPECT_EQ(r.allocations[0].movementId, QString());
  EXPECT_EQ(r.allocations[1].batchId, QStringLiteral("new"));
  EXPECT_EQ(r.allocations[1].quantity, 2);
  EXPECT_EQ(r.shortfall, 0);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.allocatedQuantity(), 7);
  // Each take is priced at its own batch's cost: 5 * 2 + 2 * 3 = 16.
  EXPECT_EQ(r.totalCogs(), 16);
  EXPECT_EQ(r.toString(),
            QStringLiteral("StockAllocationResult(success: true, allocated: 7.0, cogs: 16.0)"));
  EXPECT_EQ(remainders(held), remainders(batches));  // planning changes nothing
}

TEST(AllocateFifoTest, EqualAgesKeepTheListOrder) {
  const QList<StockBatch> batches{stockBatch("first", "Tea", 1), stockBatch("second", "Tea", 1),
                                  stockBatch("third", "Tea", 1)};
  // 2.5 over three batches of 1 gives 1, 1 and 0.5, so a changed order would show in which id gets
  // the half.
  const auto r = service().allocateFifo(batches, "tea", 2.5);
  ASSERT_TRUE(r.success) << r.toString().toStdString();
  EXPECT_EQ(r.allocations.size(), 3);
  EXPECT_EQ(r.allocations[0].batchId, QStringLiteral("first"));
  EXPECT_EQ(r.allocations[2].batchId, QStringLiteral("third"));
  EXPECT_EQ(r.allocations[2].quantity, 0.5);
}

TEST(AllocateFifoTest, ShortfallsAndTheToleranceOfCoverage) {
  // "a" is older than "b", and together they hold 15, the figure all the limits below are measured
  // against.
  const QList<StockBatch> batches{stockBatch("a", "Rice", 5, 2), stockBatch("b", "Rice", 10, 1)};

  // 20 against 15 leaves 5 short and yields no partial plan. The message quotes the name as the
  // caller typed it, blanks included, and prints quantities with two decimals.
  auto r = service().allocateFifo(batches, " Rice ", 20);
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.allocations.isEmpty());
  EXPECT_EQ(r.shortfall, 5);
  EXPECT_EQ(r.error, OptionalText(QStringLiteral(
                         "Insufficient stock for \" Rice \". Available: 15.00, Requested: 20.00")));
  EXPECT_EQ(r.toString(),
            QStringLiteral("StockAllocationResult(success: false, shortfall: 5.0, error: "
                           "Insufficient stock for \" Rice \". Available: 15.00, "
                           "Requested: 20.00)"));

  // Up to 0.001 uncovered counts as covered.
  r = service().allocateFifo(batches, "Rice", 15.0005);
  // 15.0005 leaves 0.0005 uncovered, which is within the tolerance. The plan still holds only the
  // 15 units that exist, so it adds up to slightly less than was asked.
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.allocations.size(), 2);
  EXPECT_EQ(r.allocatedQuantity(), 15);
  EXPECT_EQ(r.shortfall, 0);

  r = service().allocateFifo(batches, "Rice", 15.0011);
  EXPECT_FALSE(r.success);
  // 15.0011 - 15 is not exact in binary floating point, hence the near comparison.
  EXPECT_NEAR(r.shortfall, 0.0011, 1e-12);

  r = service().allocateFifo(batches, "Rice ", 3.123456);
  ASSERT_TRUE(r.success);
  // The quantity is kept as given and not rounded to a fixed number of decimals.
  EXPECT_EQ(r.allocations[0].quantity, 3.123456);
}

// With no usable batch the message differs from the one for a partial shortage, and the shortfall
// is the whole request. A remainder of exactly 0.001 counts as nothing on hand.
TEST(AllocateFifoTest, NothingOnHand) {
  QList<StockBatch> batches{stockBatch("dust", "Rice", 0.001), stockBatch("gone", "Rice", 5),
                            stockBatch("other", "Wheat", 5)};
  batches[1].deleted = true;
  const auto r = service().allocateFifo(batches, " rice", 4);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.shortfall, 4);
  EXPECT_EQ(r.error, OptionalText(QStringLiteral("No stock available for \" rice\"")));
}

TEST(AllocateFifoTest, NonAsciiNamesAreLowerCasedInFull) {
  const QList<StockBatch> batches{stockBatch("a", QStringLiteral("ÇAY"), 2),
                                  stockBatch("b", QStringLiteral("çay"), 2)};
  // Each batch holds 2, so 4 can be met only if both spellings match the mixed-case name.
  const auto r = service().allocateFifo(batches, QStringLiteral("Çay"), 4);
  EXPECT_TRUE(r.success);
  // Lower-casing does not strip the cedilla: "cay" stays a different product.
  EXPECT_FALSE(service().allocateFifo(batches, QStringLiteral("cay"), 1).success);
}

// The quantity is checked before the id: the second case breaks both rules and reports only the
// quantity. The second argument is just wording that ends up in the message.
TEST(ValidateAllocationTest, QuantityThenBatchId) {
  EXPECT_EQ(
      stateErrorOf([] {
        service()._validateAllocationForBatchMutation(take("B", 0), "allocation application");
      }),
      QStringLiteral("StockBatchAllocation has invalid quantity for allocation application: 0.0"));
  EXPECT_EQ(
      stateErrorOf([] {
        service()._validateAllocationForBatchMutation(take("", -1), "allocation reversion");
      }),
      QStringLiteral("StockBatchAllocation has invalid quantity for allocation reversion: -1.0"));
  EXPECT_EQ(
      stateErrorOf([] {
        service()._validateAllocationForBatchMutation(take("  ", 2, 1.5), "allocation application");
      }),
      QStringLiteral("StockBatchAllocation is missing batchId for allocation application: qty=2.0, "
                     "cost=1.5"));
  // 0.0001 is below the 0.001 tolerance yet valid, because this check asks only for a quantity
  // above zero.
  EXPECT_NO_THROW(service()._validateAllocationForBatchMutation(take("B", 0.0001), "x"));
}

TEST(ApplyAllocationsTest, LowersBatchesAndSnapsNearZeroToZero) {
  // 2.9995 - 3 is -0.0005; the overdraw is within tolerance, so the remainder is stored as 0 and
  // not as a negative number.
  QList<StockBatch> batches{stockBatch("a", "Rice", 2.9995), stockBatch("b", "Rice", 10)};
  const DateTime before = DateTime::now();
  // " b " finds batch "b": ids are trimmed before lookup.
  EXPECT_TRUE(service().applyAllocationsToBatches({take("a", 3), take(" b ", 2.5)}, batches));
  EXPECT_EQ(batches[0].remainingQuantity, 0.0);
  EXPECT_EQ(batches[1].remainingQuantity, 7.5);
  EXPECT_GE(batches[0].updatedAt, before);
}

// In each plan the first allocation is valid by itself. A service that wrote batches as it went
// would leave "a" lowered when a later allocation fails.
TEST(ApplyAllocationsTest, RefusesAndChangesNothing) {
  const QList<StockBatch> start{stockBatch("a", "Rice", 5), stockBatch("b", "Rice", 3)};
  // 3.002 from a batch of 3 overdraws by 0.002, just past the 0.001 that would still be forgiven.
  const struct {
    QList<StockBatchAllocation> plan;
    const char* error;
  } cases[] = {
      {{take("a", 2), take("b", 3.002)}, "Failed to consume 3.002 from batch b (remaining: 3.0)"},
      {{take("a", 2), take(" missing ", 1)}, "Batch missing not found for allocation"},
      // Two allocations on one batch are checked against what the first leaves.
      {{take("a", 4), take("b", 1), take("a", 1.5)},
       "Failed to consume 1.5 from batch a (remaining: 1.0)"},
      {{take("a", 2), take("b", 0)},
       "StockBatchAllocation has invalid quantity for allocation application: 0.0"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so a failure in one cannot distort the next.
    QList<StockBatch> batches = start;
    EXPECT_EQ(stateErrorOf([&] { service().applyAllocationsToBatches(c.plan, batches); }),
              QString::fromUtf8(c.error));
    EXPECT_EQ(remainders(batches), remainders(start)) << c.error;
    // The timestamp of "a" must stay too, as a changed one would mark an untouched batch as
    // modified.
    EXPECT_EQ(batches[0].updatedAt, start[0].updatedAt);
  }
}

TEST(ApplyAllocationsTest, PlannedIdsWithBlanksApplyAndTheLiveDuplicateWins) {
  QList<StockBatch> batches{stockBatch(" B1 ", "Rice", 4, 3), stockBatch("B2", "Rice", 4, 1)};
  // " B1 " is older, so 6 splits into 4 from it and 2 from "B2", leaving 0 and 2.
  const auto plan = service().allocateFifo(batches, "Rice", 6);
  ASSERT_TRUE(plan.success);
  EXPECT_EQ(plan.allocations[0].batchId, QStringLiteral(" B1 "));  // copied as stored
  EXPECT_TRUE(service().applyAllocationsToBatches(plan.allocations, batches));
  EXPECT_EQ(remainders(batches), (QList<double>{0, 2}));

  // "D" and "D " are the same id once trimmed. The deleted batch comes first and matches exactly,
  // yet the live one is charged: 5 - 2 = 3.
  QList<StockBatch> duplicates{stockBatch("D", "Rice", 5), stockBatch("D ", "Rice", 5)};
  duplicates[0].deleted = true;
  EXPECT_TRUE(service().applyAllocationsToBatches({take("D", 2)}, duplicates));
  EXPECT_EQ(remainders(duplicates), (QList<double>{5, 3}));
  // With no live one, the first deleted batch of that id is used.
  duplicates[1].deleted = true;
  EXPECT_TRUE(service().applyAllocationsToBatches({take("D", 2)}, duplicates));
  EXPECT_EQ(remainders(duplicates), (QList<double>{3, 3}));
}

TEST(RevertAllocationsTest, RoundTripRestoresTheExactRemainders) {
  // Stock and requests are multiples of 0.25, which doubles hold exactly, so remainders can be
  // compared for equality after taking and giving back.
  const QList<StockBatch> start{stockBatch("a", "Rice", 2.5, 3, 4), stockBatch("b", "rice", 10, 2),
                                stockBatch("c", "RICE", 0.75, 1), stockBatch("w", "Wheat", 1, 9)};
  // The requests end inside the first batch, at its edge, inside the second, at its edge, and at
  // the full 13.25 (2.5 + 10 + 0.75).
  for (double quantity : {0.5, 2.5, 3.25, 12.5, 13.25}) {
    QList<StockBatch> batches = start;
    const auto plan = service().allocateFifo(batches, "Rice", quantity);
    ASSERT_TRUE(plan.success) << quantity;
    ASSERT_TRUE(service().applyAllocationsToBatches(plan.allocations, batches));
    // Guards against a round trip that passes only because applying did nothing.
    EXPECT_NE(remainders(batches), remainders(start));
    EXPECT_TRUE(service().revertAllocationsFromBatches(plan.allocations, batches).isEmpty());
    EXPECT_EQ(remainders(batches), remainders(start)) << quantity;
  }
}

TEST(RevertAllocationsTest, CapsAtTheTotalAndLogsIt) {
  QList<StockBatch> batches{stockBatch("a", "Rice", 8, 0, 10)};
  batches[0].deleted = true;
  // The caught lines are static and outlive a catcher, so leftovers from earlier tests have to go
  // before counting.
  LogCatcher::lines().clear();
  {
    LogCatcher catcher;
    // 8 + 4 would be 12, but the total is 10, so 2 units are dropped. The allocation still counts
    // as reverted, and the log line is the only trace of the loss.
    EXPECT_TRUE(service().revertAllocationsFromBatches({take("a", 4)}, batches).isEmpty());
  }
  EXPECT_EQ(batches[0].remainingQuantity, 10);
  EXPECT_TRUE(batches[0].deleted);  // stock goes back into a deleted batch as into a live one
  ASSERT_EQ(LogCatcher::lines().size(), 1);
  EXPECT_TRUE(LogCatcher::lines()[0].contains(QStringLiteral("capped")));
}

TEST(RevertAllocationsTest, ReportsAndLogsWhatItCouldNotGiveBack) {
  QList<StockBatch> batches{stockBatch("a", "Rice", 1, 0, 5), stockBatch("b", "Rice", 1, 0, 5)};
  const QList<StockBatchAllocation> plan{take("a", 2), take(" lost ", 3), take("b ", 1)};
  LogCatcher::lines().clear();
  QList<StockBatchAllocation> notReverted;
  {
    LogCatcher catcher;
    // An unknown batch does not stop a reversion, unlike an application: the other allocations go
    // through (1 + 2 and 1 + 1) and the failed one comes back with its id untrimmed.
    notReverted = service().revertAllocationsFromBatches(plan, batches);
  }
  ASSERT_EQ(notReverted.size(), 1);
  EXPECT_EQ(notReverted[0].batchId, QStringLiteral(" lost "));
  EXPECT_EQ(notReverted[0].quantity, 3);
  EXPECT_EQ(remainders(batches), (QList<double>{3, 2}));
  ASSERT_EQ(LogCatcher::lines().size(), 1);
  EXPECT_TRUE(LogCatcher::lines()[0].contains(QStringLiteral("lost")));
}

// An allocation with a bad quantity or a blank id is an error, not something to report back. The
// whole plan is therefore validated before the first batch changes, even when the bad entry comes
// last.
TEST(RevertAllocationsTest, AnInvalidAllocationAnywhereLeavesEveryBatchUnchanged) {
  const QList<StockBatch> start{stockBatch("a", "Rice", 1, 0, 5), stockBatch("b", "Rice", 1, 0, 5)};
  const struct {
    QList<StockBatchAllocation> plan;
    const char* error;
  } cases[] = {
      {{take("a", 2), take("b", 0), take("b", 1)},
       "StockBatchAllocation has invalid quantity for allocation reversion: 0.0"},
      {{take("a", 2), take("b", 1), take(" ", 1)},
       "StockBatchAllocation is missing batchId for allocation reversion: qty=1.0, cost=1.0"},
  };
  for (const auto& c : cases) {
    QList<StockBatch> batches = start;
    EXPECT_EQ(stateErrorOf([&] { service().revertAllocationsFromBatches(c.plan, batches); }),
              QString::fromUtf8(c.error));
    EXPECT_EQ(remainders(batches), remainders(start)) << c.error;
  }
}

}  // namespace

namespace {

// Many batches with few distinct ages: the plan must follow a stable sort by age exactly.
TEST(AllocateFifoTest, OrderMatchesAStableSortByAgeOnManyTies) {
  QList<StockBatch> batches;
  for (int i = 0; i < 300; ++i) {
    const QString id = QStringLiteral("b%1").arg(i);
    // Every seventh batch is another product, and the rest cycle through quantities 1 to 3 and
    // five ages. That leaves 515 units of Rice, enough for the largest request of 400.
    batches << stockBatch(id, i % 7 == 0 ? "Other" : "Rice", 1 + (i % 3), (i * 37) % 5);
  }
  // The pointers refer into batches, so the list must not be changed while they are in use.
  QList<const StockBatch*> expected;
  for (const StockBatch& b : batches) {
    if (b.productName == "Rice") expected << &b;
  }
  std::stable_sort(expected.begin(), expected.end(), [](const StockBatch* a, const StockBatch* b) {
    return a->createdAt < b->createdAt;
  });

  for (double quantity : {1.0, 17.5, 150.0, 400.0}) {
    const auto r = service().allocateFifo(batches, "rice", quantity);
    ASSERT_TRUE(r.success) << quantity;
    // Follows the request down batch by batch: each take must be the whole remainder or, at the
    // end, what is left.
    double left = quantity;
    for (qsizetype i = 0; i < r.allocations.size(); ++i) {
      ASSERT_LT(i, expected.size());
      EXPECT_EQ(r.allocations[i].batchId, expected[i]->batchId) << quantity << " at " << i;
      EXPECT_EQ(r.allocations[i].quantity, std::min(left, expected[i]->remainingQuantity));
      left -= r.allocations[i].quantity;
    }
    // Whole and half units subtract exactly, so a plan that covers the request ends at exactly 0.
    EXPECT_EQ(left, 0);
  }
}

TEST(ApplyAllocationsTest, IdsOutsideAsciiAreFound) {
  // The stored id has leading blanks and the requested one a trailing blank, so both sides must be
  // trimmed for them to meet. The second id differs only in its last character and must stay at 3.
  QList<StockBatch> batches{stockBatch(QStringLiteral("  ünï-1"), "Rice", 3),
                            stockBatch(QStringLiteral("ünï-2"), "Rice", 3)};
  EXPECT_TRUE(service().applyAllocationsToBatches({take(QStringLiteral("ünï-1 "), 1)}, batches));
  EXPECT_EQ(remainders(batches), (QList<double>{2, 3}));
}

}  // namespace
