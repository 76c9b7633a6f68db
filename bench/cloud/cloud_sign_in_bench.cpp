// The owner's password sign-in and token refresh through the front, each from the owner's own
// address: quiet, and while one other address floods sign-ins with unknown e-mails. The flooder's
// failure limit is lifted, as for many guessers behind one address, so every sign-in of it that
// the queue takes costs a password check. Each flooded round opens 64 connections from a new
// address, sends a sign-in on each at once, and sends the owner's request once they wait; the
// round's answers are read, untimed, before the next round starts.
//
// The goal: a sign-in under the flood within a few password checks of a quiet one, and a refresh
// that waits behind none. Prints the flooded/quiet ratios, and the flooded times over a quiet
// sign-in, which is about one password check.
//
// Then the owner's device signing in with its device token from an IPv6 /48, quiet and while 500
// /64 networks of that /48 send four grants each that are refused before the hash (a password
// over 1,024 characters), through the gateway as the front passes them on. The goal: the owner
// signs in within 2x a quiet sign-in.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cloud_bench_backend.h"
#include "support/ratio_reporter.h"

using namespace cloudbench;

namespace {

constexpr int kFloodConnections = 64;
constexpr int kFloodNetworks = 500;
constexpr int kGrantsPerNetwork = 4;
// The front's own address, from which the gateway believes the client address it names.
const QString kFrontAddress = QStringLiteral("127.0.0.8");
const QString kLine = QStringLiteral("2001:db8:4d2");
// How long the flood is given to reach the gateway's queue before the owner asks.
constexpr int kFloodSettleMs = 50;
const QString kOwnerAddress = QStringLiteral("127.0.1.1");

struct Env {
  Backend backend;
  Owner owner;
  QString deviceToken;
  int floods = 0;
};

Env& env() {
  static Env e;
  return e;
}

// A plain connection to the front from a loopback address of our choosing (the gateway keeps its
// sign-in shares per client address), with the answer read as it arrives.
class FrontConnection {
 public:
  explicit FrontConnection(const QString& from, quint16 port = env().backend.frontPort()) {
    socket_.bind(QHostAddress(from));
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.waitForConnected(10000);
  }

  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  // client: the address the front names in its header (sent only to the gateway).
  void sendToken(const QByteArray& body, const QString& client = {}) {
    QByteArray request = "POST /api/auth/token HTTP/1.1\r\nHost: front\r\nX-Quorvane-Client-Key: " +
                         env().backend.clientKey() + "\r\n";
    if (!client.isEmpty()) request += "X-Quorvane-Client-Address: " + client.toLatin1() + "\r\n";
    request +=
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body;
    socket_.write(request);
    socket_.waitForBytesWritten(10000);
  }

  // Reads until one whole answer has come, the front closes, or ms pass; whether it came.
  bool readAnswer(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!complete() && !deadline.hasExpired()) {
      if (socket_.bytesAvailable() == 0 &&
          !socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
        if (socket_.state() != QAbstractSocket::ConnectedState) break;
        continue;
      }
      received_ += socket_.readAll();
    }
    return complete();
  }

  int status() const { return received_.startsWith("HTTP/1.1 ") ? received_.mid(9, 3).toInt() : 0; }
  QJsonObject body() const {
    return QJsonDocument::fromJson(received_.mid(received_.indexOf("\r\n\r\n") + 4)).object();
  }

 private:
  bool complete() const {
    const qsizetype end = received_.indexOf("\r\n\r\n");
    if (end < 0) return false;
    for (const QByteArray& line : received_.left(end).split('\n')) {
      if (line.toLower().startsWith("content-length:")) {
        return received_.size() - (end + 4) >= line.mid(15).trimmed().toLongLong();
      }
    }
    return received_.trimmed().endsWith('}');
  }

  QTcpSocket socket_;
  QByteArray received_;
};

