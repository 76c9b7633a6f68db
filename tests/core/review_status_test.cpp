/*
 * Checks the rules for changes that wait for review: which stored status numbers count as pending,
 * who may act at once, and what a pending stamp writes or leaves alone on a record. The stamping
 * tests use a small record type of their own and two fixed times, so a field holding t1 or t2
 * tells which call wrote it.
 */
#include <gtest/gtest.h>

#include "core/review_status.h"

namespace {

// The stamping functions accept this local type, so they depend on the field names and not on one
// record class. Designated initialisers below must follow the order the fields are declared in.
struct Note {
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;
  OptionalText createdByUserId;
  OptionalText createdByDeviceName;
  bool deleted = false;
  DateTime updatedAt;
};

const DateTime t1 = DateTime::local(2026, 3, 1, 10, 0);
const DateTime t2 = DateTime::local(2026, 3, 2, 11, 0);

}  // namespace

// Zero, three and minus one count as neither kind, so an unknown number is not taken for a pending
// request.
TEST(ReviewStatusIntX, OnlyOneAndTwoArePending) {
  for (qint64 v : {0LL, 1LL, 2LL, 3LL, -1LL}) {
    EXPECT_EQ(ReviewStatusIntX::isPendingDelete(v), v == 1) << v;
    EXPECT_EQ(ReviewStatusIntX::isPendingEdit(v), v == 2) << v;
  }
  EXPECT_EQ(storedValue(ReviewStatus::pendingDelete), 1);
  EXPECT_EQ(storedValue(ReviewStatus::pendingEdit), 2);
  EXPECT_EQ(toString(ReviewStatus::pendingEdit), QStringLiteral("ReviewStatus.pendingEdit"));
  EXPECT_EQ(toString(EmployeeActionOutcome::employeeBlocked),
            QStringLiteral("EmployeeActionOutcome.employeeBlocked"));
}

// Someone who is not an employee acts at once, whatever the ids. For an employee both ids are
// trimmed and must then match, case included: "  u1 " matches "u1", "U1" does not. A blank id
// matches nothing, not even another blank one.
TEST(DecideEmployeeAction, Table) {
  using O = EmployeeActionOutcome;
  const OptionalText none;
  struct Case {
    OptionalText actor;
    bool employee;
    OptionalText creator;
    O expected;
  } cases[] = {
      {none, false, none, O::ownerImmediate},
      {QStringLiteral("a"), false, QStringLiteral("b"), O::ownerImmediate},
      {QStringLiteral("  u1 "), true, QStringLiteral("u1"), O::employeePending},
      {QStringLiteral("u1"), true, QStringLiteral(" u1\t"), O::employeePending},
      {QStringLiteral("U1"), true, QStringLiteral("u1"), O::employeeBlocked},
      {none, true, QStringLiteral("u1"), O::employeeBlocked},
      {QStringLiteral(""), true, QStringLiteral(""), O::employeeBlocked},
      {QStringLiteral("   "), true, QStringLiteral("   "), O::employeeBlocked},
      {QStringLiteral("u1"), true, none, O::employeeBlocked},
      {QStringLiteral("u1"), true, QStringLiteral("  "), O::employeeBlocked},
      {QStringLiteral("u1"), true, QStringLiteral("u2"), O::employeeBlocked},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideEmployeeAction(c.actor, c.employee, c.creator), c.expected)
        << c.actor.value_or(QStringLiteral("<none>")).toStdString() << " / "
        << c.creator.value_or(QStringLiteral("<none>")).toStdString();
  }
}

TEST(StampPendingReview, FirstEditStampStaysOnASecondEdit) {
  Note n{.createdByDeviceName = QStringLiteral("Till 1")};
  stampPendingReview(n, QStringLiteral("staff"), t1, ReviewStatus::pendingEdit);
  EXPECT_EQ(n.reviewStatus, 2);
  EXPECT_EQ(n.pendingByUserId, QStringLiteral("staff"));
  EXPECT_EQ(n.pendingByDeviceName, QStringLiteral("Till 1"));
  EXPECT_EQ(n.pendingAt, t1);
  EXPECT_EQ(n.updatedAt, t1);

  // The second edit moves updatedAt to t2, while the pending user and time go on naming the first
  // request.
  stampPendingReview(n, QStringLiteral("other"), t2, ReviewStatus::pendingEdit);
  EXPECT_EQ(n.pendingByUserId, QStringLiteral("staff"));
  EXPECT_EQ(n.pendingAt, t1);
  EXPECT_EQ(n.updatedAt, t2);
}

TEST(StampPendingReview, DeleteOverAnEditRestampsAndKeepsTheSnapshot) {
  // Starts as a pending edit with a snapshot. The delete takes over status, user and time, where a
  // second edit would have kept the first stamp.
  Note n{.reviewStatus = 2,
         .pendingByUserId = QStringLiteral("first"),
         .pendingAt = t1,
         .preEditSnapshotJson = QStringLiteral("{\"a\":1}")};
  n.updatedAt = t1;
  stampPendingReview(n, QStringLiteral("second"), t2, ReviewStatus::pendingDelete);
  EXPECT_EQ(n.reviewStatus, 1);
  EXPECT_EQ(n.pendingByUserId, QStringLiteral("second"));
  EXPECT_EQ(n.pendingAt, t2);
  EXPECT_EQ(n.updatedAt, t1) << "the request has its own time; the row keeps its content's";
  EXPECT_EQ(n.preEditSnapshotJson, QStringLiteral("{\"a\":1}"));
  // The device name is the record's creating device, absent here.
  EXPECT_FALSE(n.pendingByDeviceName.has_value());
}

TEST(StampEditFromStored, KeepsAStoredPendingStateOrStampsAFreshEdit) {
  const Note storedPendingDelete{.reviewStatus = 1,
                                 .pendingByUserId = QStringLiteral("staff"),
                                 .pendingByDeviceName = QStringLiteral("Till 1"),
                                 .pendingAt = t1,
                                 .preEditSnapshotJson = QStringLiteral("snap")};
  // The edited copy has no pending fields of its own; they come from the stored record. So the
  // status becomes 1 rather than 2, and the device reads Till 1, not Till 9.
  Note edited{.createdByDeviceName = QStringLiteral("Till 9")};
  stampEditFromStored(QStringLiteral("staff"), edited, t2, storedPendingDelete);
  EXPECT_EQ(edited.reviewStatus, 1);
  EXPECT_EQ(edited.pendingByDeviceName, QStringLiteral("Till 1"));
  EXPECT_EQ(edited.pendingAt, t1);
  EXPECT_EQ(edited.preEditSnapshotJson, QStringLiteral("snap"));
  EXPECT_EQ(edited.updatedAt, t2);

  // With status 0 stored there is nothing to carry over, so the edit is stamped as new, with the
  // record's own creating device.
  const Note storedClean;
  Note fresh{.createdByDeviceName = QStringLiteral("Till 9")};
  stampEditFromStored(QStringLiteral("staff"), fresh, t2, storedClean);
  EXPECT_EQ(fresh.reviewStatus, 2);
  EXPECT_EQ(fresh.pendingByUserId, QStringLiteral("staff"));
  EXPECT_EQ(fresh.pendingByDeviceName, QStringLiteral("Till 9"));
  EXPECT_EQ(fresh.pendingAt, t2);
}
