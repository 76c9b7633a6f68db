// The road each write takes: one engine command (or none, for a write made directly), its body
// run once, and one request for a sync run, whoever makes it.
#include <gtest/gtest.h>

#include <functional>

#include "state/support/sale_book.h"
#include "state/support/state_fixture.h"

using namespace sale_book;

namespace {
struct WriteRoad {
  const char* name;
  bool staff;
  // The write; it returns whether its change is now held.
  std::function<bool(AppState&)> write;
  // The commands it submits, in order; empty for a write made directly.
  QStringList commands;
  // Sync runs the state asks for itself: a write inside a command leaves the run to the engine.
  int stateSyncRuns;
};

void PrintTo(const WriteRoad& road, std::ostream* out) { *out << road.name; }

bool holdsCustomer(const AppState& state, const QString& name) {
  for (const Customer& c : state.customers()) {
    if (c.name == name && !c.deleted) return true;
  }
  return false;
}

QList<WriteRoad> writeRoads() {
  const Sale boltSale = sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 2, 9)});
  return {
      {"OwnerSaleIsWrittenDirectly",
       false,
       [=](AppState& s) {
         s.addSale(boltSale);
         return held(s, QStringLiteral("s1")) && held(s, QStringLiteral("s1"))->stockApplied;
       },
       {},
       1},
      {"StaffSaleTravelsAsOneCommand",
       true,
       [=](AppState& s) {
         s.addSale(boltSale);
         return held(s, QStringLiteral("s1")) && !held(s, QStringLiteral("s1"))->stockApplied;
       },
       {QStringLiteral("sale.save")},
       0},
      {"OwnerSaleDeleteIsACommand",
       false,
       [=](AppState& s) {
         s.deleteSale(QStringLiteral("s0"));
         return held(s, QStringLiteral("s0"))->deleted;
       },
       {QStringLiteral("sale.delete")},
       0},
      {"PartyCreateIsACommand",
       false,
       [](AppState& s) {
         s.addParty(QStringLiteral("Hamid"), QString());
         return s.partyExists(QStringLiteral("Hamid"));
       },
       {QStringLiteral("party.create")},
       0},
      // The agent the customer names is made inside the same command, not as a second one.
      {"CustomerWithANewAgentIsOneCommand",
       false,
       [](AppState& s) {
         s.addCustomer(QStringLiteral("Zara"), QString(), QStringLiteral("Agent Aziz"));
         return holdsCustomer(s, QStringLiteral("Zara")) &&
                holdsCustomer(s, QStringLiteral("Agent Aziz"));
       },
       {QStringLiteral("customer.create")},
       0},
      {"ManualItemCreateIsACommand",
       false,
       [](AppState& s) {
         s.createManualItem(Item{.itemId = QStringLiteral("i-washer"),
                                 .name = QStringLiteral("Washer"),
                                 .quantity = 3,
                                 .price = 2});
         return itemQuantity(s, QStringLiteral("i-washer")) == 3;
       },
       {QStringLiteral("inventory.item.create")},
       0},
      {"CustomerPaymentIsACommand",
       false,
       [](AppState& s) {
         const double before = s.customerBalance(kCustomer);
         s.addCustomerPayment(CustomerPayment{.customerId = kCustomer, .amount = 5});
         return s.customerBalance(kCustomer) == before - 5;
       },
       {QStringLiteral("customer_payment.create")},
       0},
  };
}
}  // namespace

class WriteRoadsTest : public StateTest, public ::testing::WithParamInterface<WriteRoad> {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    seed(store(), kOwner);
    // One sale the owner already made, for the delete.
    Sale earlier = sale(QStringLiteral("s0"), kCustomer, {line(QStringLiteral("Nut"), 1, 4)});
    store().upsertSale(earlier);
    if (GetParam().staff) {
      bindStaff();
    } else {
      bindOwner();
    }
    grant({"sales.create", "sales.update", "sales.delete", "parties.create", "customers.create",
           "inventory.update", "customer_payments.create"});
    state().refreshLocalState();
    engine.submitted.clear();
    sync.started.clear();
  }
};

TEST_P(WriteRoadsTest, TakesOneRoadRunsItsBodyOnceAndAsksForOneRun) {
  const WriteRoad& road = GetParam();
  EXPECT_TRUE(road.write(state()));
  EXPECT_EQ(engine.kinds(), road.commands);
  EXPECT_EQ(sync.started.size(), road.stateSyncRuns);
}

INSTANTIATE_TEST_SUITE_P(EachKind, WriteRoadsTest, ::testing::ValuesIn(writeRoads()),
                         [](const ::testing::TestParamInfo<WriteRoad>& info) {
                           return std::string(info.param.name);
                         });