QByteArray signInBody(const QString& email, const QString& password,
                      const QString& deviceToken = {}) {
  QJsonObject grant{{"grant_type", "password"}, {"email", email}, {"password", password}};
  if (!deviceToken.isEmpty()) grant.insert("device_token", deviceToken);
  return QJsonDocument(grant).toJson(QJsonDocument::Compact);
}

QByteArray refreshBody(const QString& refreshToken) {
  return QJsonDocument(
             QJsonObject{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}})
      .toJson(QJsonDocument::Compact);
}

struct Timed {
  qint64 ns = -1;
  int status = 0;
  QJsonObject body;
};

// The owner's request sent on a connection opened beforehand from the owner's address: how long
// its answer took, and the answer.
Timed timedOwnerRequest(const QByteArray& body) {
  FrontConnection connection(kOwnerAddress);
  if (!connection.connected()) return {};
  QElapsedTimer timer;
  timer.start();
  connection.sendToken(body);
  if (!connection.readAnswer(120000)) return {};
  return {timer.nsecsElapsed(), connection.status(), connection.body()};
}

using Flood = std::vector<std::unique_ptr<FrontConnection>>;

// Opens a round's connections from a new address and sends a sign-in with an unknown e-mail on
// each; returns once they had time to reach the gateway.
Flood startFlood() {
  const QString flooder = QStringLiteral("127.0.2.%1").arg(env().floods++ % 250 + 1);
  Flood flood;
  for (int i = 0; i < kFloodConnections; ++i) {
    flood.push_back(std::make_unique<FrontConnection>(flooder));
  }
  for (auto& connection : flood) {
    const QString guess = uniqueId("nobody");
    connection->sendToken(signInBody(guess + "@example.com", "guess " + guess));
  }
  QThread::msleep(kFloodSettleMs);
  return flood;
}

struct FloodOutcome {
  int checked = 0;     // answered as a failed sign-in: a password check was made
  int turnedAway = 0;  // refused for the address's share of the queue, unchecked
  int other = 0;
};

// Reads every answer of the round.
FloodOutcome finishFlood(Flood& flood) {
  FloodOutcome outcome;
  for (auto& connection : flood) {
    connection->readAnswer(120000);
    const int status = connection->status();
    if (status == 400) {
      ++outcome.checked;
    } else if (status == 429) {
      ++outcome.turnedAway;
    } else {
      ++outcome.other;
    }
  }
  return outcome;
}

// The owner's device signing in with its token from the /48, through the gateway as the front
// passes it on; timed from its request to its answer.
Timed timedTokenSignIn() {
  FrontConnection connection(kFrontAddress, env().backend.gatewayPort());
  if (!connection.connected()) return {};
  QElapsedTimer timer;
  timer.start();
  connection.sendToken(signInBody(env().owner.email, env().owner.password, env().deviceToken),
                       kLine + QStringLiteral(":ffff::7"));
  if (!connection.readAnswer(120000)) return {};
  return {timer.nsecsElapsed(), connection.status(), connection.body()};
}

// Four connections per /64 of the /48, each sending one grant; returns once they had time to
// reach the gateway.
Flood startNetworkFlood() {
  Flood flood;
  const QByteArray tooLong = signInBody(uniqueId("nobody") + "@example.com", QString(1100, 'x'));
  for (int network = 1; network <= kFloodNetworks; ++network) {
    const QString client = QStringLiteral("%1:%2::1").arg(kLine).arg(network, 0, 16);
    for (int grant = 0; grant < kGrantsPerNetwork; ++grant) {
      flood.push_back(
          std::make_unique<FrontConnection>(kFrontAddress, env().backend.gatewayPort()));
      flood.back()->sendToken(tooLong, client);
    }
  }
  QThread::msleep(kFloodSettleMs);
  return flood;
}

