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
// How long the flood is given to reach the gateway's queue before the owner asks.
constexpr int kFloodSettleMs = 50;
const QString kOwnerAddress = QStringLiteral("127.0.1.1");

struct Env {
  Backend backend;
  Owner owner;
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
  explicit FrontConnection(const QString& from) {
    socket_.bind(QHostAddress(from));
    socket_.connectToHost(QHostAddress::LocalHost, env().backend.frontPort());
    socket_.waitForConnected(10000);
  }

  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  void sendToken(const QByteArray& body) {
    socket_.write("POST /api/auth/token HTTP/1.1\r\nHost: front\r\nX-Quorvane-Client-Key: " +
                  env().backend.clientKey() +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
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

QByteArray signInBody(const QString& email, const QString& password) {
  return QJsonDocument(
             QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
      .toJson(QJsonDocument::Compact);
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
  RatioReporter reporter({{"SignIn/Flooded", "SignIn/Quiet"},
                          {"Refresh/Flooded", "Refresh/Quiet"},
                          {"Refresh/Flooded", "SignIn/Quiet"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  env().backend.stop();
  return 0;
}
