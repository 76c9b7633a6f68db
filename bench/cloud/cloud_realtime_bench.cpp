// Realtime for two businesses through the front. Business B has 96 staff sessions listening
// (12 sockets of 8 channels) to its role's permission rows, and writes bursts of 100 of them in
// one request, each row one change every listening session may read. Measured: how long B's
// burst takes to reach all of B's listeners with nothing else going on; and business A's own
// change (from its settings upsert until A's channel hears it) and a new join of A's (from the
// join until its reply): quiet, right after B's burst was written, and once a tenth of the
// burst has reached B's listeners. Every burst is let reach all of B's listeners, untimed,
// before the next round.
//
// The goal: A is served in about its quiet time while B's burst is on its way, well within what
// the burst takes. Prints A's times under B's burst over A's quiet ones and over B's quiet
// burst. Counters: b_heard_before_a, the share of B's burst that had reached B's listeners when
// A was served (near 1 would mean A waited for the burst); b_first_heard_ms, when the first of
// it reached one, from A's start (negative: before it).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud_bench_backend.h"
#include "support/ratio_reporter.h"

using namespace cloudbench;

namespace {

constexpr int kStaffSessions = 96;
constexpr int kChannelsPerSocket = 8;
constexpr int kBurst = 100;
constexpr int kWaitMs = 120000;

QElapsedTimer& benchClock() {
  static QElapsedTimer timer;
  return timer;
}

// Runs the event loop until the condition holds or ms pass; whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  tick.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

struct Env {
  Backend backend;
  Owner a;
  Owner b;
  QString role;
  int round = 0;
};

Env& env() {
  static Env e;
  return e;
}

// One realtime socket of a device: it joins channels and notes when each frame arrived, as it
// arrived, so the figures do not depend on how often the bench looks.
class Listener {
 public:
  Listener() {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { received(text); });
    QString url = env().backend.url();
    url.replace("http://", "ws://");
    socket_.open(QUrl(url + "/api/realtime?client_key=" + env().backend.clientKey()));
    waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, 10000);
    // The gateway closes a socket that stays silent, as a device's never does for long.
    QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
      socket_.sendTextMessage(R"({"channel":"system","type":"heartbeat","ref":"heartbeat"})");
    });
    heartbeat_.start(15000);
  }

  // Sends a join of the channel to the table's changes under the filter; its ref.
  QString sendJoin(const QString& channel, const QString& table, const QString& filter,
                   const QJsonObject& auth) {
    QJsonObject body = auth;
    body.insert("changes", QJsonArray{QJsonObject{{"table", table}, {"filter", filter}}});
    const QString ref = QString::number(++refs_);
    socket_.sendTextMessage(QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"channel", channel}, {"type", "join"}, {"body", body}, {"ref", ref}})
            .toJson(QJsonDocument::Compact)));
    return ref;
  }

  // Waits for the reply to the ref; its status, empty when none came.
  QString waitReply(const QString& ref) {
    waitUntil([&] { return replies_.contains(ref); }, kWaitMs);
    return replies_.value(ref).status;
  }
  qint64 replyAt(const QString& ref) const { return replies_.value(ref).at; }

  QString join(const QString& channel, const QString& table, const QString& filter,
               const QJsonObject& auth) {
    return waitReply(sendJoin(channel, table, filter, auth));
  }

  // Arrival times of the change frames since the last forget().
  const std::vector<qint64>& changes() const { return changes_; }
  void forget() { changes_.clear(); }

 private:
  struct Reply {
    QString status;
    qint64 at = 0;
  };

  void received(const QString& text) {
    const qint64 at = benchClock().nsecsElapsed();
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value("type").toString();
    if (type == "change") {
      changes_.push_back(at);
    } else if (type == "reply") {
      replies_.insert(frame.value("ref").toString(),
                      {frame.value("body").toObject().value("status").toString(), at});
    }
  }

  QWebSocket socket_;
  QTimer heartbeat_;
  int refs_ = 0;
  QHash<QString, Reply> replies_;
  std::vector<qint64> changes_;
};

std::vector<std::unique_ptr<Listener>>& staffListeners() {
  static std::vector<std::unique_ptr<Listener>> listeners;
  return listeners;
}

std::unique_ptr<Listener>& ownerAListener() {
  static std::unique_ptr<Listener> listener;
  return listener;
}

QJsonObject ownerAuth(const Owner& owner) { return {{"access_token", owner.accessToken}}; }

QString newLoginToken() {
  QString token = QStringLiteral("QU");
  for (int group = 0; group < 8; ++group) {
    token += '-' + QString::number(QRandomGenerator::global()->bounded(0x10000), 16)
                       .rightJustified(4, '0')
                       .toUpper();
  }
  return token;
}

