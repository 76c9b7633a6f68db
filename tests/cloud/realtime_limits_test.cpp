// What realtime sockets may hold of the gateway: sockets without a channel a budget per address
// and overall in which a new one replaces the oldest, one session and one owner a few joined
// sockets and channels, and a socket that stops reading no more than its unsent-bytes cap.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <memory>
#include <numeric>
#include <vector>

#include "cloud_test_env.h"
#include "process_memory.h"
#include "raw_realtime_socket.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QString lastJoinReason(const Channel& channel) {
  QString reason;
  for (const QJsonObject& m : channel.messages()) {
    if (m.value("type").toString() == "reply") {
      reason = m.value("body").toObject().value("reason").toString();
    }
  }
  return reason;
}

bool answered(Channel& channel, const QString& ref) {
  for (int i = 0; i < 50; ++i) {
    for (const QJsonObject& m : channel.messages()) {
      if (m.value("ref").toString() == ref) return true;
    }
    channel.changes(100);
  }
  return false;
}

}  // namespace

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

TEST(RealtimeLimits, ASessionAndAnOwnerHoldAFewSocketsAndChannels) {
  ExtraGateway gateway({{"realtime_sockets_per_session", 2},
                        {"realtime_channels_per_session", 3},
                        {"realtime_sockets_per_owner", 3},
                        {"realtime_channels_per_owner", 5}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("rt-caps");
  const Owner otherTenant = Backend::newOwner("rt-caps-other");
  const Staff viewer = Backend::newStaff(owner, "viewer");
  const Staff colleague = Backend::newStaff(owner, "viewer");
  const auto join = [&](Channel& socket, const QString& name, const Staff& staff) {
    return socket.join(name, "app_users", "owner_uid=eq." + owner.uid,
                       {{"session_token", staff.sessionToken}, {"user_id", staff.userId}});
  };

  // One view-only session: two sockets, then every further socket is refused its join.
  std::vector<std::unique_ptr<Channel>> sockets;
  for (int i = 0; i < 4; ++i) sockets.push_back(std::make_unique<Channel>(gateway.url()));
  EXPECT_EQ(join(*sockets[0], "a", viewer), "ok");
  EXPECT_EQ(join(*sockets[1], "a", viewer), "ok");
  EXPECT_EQ(join(*sockets[2], "a", viewer), "error");
  EXPECT_EQ(lastJoinReason(*sockets[2]), "too_many_sockets");
  // Three channels, on the sockets it holds; joining a held channel again replaces it.
  EXPECT_EQ(join(*sockets[0], "b", viewer), "ok");
  EXPECT_EQ(join(*sockets[0], "c", viewer), "error");
  EXPECT_EQ(lastJoinReason(*sockets[0]), "too_many_channels");
  EXPECT_EQ(join(*sockets[0], "a", viewer), "ok");
  // A channel left is a channel free; a socket without channels no longer counts.
  sockets[1]->sendText(R"({"channel":"a","type":"leave","ref":"leave-a"})");
  ASSERT_TRUE(answered(*sockets[1], "leave-a"));
  EXPECT_EQ(join(*sockets[3], "a", viewer), "ok");

  // Another session of the owner has its own share, until the owner's three sockets are held.
  Channel colleagueSocket(gateway.url());
  Channel colleagueSecond(gateway.url());
  EXPECT_EQ(join(colleagueSocket, "a", colleague), "ok");
  EXPECT_EQ(join(colleagueSecond, "a", colleague), "error");
  EXPECT_EQ(lastJoinReason(colleagueSecond), "too_many_sockets");
  // Other tenants are not touched by it.
  Channel otherOwner(gateway.url());
  EXPECT_EQ(otherOwner.join("access-control:" + otherTenant.uid, "app_users",
                            "owner_uid=eq." + otherTenant.uid,
                            {{"access_token", otherTenant.accessToken}}),
            "ok");

  // A change of the viewer's own user reaches exactly the channels it holds.
  ASSERT_EQ(Backend::upsert(owner, "app_users",
                            {QJsonObject{{"user_id", viewer.userId},
                                         {"owner_uid", owner.uid},
                                         {"name", "renamed"},
                                         {"updated_at", nowIso(5)}}},
                            "owner_uid,user_id"),
            201);
  EXPECT_EQ(sockets[0]->changes(1500).size(), 2);  // "a" and "b"
  EXPECT_TRUE(sockets[1]->changes(0).isEmpty());
  EXPECT_TRUE(sockets[2]->changes(0).isEmpty());
  EXPECT_EQ(sockets[3]->changes(0).size(), 1);
}

TEST(RealtimeLimits, ASocketThatStopsReadingIsClosedAndHoldsNoBacklog) {
  ExtraGateway gateway(
      {{"realtime_max_unsent_bytes", 2 * kMiB}, {"realtime_sockets_per_session", 16}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("rt-slow");
  const QJsonObject auth{{"access_token", owner.accessToken}};
  Channel reader(gateway.url());
  ASSERT_EQ(reader.join("settings", "user_settings", "owner_uid=eq." + owner.uid, auth), "ok");
  // Sockets that join and then read no more than a few KiB.
  std::vector<std::unique_ptr<RawRealtimeSocket>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<RawRealtimeSocket>(gateway.url(), "127.0.0.1", 4096));
    ASSERT_TRUE(stalled.back()->upgraded());
    ASSERT_TRUE(
        stalled.back()->join("settings", "user_settings", "owner_uid=eq." + owner.uid, auth));
  }
  const qint64 before = residentBytes(gateway.pid());
  ASSERT_GT(before, 0);

  // 48 settings changes of 256 KiB each: every change carries the new and the old row, about
  // 24 MiB for each socket, 192 MiB for the stalled ones if the gateway kept it for them.
  constexpr int kChanges = 48;
  for (int i = 0; i < kChanges; ++i) {
    ASSERT_EQ(Backend::upsert(owner, "user_settings",
                              {QJsonObject{{"owner_uid", owner.uid},
                                           {"app_name", QString(256 * 1024, QChar('a' + i % 26))},
                                           {"updated_at", nowIso(i + 1)}}},
                              "owner_uid"),
              201);
  }
  QList<QJsonObject> heard;
  for (int i = 0; i < 100 && heard.size() < kChanges; ++i) heard = reader.changes(100);
  const qint64 after = residentBytes(gateway.pid());

  // The reading device got every change whole, in order.
  ASSERT_EQ(heard.size(), kChanges);
  for (int i = 0; i < kChanges; ++i) {
    EXPECT_EQ(heard[i].value("new").toObject().value("app_name").toString(),
              QString(256 * 1024, QChar('a' + i % 26)));
  }
  EXPECT_TRUE(reader.connected());
  // The stalled ones were cut off instead of being queued for.
  EXPECT_LT(after, before + 64 * kMiB) << "before " << before << " after " << after;
  for (auto& socket : stalled) EXPECT_TRUE(socket->closedWithin(10000));
}
