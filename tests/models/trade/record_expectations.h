#pragma once
// Field-by-field checks of the audit actor texts and the review block, shared by the round-trip
// tests of every kind that carries them.

#include <gtest/gtest.h>

template <class A, class E>
void expectSameActors(const A& actual, const E& expected) {
  EXPECT_EQ(actual.createdByUserId, expected.createdByUserId);
  EXPECT_EQ(actual.createdByDeviceId, expected.createdByDeviceId);
  EXPECT_EQ(actual.createdByDeviceName, expected.createdByDeviceName);
  EXPECT_EQ(actual.updatedByUserId, expected.updatedByUserId);
  EXPECT_EQ(actual.updatedByDeviceId, expected.updatedByDeviceId);
}

// The pending stamp and the pre-edit snapshot (the status itself is checked by each test).
template <class A, class E>
void expectSamePendingStamp(const A& actual, const E& expected) {
  EXPECT_EQ(actual.pendingByUserId, expected.pendingByUserId);
  EXPECT_EQ(actual.pendingByDeviceName, expected.pendingByDeviceName);
  EXPECT_EQ(actual.pendingAt, expected.pendingAt);
  EXPECT_EQ(actual.preEditSnapshotJson, expected.preEditSnapshotJson);
}