// B's staff sessions: login tokens of B's role, each claimed as often as one token may be.
std::vector<QJsonObject> claimStaffSessions() {
  Backend& backend = env().backend;
  const cloud::PgResult capRow =
      backend.admin("SELECT value FROM internal.settings WHERE key = 'sessions_per_login_token'");
  const int cap = capRow.scalar() ? capRow.scalar()->toInt() : 0;
  std::vector<QJsonObject> sessions;
  while (cap > 0 && int(sessions.size()) < kStaffSessions) {
    const QString token = newLoginToken();
    const QJsonObject published =
        backend
            .rpc("publish_login_credential",
                 {{"p_owner_uid", env().b.uid},
                  {"p_row", QJsonObject{{"token_id", uniqueId("tok")},
                                        {"role_id", env().role},
                                        {"credential_type", "qr"},
                                        {"token", token},
                                        {"max_uses", 1000},
                                        {"expires_at", nowIso(24 * 3600)}}}},
                 env().b.accessToken)
            .toObject();
    if (!published.value("ok").toBool()) return {};
    for (int i = 0; i < cap && int(sessions.size()) < kStaffSessions; ++i) {
      const QString userId = uniqueId("qr_");
      const QJsonObject claimed =
          backend.rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}}).toObject();
      if (!claimed.value("ok").toBool()) return {};
      sessions.push_back({{"session_token", token}, {"user_id", userId}});
    }
  }
  return sessions;
}

bool prepare() {
  Backend& backend = env().backend;
  if (!backend.start("/tmp/quorvane-realtime-bench-XXXXXX")) return false;
  const auto a = backend.newOwner("rt-bench-a");
  const auto b = backend.newOwner("rt-bench-b");
  if (!a || !b) return false;
  env().a = *a;
  env().b = *b;
  env().role = uniqueId("role");
  if (backend.upsert(env().b, "roles",
                     QJsonArray{QJsonObject{{"id", env().role},
                                            {"owner_uid", env().b.uid},
                                            {"name", "cashier"},
                                            {"description", ""},
                                            {"created_at", nowIso()},
                                            {"updated_at", nowIso()},
                                            {"deleted", false}}},
                     "id") != 201) {
    return false;
  }
  const std::vector<QJsonObject> sessions = claimStaffSessions();
  if (int(sessions.size()) != kStaffSessions) return false;
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (i % kChannelsPerSocket == 0) staffListeners().push_back(std::make_unique<Listener>());
    if (staffListeners().back()->join("perm" + QString::number(i), "role_permissions",
                                      "owner_uid=eq." + env().b.uid, sessions[i]) != "ok") {
      std::fprintf(stderr, "a staff session of B could not join\n");
      return false;
    }
  }
  ownerAListener() = std::make_unique<Listener>();
  return ownerAListener()->join("settings", "user_settings", "owner_uid=eq." + env().a.uid,
                                ownerAuth(env().a)) == "ok";
}

