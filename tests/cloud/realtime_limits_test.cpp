// What realtime sockets may hold of the gateway: sockets without a channel a budget per address
// and overall in which a new one replaces the oldest.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <memory>
#include <numeric>
#include <vector>

#include "cloud_test_env.h"
#include "raw_realtime_socket.h"
#include "realtime_channel.h"

using namespace cloudtest;

TEST(RealtimeLimits, KeylessSocketsAreCappedPerAddressAndTheOldestMakesRoom) {
  ExtraGateway gateway({{"realtime_unjoined_sockets", 12},
                        {"realtime_unjoined_sockets_per_address", 3},
                        {"realtime_join_timeout_seconds", 60}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("rt-keyless");

  // Six addresses open five sockets each with the public client key alone: one address may keep
  // three waiting, all of them twelve; every new socket is taken, never refused.
  std::vector<QString> addresses;
  std::vector<std::vector<std::unique_ptr<RawRealtimeSocket>>> flood(6);
  for (auto& fromOneAddress : flood) {
    addresses.push_back(randomLoopbackAddress());
    for (int i = 0; i < 5; ++i) {
      fromOneAddress.push_back(
          std::make_unique<RawRealtimeSocket>(gateway.url(), addresses.back()));
      ASSERT_TRUE(fromOneAddress.back()->upgraded());
    }
  }
  // The owner's devices still connect and join.
  std::vector<std::unique_ptr<Channel>> devices;
  for (int i = 0; i < 5; ++i) {
    devices.push_back(std::make_unique<Channel>(gateway.url()));
    EXPECT_EQ(
        devices.back()->join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                             {{"access_token", owner.accessToken}}),
        "ok")
        << "device " << i;
  }

  const auto stillOpen = [&] {
    std::vector<int> open;
    for (auto& fromOneAddress : flood) {
      int count = 0;
      for (auto& socket : fromOneAddress) count += socket->openAfter(20) ? 1 : 0;
      open.push_back(count);
    }
    return open;
  };
  std::vector<int> open = stillOpen();
  for (int round = 0; round < 20 && std::accumulate(open.begin(), open.end(), 0) > 12; ++round) {
    open = stillOpen();
  }
  EXPECT_LE(std::accumulate(open.begin(), open.end(), 0), 12);
  for (size_t a = 0; a < open.size(); ++a) EXPECT_LE(open[a], 3) << qPrintable(addresses[a]);
  // The newest socket took its place: it is open and answers.
  EXPECT_TRUE(flood.back().back()->heartbeat());
  for (auto& device : devices) EXPECT_TRUE(device->heartbeat());
}
