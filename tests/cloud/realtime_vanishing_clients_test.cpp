// Realtime clients that vanish while the gateway is handing changes out to them: devices that
// lose their network or are killed with channels joined and changes still unread. The gateway
// must forget them and go on serving every other business.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_realtime_socket.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

constexpr int kRounds = 20;
constexpr int kChannelsPerSocket = 30;  // within the gateway's channels per session
constexpr int kWrites = 60;
constexpr int kResetAfterWrite = 10;

QJsonObject settingsRow(const Owner& owner, int i) {
  return {{"owner_uid", owner.uid},
          {"app_name", QString(4096, QChar('a' + i % 26))},
          {"updated_at", nowIso(i + 1)}};
}

// A socket from an address of its own that joins every channel on the owner's settings and then
// reads no more than a few KiB.
std::unique_ptr<RawRealtimeSocket> stalledSocketWithChannels(const Owner& owner) {
  auto socket =
      std::make_unique<RawRealtimeSocket>(Backend::directUrl(), randomLoopbackAddress(), 4096);
  if (!socket->upgraded()) return nullptr;
  const QJsonObject auth{{"access_token", owner.accessToken}};
  for (int c = 0; c < kChannelsPerSocket; ++c) {
    if (!socket->join(QStringLiteral("settings-%1").arg(c), "user_settings",
                      "owner_uid=eq." + owner.uid, auth)) {
      return nullptr;
    }
  }
  return socket;
}

// Running, and not a dead process its parent has yet to reap.
bool gatewayAlive() {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(Backend::gatewayPid()));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype nameEnd = text.lastIndexOf(')');
  return nameEnd > 0 && text.size() > nameEnd + 2 && text[nameEnd + 2] != 'Z';
}

}  // namespace

TEST(RealtimeVanishingClients, ResetsMidDeliveryLeaveTheGatewayServingEveryBusiness) {
  ASSERT_TRUE(gatewayAlive());
  Owner last;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    last = Backend::newOwner("rt-vanish");
    std::vector<std::unique_ptr<RawRealtimeSocket>> sockets;
    for (int s = 0; s < 2; ++s) {
      // Each socket under a sign-in of its own, so both can hold their channels.
      const Owner session = s == 0 ? last : Backend::signIn(last.email, "correct horse");
      sockets.push_back(stalledSocketWithChannels(session));
      ASSERT_TRUE(sockets.back()) << "socket " << s << " could not join its channels";
    }
    for (int i = 0; i < kWrites; ++i) {
      const int status =
          Backend::upsert(last, "user_settings", {settingsRow(last, i)}, "owner_uid");
      ASSERT_EQ(status, 201) << "write " << i << (gatewayAlive() ? "" : ": the gateway is gone");
      if (i + 1 == kResetAfterWrite) {
        for (auto& socket : sockets) socket->reset();
      }
    }
    ASSERT_TRUE(gatewayAlive());
  }

  // The vanished clients left nothing counted against their sign-in: it can join its whole
  // allowance of channels again.
  QElapsedTimer waited;
  waited.start();
  std::unique_ptr<RawRealtimeSocket> again;
  while (!again && waited.elapsed() < 5000) again = stalledSocketWithChannels(last);
  EXPECT_TRUE(again) << "the last round's channels were never released";

  // The same gateway process still serves another business's changes through the front.
  const Owner other = Backend::newOwner("rt-vanish-other");
  Channel listener;
  ASSERT_EQ(listener.join("settings", "user_settings", "owner_uid=eq." + other.uid,
                          {{"access_token", other.accessToken}}),
            "ok");
  ASSERT_EQ(Backend::upsert(other, "user_settings", {settingsRow(other, 0)}, "owner_uid"), 201);
  QList<QJsonObject> heard;
  for (int i = 0; i < 50 && heard.isEmpty(); ++i) heard = listener.changes(100);
  ASSERT_EQ(heard.size(), 1);
  EXPECT_EQ(heard.front().value("new").toObject().value("app_name").toString(),
            QString(4096, QChar('a')));
  EXPECT_TRUE(gatewayAlive());
}