// B writes a burst of its role's permission rows in one request; whether it was taken.
bool writeBurst() {
  for (auto& listener : staffListeners()) listener->forget();
  const QString round = QString::number(++env().round);
  QJsonArray grants;
  for (int i = 0; i < kBurst; ++i) {
    const QString right = "bench." + round + "." + QString::number(i);
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", env().b.uid},
                              {"role_id", env().role},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  return env().backend.upsert(env().b, "role_permissions", grants,
                              "owner_uid,role_id,permission_id") == 201;
}

// Waits until the burst reached every listening session of B; when its last change arrived,
// or -1 when it did not arrive in time.
qint64 burstDeliveredAt() {
  const size_t perSocket = size_t(kChannelsPerSocket) * kBurst;
  const bool all = waitUntil(
      [&] {
        return std::all_of(staffListeners().begin(), staffListeners().end(),
                           [&](const auto& l) { return l->changes().size() >= perSocket; });
      },
      kWaitMs);
  if (!all) return -1;
  qint64 last = 0;
  for (const auto& listener : staffListeners()) {
    last = std::max(last, listener->changes()[perSocket - 1]);
  }
  return last;
}

// How much of B's burst had reached B's listeners by the moment.
double burstShareHeardBy(qint64 moment) {
  qint64 heard = 0;
  for (const auto& listener : staffListeners()) {
    const auto& times = listener->changes();
    heard += std::upper_bound(times.begin(), times.end(), moment) - times.begin();
  }
  return double(heard) / (double(kStaffSessions) * kBurst);
}

// When the first change of B's burst reached one of B's listeners (once all have heard it).
qint64 burstFirstHeardAt() {
  qint64 first = std::numeric_limits<qint64>::max();
  for (const auto& listener : staffListeners()) {
    if (!listener->changes().empty()) first = std::min(first, listener->changes().front());
  }
  return first;
}

void burstQuiet(benchmark::State& state) {
  for (auto _ : state) {
    const qint64 start = benchClock().nsecsElapsed();
    if (!writeBurst()) {
      state.SkipWithError("B's burst was refused");
      break;
    }
    const qint64 end = burstDeliveredAt();
    if (end < 0) {
      state.SkipWithError("B's burst did not reach all of B's listeners");
      break;
    }
    state.SetIterationTime(double(end - start) / 1e9);
  }
}

// Quiet; right after B's burst was written; once a tenth of it has reached B's listeners.
enum class Load { Quiet, BurstWritten, MidBurst };
constexpr double kMidBurstShare = 0.1;

// Runs one of A's measures: `prepareAct` readies it untimed, `act` does A's work from the start
// time and answers when A was served (-1: not served). Under load, B's burst is written before
// the start and let reach all of B's listeners afterwards.
void measureA(benchmark::State& state, Load load, const std::function<void()>& prepareAct,
              const std::function<qint64()>& act) {
  double heardBeforeA = 0;
  double firstHeardMs = 0;
  for (auto _ : state) {
    prepareAct();
    if (load != Load::Quiet && !writeBurst()) {
      state.SkipWithError("B's burst was refused");
      break;
    }
    if (load == Load::MidBurst &&
        !waitUntil([] { return burstShareHeardBy(benchClock().nsecsElapsed()) >= kMidBurstShare; },
                   kWaitMs)) {
      state.SkipWithError("B's burst did not start to arrive");
      break;
    }
    const qint64 start = benchClock().nsecsElapsed();
    const qint64 served = act();
    if (load != Load::Quiet) {
      const bool delivered = burstDeliveredAt() >= 0;
      heardBeforeA += burstShareHeardBy(served);
      firstHeardMs += double(burstFirstHeardAt() - start) / 1e6;
      if (!delivered) {
        state.SkipWithError("B's burst did not reach all of B's listeners");
        break;
      }
    }
    if (served < 0) {
      state.SkipWithError("A was not served");
      break;
    }
    state.SetIterationTime(double(served - start) / 1e9);
  }
  if (load != Load::Quiet) {
    state.counters["b_heard_before_a"] =
        benchmark::Counter(heardBeforeA, benchmark::Counter::kAvgIterations);
    state.counters["b_first_heard_ms"] =
        benchmark::Counter(firstHeardMs, benchmark::Counter::kAvgIterations);
  }
}

void aChange(benchmark::State& state, Load load) {
  Listener& listener = *ownerAListener();
  measureA(
      state, load, [] {},
      [&]() -> qint64 {
        listener.forget();
        const int status = env().backend.upsert(env().a, "user_settings",
                                                {QJsonObject{{"owner_uid", env().a.uid},
                                                             {"app_name", "A " + uniqueId("")},
                                                             {"updated_at", nowIso()}}},
                                                "owner_uid");
        if (status != 201 || !waitUntil([&] { return !listener.changes().empty(); }, kWaitMs)) {
          return -1;
        }
        return listener.changes().front();
      });
}

void aJoin(benchmark::State& state, Load load) {
  std::unique_ptr<Listener> newcomer;
  measureA(
      state, load, [&] { newcomer = std::make_unique<Listener>(); },
      [&]() -> qint64 {
        const QString ref = newcomer->sendJoin("settings", "user_settings",
                                               "owner_uid=eq." + env().a.uid, ownerAuth(env().a));
        return newcomer->waitReply(ref) == "ok" ? newcomer->replyAt(ref) : -1;
      });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchClock().start();
  if (!prepare()) {
    std::fprintf(stderr, "cloud_realtime_bench: the backend or its listeners did not start\n");
    staffListeners().clear();
    ownerAListener().reset();
    env().backend.stop();
    return 1;
  }
  const auto timed = [](benchmark::internal::Benchmark* b, int iterations) {
    b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  timed(benchmark::RegisterBenchmark("BBurst/Quiet", burstQuiet), 5);
  timed(benchmark::RegisterBenchmark("AChange/Quiet", aChange, Load::Quiet), 10);
  timed(benchmark::RegisterBenchmark("AChange/BBurstWritten", aChange, Load::BurstWritten), 5);
  timed(benchmark::RegisterBenchmark("AChange/MidBBurst", aChange, Load::MidBurst), 5);
  timed(benchmark::RegisterBenchmark("AJoin/Quiet", aJoin, Load::Quiet), 10);
  timed(benchmark::RegisterBenchmark("AJoin/BBurstWritten", aJoin, Load::BurstWritten), 5);
  timed(benchmark::RegisterBenchmark("AJoin/MidBBurst", aJoin, Load::MidBurst), 5);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string work : {"AChange", "AJoin"}) {
    for (const std::string load : {"/BBurstWritten", "/MidBBurst"}) {
      pairs.emplace_back(work + load, work + "/Quiet");
      pairs.emplace_back(work + load, "BBurst/Quiet");
    }
  }
  RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  staffListeners().clear();
  ownerAListener().reset();
  env().backend.stop();
  return 0;
}