void tokenSignIn(benchmark::State& state, bool flooded) {
  for (auto _ : state) {
    Flood flood;
    if (flooded) flood = startNetworkFlood();
    const Timed t = timedTokenSignIn();
    if (flooded) finishFlood(flood);
    if (t.status != 200) {
      const std::string why = "owner's sign-in answered " + std::to_string(t.status) + ": " +
                              QJsonDocument(t.body).toJson(QJsonDocument::Compact).toStdString();
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(double(t.ns) / 1e9);
  }
}

enum class Load { Quiet, Flooded };
enum class Grant { Password, Refresh };

void ownerToken(benchmark::State& state, Load load, Grant grant) {
  Owner& owner = env().owner;
  FloodOutcome total;
  for (auto _ : state) {
    Flood flood;
    if (load == Load::Flooded) flood = startFlood();
    const Timed t =
        timedOwnerRequest(grant == Grant::Password ? signInBody(owner.email, owner.password)
                                                   : refreshBody(owner.refreshToken));
    if (load == Load::Flooded) {
      const FloodOutcome o = finishFlood(flood);
      total.checked += o.checked;
      total.turnedAway += o.turnedAway;
      total.other += o.other;
    }
    if (t.status != 200) {
      const std::string why = "owner's request answered " + std::to_string(t.status) + ": " +
                              QJsonDocument(t.body).toJson(QJsonDocument::Compact).toStdString();
      state.SkipWithError(why.c_str());
      break;
    }
    owner.refreshToken = t.body.value("refresh_token").toString();
    state.SetIterationTime(double(t.ns) / 1e9);
  }
  if (load == Load::Flooded) {
    state.counters["flood_checked"] =
        benchmark::Counter(total.checked, benchmark::Counter::kAvgIterations);
    state.counters["flood_turned_away"] =
        benchmark::Counter(total.turnedAway, benchmark::Counter::kAvgIterations);
    state.counters["flood_other"] =
        benchmark::Counter(total.other, benchmark::Counter::kAvgIterations);
  }
}

bool prepare() {
  if (!env().backend.start("/tmp/quorvane-sign-in-bench-XXXXXX")) return false;
  const auto owner = env().backend.newOwner("signin-bench");
  if (!owner) return false;
  env().owner = *owner;
  // The owner's own address is one it has signed in from.
  const Timed first = timedOwnerRequest(signInBody(owner->email, owner->password));
  if (first.status != 200) return false;
  env().owner.refreshToken = first.body.value("refresh_token").toString();
  env().deviceToken = first.body.value("device_token").toString();
  if (env().deviceToken.isEmpty()) return false;
  // Only the flooder ever fails, so lifting the limit for every address lifts it for the flooder.
  const cloud::PgResult lifted = env().backend.admin(
      "UPDATE internal.settings SET value = '100000' WHERE key = 'sign_in_failures_per_address' "
      "RETURNING key");
  return lifted.ok && !lifted.rows.empty();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!prepare()) {
    std::fprintf(stderr, "cloud_sign_in_bench: backend did not start\n");
    env().backend.stop();
    return 1;
  }
  const auto add = [](const char* name, Load load, Grant grant, int iterations) {
    benchmark::RegisterBenchmark(name, ownerToken, load, grant)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  add("SignIn/Quiet", Load::Quiet, Grant::Password, 10);
  add("SignIn/Flooded", Load::Flooded, Grant::Password, 8);
  add("Refresh/Quiet", Load::Quiet, Grant::Refresh, 10);
  add("Refresh/Flooded", Load::Flooded, Grant::Refresh, 8);
  const auto addToken = [](const char* name, bool flooded, int iterations) {
    benchmark::RegisterBenchmark(name, tokenSignIn, flooded)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  addToken("TokenSignIn/Quiet", false, 10);
  addToken("TokenSignIn/Flood500NetworksOfOneSlash48x4Grants", true, 6);
  RatioReporter reporter(
      {{"SignIn/Flooded", "SignIn/Quiet"},
       {"Refresh/Flooded", "Refresh/Quiet"},
       {"Refresh/Flooded", "SignIn/Quiet"},
       {"TokenSignIn/Flood500NetworksOfOneSlash48x4Grants", "TokenSignIn/Quiet"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  env().backend.stop();
  return 0;
}
