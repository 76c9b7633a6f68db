// Realtime sockets opened with the public client key alone do not hold connections for long: a
// socket that joins no channel in time is closed, as is a silent one, and sockets without a
// channel have a small budget of their own, in which a new one replaces the oldest.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

TEST(RealtimeIdle, SocketsThatJoinNothingOrFallSilentAreClosed) {
  ExtraGateway gateway({{"realtime_join_timeout_seconds", 1}, {"idle_timeout_seconds", 3}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("rt-idle");

  Channel lurker(gateway.url());
  ASSERT_TRUE(lurker.connected());
  EXPECT_TRUE(lurker.closedWithin(5000)) << "a socket without a channel stayed open";

  // A joined device that keeps its heartbeat stays; one that falls silent is closed.
  Channel device(gateway.url());
  Channel silent(gateway.url());
  for (Channel* c : {&device, &silent}) {
    ASSERT_EQ(c->join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                      {{"access_token", owner.accessToken}}),
              "ok");
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(device.heartbeat());
    if (silent.closedWithin(500)) break;
  }
  EXPECT_FALSE(silent.connected());
  EXPECT_TRUE(device.connected());
}

TEST(RealtimeIdle, SocketsWithoutAChannelHaveABudgetOfTheirOwn) {
  ExtraGateway gateway({{"realtime_unjoined_sockets", 3}, {"realtime_join_timeout_seconds", 30}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("rt-budget");
  std::vector<std::unique_ptr<Channel>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<Channel>(gateway.url()));
    ASSERT_TRUE(waiting.back()->heartbeat());
  }
  // A new socket is never refused: the oldest waiting one makes room for it.
  Channel newest(gateway.url());
  EXPECT_TRUE(waiting[0]->closedWithin(3000));
  EXPECT_TRUE(newest.heartbeat());
  // A socket that joins leaves the budget, so signed-in devices still get in.
  ASSERT_EQ(waiting[1]->join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                             {{"access_token", owner.accessToken}}),
            "ok");
  Channel next(gateway.url());
  EXPECT_TRUE(next.heartbeat());
  EXPECT_TRUE(waiting[2]->heartbeat());
  EXPECT_TRUE(newest.connected());
}
