/*
 * Checks how the stamper fills a record's created-by and updated-by fields from the current
 * mutation context. Each test sets a context or leaves none, stamps records built empty or
 * prefilled, and compares the fields afterwards. The new-row flag decides whether empty created-by
 * fields are filled, while updated-by fields are overwritten whenever a context is current. The
 * context is state shared across tests, so the fixture clears it after each one; the first test
 * depends on finding none.
 */
#include <gtest/gtest.h>

#include "services/mutation_actor_context.h"
#include "services/record_audit_stamper.h"

namespace {

struct Audited {
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
};
static_assert(AuditedRecord<Audited>);

const OptionalText kNone = std::nullopt;

class AuditStamperTest : public ::testing::Test {
 protected:
  void TearDown() override { MutationActorContext::clearCurrent(); }
  // Gives each of the five fields the prefix plus its own two-letter suffix, so "old-" makes the
  // creating user "old-cu" and a value landing in the wrong field shows up.
  static Audited carrying(const char* prefix) {
    auto v = [&](const char* f) {
      return OptionalText(QString::fromUtf8(prefix) + QString::fromUtf8(f));
    };
    return Audited{v("cu"), v("cd"), v("cn"), v("uu"), v("ud")};
  }
};

TEST_F(AuditStamperTest, WithoutAContextNothingChanges) {
  ASSERT_EQ(MutationActorContext::current(), nullptr);
  Audited empty;
  Audited carried = carrying("old-");
  RecordAuditStamper::stamp(empty, true);
  RecordAuditStamper::stamp(carried, false);
  EXPECT_EQ(empty.createdByUserId, kNone);
  EXPECT_EQ(empty.updatedByUserId, kNone);
  EXPECT_EQ(carried.createdByUserId, QStringLiteral("old-cu"));
  EXPECT_EQ(carried.updatedByDeviceId, QStringLiteral("old-ud"));
}

TEST_F(AuditStamperTest, NewRowsFillEmptyCreatedByAndAlwaysReplaceUpdatedBy) {
  MutationActorContext::setCurrent(MutationActorContext(
      QStringLiteral("user-1"), QStringLiteral("device_1"), QStringLiteral("Mac")));
  // The expected values cover created-by only; updated-by is the same in every case and is checked
  // against constants in the loop.
  struct Case {
    const char* name;
    Audited record;
    bool isNew;
    OptionalText createdUser, createdDevice, createdName;
  };
  // Mixes both kinds of empty with a filled field: the user is an empty string, the device name is
  // null and the device id stays "old-cd", so each field must be decided on its own.
  Audited partlyEmpty = carrying("old-");
  partlyEmpty.createdByUserId = QString();  // empty text counts as empty
  partlyEmpty.createdByDeviceName.reset();
  const QList<Case> cases = {
      {"new, empty", Audited{}, true, QStringLiteral("user-1"), QStringLiteral("device_1"),
       QStringLiteral("Mac")},
      {"new, made elsewhere", carrying("old-"), true, QStringLiteral("old-cu"),
       QStringLiteral("old-cd"), QStringLiteral("old-cn")},
      {"new, partly empty", partlyEmpty, true, QStringLiteral("user-1"), QStringLiteral("old-cd"),
       QStringLiteral("Mac")},
      {"existing, empty", Audited{}, false, kNone, kNone, kNone},
      {"existing, carried", carrying("old-"), false, QStringLiteral("old-cu"),
       QStringLiteral("old-cd"), QStringLiteral("old-cn")},
  };
  // Copied by value because the list is const and stamp writes into the record.
  for (Case c : cases) {
    RecordAuditStamper::stamp(c.record, c.isNew);
    EXPECT_EQ(c.record.createdByUserId, c.createdUser) << c.name;
    EXPECT_EQ(c.record.createdByDeviceId, c.createdDevice) << c.name;
    EXPECT_EQ(c.record.createdByDeviceName, c.createdName) << c.name;
    EXPECT_EQ(c.record.updatedByUserId, QStringLiteral("user-1")) << c.name;
    EXPECT_EQ(c.record.updatedByDeviceId, QStringLiteral("device_1")) << c.name;
  }
}

TEST_F(AuditStamperTest, NullContextValuesAreWrittenAsNull) {
  MutationActorContext::setCurrent(
      MutationActorContext(QStringLiteral("user-1"), std::nullopt, std::nullopt));
  Audited fresh;
  Audited carried = carrying("old-");
  RecordAuditStamper::stamp(fresh, true);
  RecordAuditStamper::stamp(carried, false);
  EXPECT_EQ(fresh.createdByDeviceName, kNone);  // stays empty with a nameless device
  EXPECT_EQ(fresh.createdByUserId, QStringLiteral("user-1"));
  EXPECT_EQ(carried.updatedByDeviceId, kNone);  // replaced even by null
  EXPECT_EQ(carried.updatedByUserId, QStringLiteral("user-1"));
}

TEST_F(AuditStamperTest, StampAllUsesOneFlagForEveryElement) {
  MutationActorContext::setCurrent(
      MutationActorContext(QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("n")));
  QList<Audited> list = {Audited{}, carrying("x-")};
  // Under the same flag the empty record takes "u" as its creator, while the filled one keeps
  // "x-cu" and still gets "u" as its updater.
  RecordAuditStamper::stampAll(list, true);
  EXPECT_EQ(list[0].createdByUserId, QStringLiteral("u"));
  EXPECT_EQ(list[1].createdByUserId, QStringLiteral("x-cu"));
  EXPECT_EQ(list[1].updatedByUserId, QStringLiteral("u"));
}

TEST_F(AuditStamperTest, BindingClearsTheSlotAlsoWhenTheStepThrows) {
  const MutationActorContext context(QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("n"));
  try {
    // The binding lives only inside the try block, so unwinding destroys it before the catch runs
    // and the slot must be null at the check below.
    MutationActorContext::Binding binding(context);
    ASSERT_NE(MutationActorContext::current(), nullptr);
    EXPECT_EQ(MutationActorContext::current()->deviceName(), QStringLiteral("n"));
    throw std::runtime_error("apply failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(MutationActorContext::current(), nullptr);
}

}  // namespace
