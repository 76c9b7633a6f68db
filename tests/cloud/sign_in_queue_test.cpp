// The sign-in queue against addresses that flood it, on a gateway of its own with a small queue:
// a sign-in refused before its hash takes no place, an address with nothing waiting gets a place
// while another holds more than its share, and an IPv6 network counts as one address. The two
// sign-in workers are held on a lock while the queue fills, and each step waits for what the
// queue must have answered by then, so what is queued, refused or served next depends on the
// queue's rules alone, not on timing; the verdicts read how many were answered and in what order.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

constexpr int kPlaces = 12;
constexpr int kShare = 4;

QByteArray signInRequest(const QString& email, const QString& password,
                         const QString& forwardedFor = {}, bool withClientKey = true,
                         const QString& deviceToken = {}) {
  QJsonObject grant{{"grant_type", "password"}, {"email", email}, {"password", password}};
  if (!deviceToken.isEmpty()) grant.insert("device_token", deviceToken);
  const QByteArray body = QJsonDocument(grant).toJson(QJsonDocument::Compact);
  QByteArray head = "POST /api/auth/token HTTP/1.1\r\nHost: gateway\r\n";
  if (withClientKey) head += "X-Quorvane-Client-Key: " + Backend::clientKey() + "\r\n";
  head += "Content-Type: application/json\r\n";
  if (!forwardedFor.isEmpty())
    head += "X-Quorvane-Client-Address: " + forwardedFor.toUtf8() + "\r\n";
  return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

bool answered(const QByteArray& received) {
  return received.contains("\r\n\r\n") && received.endsWith('}');
}

int statusOf(const QByteArray& received) {
  return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
}

QString codeOf(const QByteArray& received) {
  return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4))
      .object()
      .value("code")
      .toString();
}

// Holds the sign-in lock of e-mails from a connection of its own, so that sign-ins of them wait
// in the workers until it lets go.
class HeldAccounts {
 public:
  HeldAccounts() : conn_(PQconnectdb(Backend::adminConnInfo().constData())) {}
  ~HeldAccounts() {
    release();
    PQfinish(conn_);
  }
  bool hold(const QString& email) { return run("pg_advisory_lock", email); }
  void release() {
    for (const QString& email : held_) run("pg_advisory_unlock", email, false);
    held_.clear();
  }

 private:
  bool run(const char* function, const QString& email, bool remember = true) {
    const QByteArray sql = QByteArray("SELECT ") + function +
                           "(hashtext('sign-in:' || encode(auth.sign_in_key($1), 'hex')))";
    const QByteArray value = email.toUtf8();
    const char* params[] = {value.constData()};
    PGresult* r = PQexecParams(conn_, sql.constData(), 1, nullptr, params, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (ok && remember) held_ << email;
    return ok;
  }
  PGconn* conn_;
  QStringList held_;
};

// A sign-in sent on a connection of its own from a loopback address (and, through a trusted
// front, for a client address it names).
struct SignIn {
  QString name;
  std::unique_ptr<RawConnection> connection;
  int answeredAs = -1;  // its place in the order of answers, -1 while unanswered
};

class Flood {
 public:
  explicit Flood(quint16 port) : port_(port) {}
  SignIn& send(const QString& name, const QString& from, const QString& email,
               const QString& password, const QString& forwardedFor = {}) {
    return sendRequest(name, from, signInRequest(email, password, forwardedFor));
  }
  SignIn& sendRequest(const QString& name, const QString& from, const QByteArray& request) {
    auto connection = std::make_unique<RawConnection>(port_, from);
    EXPECT_TRUE(connection->connected()) << qPrintable(from);
    connection->send(request);
    signIns_.push_back(std::make_unique<SignIn>(SignIn{name, std::move(connection)}));
    QThread::msleep(10);
    poll();
    return *signIns_.back();
  }
  // Waits until at least this many sign-ins are answered (at most 20 s, so a hang fails).
  bool waitForAnswers(int count) {
    for (int i = 0; i < 20000 && answers_ < count; ++i) {
      poll();
      QThread::msleep(1);
    }
    return answers_ >= count;
  }
  // Notes the answers that arrived, in the order they are seen.
  void poll() {
    for (auto& signIn : signIns_) {
      if (signIn->answeredAs < 0 && answered(signIn->connection->readNow())) {
        signIn->answeredAs = answers_++;
      }
    }
  }
  // Waits until every sign-in is answered (or a minute passes, so a hang fails).
  bool finish() {
    for (int i = 0; i < 60000; ++i) {
      poll();
      if (answers_ == int(signIns_.size())) return true;
      QThread::msleep(1);
    }
    return false;
  }
  int answers() const { return answers_; }

 private:
  quint16 port_;
  std::vector<std::unique_ptr<SignIn>> signIns_;
  int answers_ = 0;
};

QString nobody() { return uniqueId("nobody") + "@example.com"; }

// Holds every check before the hash that reads the failures (an exclusive lock on their table,
// from a connection of its own), so the checks under way stay under way until it lets go.
class HeldChecks {
 public:
  HeldChecks() : conn_(PQconnectdb(Backend::adminConnInfo().constData())) {
    PQclear(PQexec(conn_, "BEGIN"));
    PGresult* r = PQexec(conn_, "LOCK TABLE auth.sign_in_failures IN ACCESS EXCLUSIVE MODE");
    held_ = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  ~HeldChecks() {
    release();
    PQfinish(conn_);
  }
  bool held() const { return held_; }
  void release() {
    if (held_) PQclear(PQexec(conn_, "COMMIT"));
    held_ = false;
  }

 private:
  PGconn* conn_;
  bool held_ = false;
};

// Both connections that check sign-ins before the hash wait on the held failures.
bool checksHeld() {
  for (int i = 0; i < 200; ++i) {
    if (Backend::adminScalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                             "'Lock' AND wait_event = 'relation'")
            .toInt() >= 2) {
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

// Both sign-in workers are busy with the held sign-ins: each waits on its account's lock.
bool workersHeld() {
  for (int i = 0; i < 200; ++i) {
    if (Backend::adminScalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                             "'Lock' AND wait_event = 'advisory'")
            .toInt() >= 2) {
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

// Both sign-in workers busy with a held sign-in each, sent from `from` (through a trusted front,
// for the client addresses named): true once both wait on their accounts' locks.
bool holdBothWorkers(HeldAccounts& held, Flood& flood, const QString& from,
                     const QStringList& forwardedFor = {{}, {}}) {
  for (const QString& client : forwardedFor) {
    const QString email = nobody();
    if (!held.hold(email)) return false;
    flood.send("held", from.isEmpty() ? randomLoopbackAddress() : from, email, "guess", client);
  }
  return workersHeld();
}

// Exactly `count` sign-ins are answered at once (none more a moment later), and each of `group`
// that was is refused for its address's share.
void expectTurnedAwayForTheirShare(Flood& flood, const std::vector<SignIn*>& group, int count) {
  ASSERT_TRUE(flood.waitForAnswers(count));
  QThread::msleep(200);
  flood.poll();
  EXPECT_EQ(flood.answers(), count);
  for (SignIn* signIn : group) {
    if (signIn->answeredAs < 0) continue;
    EXPECT_EQ(statusOf(signIn->connection->received()), 429)
        << signIn->connection->received().constData();
  }
}

}  // namespace

// With both workers held, a sign-in from an address that must wait is refused at once and takes
// no place; the owner's sign-in then finds one, although the queue would be full had the
// refused sign-ins kept theirs.
TEST(SignInQueue, ASignInRefusedBeforeItsHashTakesNoPlace) {
  ExtraGateway gateway({{"sign_ins_waiting", 4}, {"sign_ins_waiting_per_address", 2}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("queueowner");
  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, {}));
  const QString limited = randomLoopbackAddress();
  const int perAddress = Backend::adminScalar(
                             "SELECT value FROM internal.settings "
                             "WHERE key = 'sign_in_failures_per_address'")
                             .toInt();
  Backend::adminScalar(QString("INSERT INTO auth.sign_in_failures (email_key, client_addr) "
                               "SELECT auth.sign_in_key('x' || g || '@example.com'), '%1' "
                               "FROM generate_series(1, %2) g")
                           .arg(limited)
                           .arg(perAddress));
  std::vector<SignIn*> refused;
  for (int i = 0; i < 2; ++i) {
    refused.push_back(&flood.send("limited", limited, owner.email, "correct horse"));
  }
  for (SignIn* signIn : refused) {
    const QByteArray answer = signIn->connection->readUntil(answered, 5000);
    EXPECT_EQ(statusOf(answer), 429) << answer.constData();
    EXPECT_EQ(codeOf(answer), "QV429");
  }
  SignIn& ownerSignIn = flood.send("owner", randomLoopbackAddress(), owner.email, "correct horse");
  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(ownerSignIn.connection->received()), 200)
      << ownerSignIn.connection->received().constData();
}

// Addresses flood the queue until it is full, more of them than the places divided by the
// share; an owner's sign-in from an address with nothing waiting still gets a place (the newest
// waiting sign-in of an address holding most gives way) and is served in its turn, before the
// rest of the flood.
TEST(SignInQueue, AnAddressWithNothingWaitingGetsAPlaceWhileOthersHoldMore) {
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces}, {"sign_ins_waiting_per_address", kShare}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("queuefull");
  HeldAccounts held;
  Flood flood(gateway.port());
  // The two workers, each held on a sign-in of its own address.
  ASSERT_TRUE(holdBothWorkers(held, flood, {}));
  // Flooding addresses, each up to its share: more sign-ins than places. Whatever order they
  // arrive in, the places left stay taken and the rest are turned away (given way or refused).
  const int addresses = kPlaces / kShare + 1;
  const int waitingPlaces = kPlaces - 2;
  std::vector<SignIn*> flooded;
  for (int a = 0; a < addresses; ++a) {
    const QString from = randomLoopbackAddress();
    for (int i = 0; i < kShare; ++i) {
      flooded.push_back(&flood.send("flood", from, nobody(), "guess"));
    }
  }
  const int turnedAway = int(flooded.size()) - waitingPlaces;
  ASSERT_TRUE(flood.waitForAnswers(turnedAway));
  QThread::msleep(200);
  flood.poll();
  EXPECT_EQ(flood.answers(), turnedAway) << "the flood did not fill the queue exactly";

  SignIn& ownerSignIn = flood.send("owner", randomLoopbackAddress(), owner.email, "correct horse");
  // One waiting flood sign-in gave way, answered at once; the owner waits for its turn.
  EXPECT_TRUE(flood.waitForAnswers(turnedAway + 1));
  EXPECT_EQ(ownerSignIn.answeredAs, -1) << ownerSignIn.connection->received().constData();

  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(ownerSignIn.connection->received()), 200)
      << ownerSignIn.connection->received().constData();
  int servedBeforeOwner = 0;
  int servedAfterOwner = 0;
  for (SignIn* signIn : flooded) {
    const QByteArray& answer = signIn->connection->received();
    const int status = statusOf(answer);
    EXPECT_TRUE(status == 400 || status == 503) << answer.constData();
    if (status == 503) {
      EXPECT_EQ(codeOf(answer), "QV130");
    }
    if (status != 400) continue;
    ++(signIn->answeredAs < ownerSignIn.answeredAs ? servedBeforeOwner : servedAfterOwner);
  }
  EXPECT_EQ(servedBeforeOwner + servedAfterOwner, waitingPlaces - 1)
      << "the flood's checked sign-ins fill the places the owner and the held ones did not take";
  // Served in turn: one sign-in of each flooding address before the owner's (one more may end
  // alongside it, as two workers serve at once), the rest after; in order of arrival the owner
  // would come last.
  EXPECT_LE(servedBeforeOwner, addresses + 1);
  EXPECT_GE(servedAfterOwner, waitingPlaces - 1 - (addresses + 1));
}

// Addresses of one IPv6 /64 network count as one address: they share one share of the queue
// and their failures are kept under the network; another network has a share of its own.
TEST(SignInQueue, AnIpv6NetworkCountsAsOneAddress) {
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", 2},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, front, {"2001:db8:0:a::1", "2001:db8:0:b::1"}));
  const QString network = QStringLiteral("2001:db8:%1:%2")
                              .arg(QRandomGenerator::global()->bounded(1, 0x10000), 0, 16)
                              .arg(QRandomGenerator::global()->bounded(1, 0x10000), 0, 16);
  std::vector<SignIn*> sameNetwork;
  const char* hosts[] = {"::1", "::2", ":ffff:ffff:ffff:fffe", "::4"};
  for (const char* host : hosts) {
    sameNetwork.push_back(&flood.send("same network", front, nobody(), "guess", network + host));
  }
  SignIn& otherNetwork = flood.send("other network", front, nobody(), "guess", "2001:db9::1");
  // The network's share is 2: two of its four addresses are turned away at once.
  expectTurnedAwayForTheirShare(flood, sameNetwork, 2);
  EXPECT_EQ(otherNetwork.answeredAs, -1);

  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(otherNetwork.connection->received()), 400);
  EXPECT_EQ(
      Backend::adminScalar("SELECT count(*) FROM auth.sign_in_failures WHERE client_addr = '" +
                           network + "::/64'")
          .toInt(),
      2);
}

// At the production sizes (32 places, 4 per address), more addresses than places each send one
// sign-in: the queue fills with addresses that hold one place each, so nobody gives way to a
// newcomer. A grant without the client key is refused before it takes a place. The owner's
// sign-in from the address it signed in from before waits in a place of its own and takes the
// next free worker, ahead of the flood's waiting sign-ins.
TEST(SignInQueue, AnAccountsKnownAddressIsServedWhileOneSignInPerAddressFillsTheQueue) {
  constexpr int kProductionPlaces = 32;
  constexpr int kProductionShare = 4;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kProductionPlaces},
                        {"sign_ins_waiting_per_address", kProductionShare},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  // The owner signs in from the test client's own address when the account is made.
  const Owner owner = Backend::newOwner("knownaddress");
  const QString ownerAddress = QStringLiteral("127.0.0.1");
  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, front, {"198.18.0.1", "198.18.0.2"}));
  const int addresses = kProductionPlaces + 8;
  const int waitingPlaces = kProductionPlaces - 2;
  const quint32 block = QRandomGenerator::global()->bounded(1, 250);
  std::vector<SignIn*> flooded;
  for (int a = 0; a < addresses; ++a) {
    flooded.push_back(&flood.send("flood", front, nobody(), "guess",
                                  QString("198.19.%1.%2").arg(block).arg(a + 1)));
  }
  const int turnedAway = addresses - waitingPlaces;
  ASSERT_TRUE(flood.waitForAnswers(turnedAway));

  SignIn& keyless = flood.sendRequest(
      "no client key", front, signInRequest(owner.email, "correct horse", "198.18.1.1", false));
  ASSERT_TRUE(flood.waitForAnswers(turnedAway + 1));
  EXPECT_EQ(statusOf(keyless.connection->received()), 401)
      << keyless.connection->received().constData();
  SignIn& ownerSignIn = flood.send("owner", ownerAddress, owner.email, "correct horse");
  QThread::msleep(300);
  flood.poll();
  EXPECT_EQ(flood.answers(), turnedAway + 1) << "the flood did not fill the queue exactly";
  EXPECT_EQ(ownerSignIn.answeredAs, -1) << ownerSignIn.connection->received().constData();

  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(ownerSignIn.connection->received()), 200)
      << ownerSignIn.connection->received().constData();
  int checkedBeforeOwner = 0;
  int checked = 0;
  for (SignIn* signIn : flooded) {
    if (statusOf(signIn->connection->received()) != 400) continue;
    ++checked;
    if (signIn->answeredAs < ownerSignIn.answeredAs) ++checkedBeforeOwner;
  }
  EXPECT_EQ(checked, waitingPlaces);
  // The two workers serve at once: one flood sign-in may end alongside the owner's.
  EXPECT_LE(checkedBeforeOwner, 1);
}

// The /64 networks of one IPv6 /48 share one address's places in the queue (one line may be
// handed many /64s); another /48 has places of its own.
TEST(SignInQueue, TheNetworksOfOneIpv6SlashFortyEightShareOnePlaceShare) {
  constexpr int kShareOf48 = 4;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kShareOf48},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, front, {"2001:db8:ff00::1", "2001:db8:ff01::1"}));
  const QString line =
      QStringLiteral("2001:db8:%1").arg(QRandomGenerator::global()->bounded(1, 0xff00), 0, 16);
  std::vector<SignIn*> ofOneLine;
  for (int network = 1; network <= 2 * kShareOf48; ++network) {
    ofOneLine.push_back(&flood.send("one line", front, nobody(), "guess",
                                    QString("%1:%2::1").arg(line).arg(network, 0, 16)));
  }
  SignIn& otherLine = flood.send("other line", front, nobody(), "guess", "2001:db9:1:1::1");
  expectTurnedAwayForTheirShare(flood, ofOneLine, kShareOf48);
  EXPECT_EQ(otherLine.answeredAs, -1);

  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(otherLine.connection->received()), 400);
}

// The checks before the hash are counted per /64: another /64 of the owner's /48 that keeps its
// share of checks under way does not hold back the owner's sign-in from its own /64. A sign-in
// with the account's device token passes the count even on the junk's own /64, where one without
// it is refused at once, and is checked on the connection kept for such sign-ins, so it signs in
// while the junk's checks are held.
TEST(SignInQueue, ChecksUnderWayOnAnotherNetworkOfTheLineLeaveTheOwnersSignIn) {
  constexpr int kChecks = 2;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kChecks},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("checksline");
  const QString line =
      QStringLiteral("2001:db8:%1").arg(QRandomGenerator::global()->bounded(1, 0xff00), 0, 16);
  const QString ownersNetwork = line + ":b::7";
  const QString junkNetwork = line + ":a::";
  Flood flood(gateway.port());
  // The owner signed in from its network before, and its device keeps the token it was given.
  SignIn& before = flood.send("owner before", front, owner.email, "correct horse", ownersNetwork);
  ASSERT_TRUE(flood.finish());
  ASSERT_EQ(statusOf(before.connection->received()), 200) << before.connection->received().data();
  const QByteArray& beforeAnswer = before.connection->received();
  const QString deviceToken =
      QJsonDocument::fromJson(beforeAnswer.mid(beforeAnswer.indexOf("\r\n\r\n") + 4))
          .object()
          .value("device_token")
          .toString();
  ASSERT_FALSE(deviceToken.isEmpty());

  HeldChecks held;
  ASSERT_TRUE(held.held());
  std::vector<SignIn*> junk;
  for (int i = 1; i <= kChecks + 1; ++i) {
    junk.push_back(&flood.send("junk", front, nobody(), "guess", junkNetwork + QString::number(i)));
  }
  ASSERT_TRUE(checksHeld());
  // The junk's network has its share of checks under way: one more of it is refused at once.
  expectTurnedAwayForTheirShare(flood, junk, 2);

  SignIn& ownerSignIn = flood.send("owner", front, owner.email, "correct horse", ownersNetwork);
  SignIn& withToken = flood.sendRequest(
      "owner's device on the junk's network", front,
      signInRequest(owner.email, "correct horse", junkNetwork + "99", true, deviceToken));
  SignIn& withoutToken = flood.send("no token on the junk's network", front, owner.email,
                                    "correct horse", junkNetwork + "98");
  ASSERT_TRUE(flood.waitForAnswers(4));
  QThread::msleep(300);
  flood.poll();
  EXPECT_EQ(statusOf(withoutToken.connection->received()), 429)
      << withoutToken.connection->received().constData();
  EXPECT_EQ(statusOf(withToken.connection->received()), 200)
      << withToken.connection->received().constData();
  EXPECT_EQ(ownerSignIn.answeredAs, -1) << ownerSignIn.connection->received().constData();

  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(ownerSignIn.connection->received()), 200)
      << ownerSignIn.connection->received().constData();
}

// The device token a sign-in answer gave, or nothing.
QString deviceTokenOf(const SignIn& signIn) {
  const QByteArray& received = signIn.connection->received();
  return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4))
      .object()
      .value("device_token")
      .toString();
}

// A device token of the owner's e-mail that the cloud no longer holds as live (failed out,
// evicted, unused too long) is no token: once the database has said so, grants with it are
// counted by their address as grants without one, and they never take the places of the owner's
// live token. The checks of those grants are held on the failures' table, which a live token's
// check never reads: the owner's device signs in meanwhile from the same address.
TEST(SignInQueue, AnEndedTokensGrantsLeaveTheOwnersLiveTokenItsPlaces) {
  constexpr int kChecks = 2;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kChecks},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  struct Case {
    const char* how;
    const char* ending;  // SQL that ends the token whose hash is %1
  };
  const Case cases[] = {
      {"failed out", "UPDATE auth.device_tokens SET failures = 1000 WHERE token_hash = %1"},
      {"evicted", "DELETE FROM auth.device_tokens WHERE token_hash = %1"},
      {"unused too long",
       "UPDATE auth.device_tokens SET used_at = now() - interval '1000 days' WHERE token_hash = "
       "%1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const Owner owner = Backend::newOwner("endedtoken");
    const QString address = QStringLiteral("198.51.%1.%2")
                                .arg(QRandomGenerator::global()->bounded(0, 256))
                                .arg(QRandomGenerator::global()->bounded(1, 255));
    Flood flood(gateway.port());
    SignIn& old = flood.send("old device", front, owner.email, "correct horse", address);
    SignIn& current = flood.send("current device", front, owner.email, "correct horse", address);
    ASSERT_TRUE(flood.finish());
    const QString oldToken = deviceTokenOf(old);
    const QString liveToken = deviceTokenOf(current);
    ASSERT_FALSE(oldToken.isEmpty());
    ASSERT_FALSE(liveToken.isEmpty());
    ASSERT_NE(oldToken, liveToken);
    Backend::adminScalar(
        QString::fromLatin1(c.ending).arg("internal.token_hash('" + oldToken + "')"));
    // Whoever holds the old token tries it once; the cloud answers that it counts no more.
    SignIn& tried = flood.sendRequest("old token", front,
                                      signInRequest(owner.email, "guess", address, true, oldToken));
    ASSERT_TRUE(flood.finish());
    ASSERT_EQ(statusOf(tried.connection->received()), 400) << tried.connection->received().data();

    HeldChecks held;
    ASSERT_TRUE(held.held());
    std::vector<SignIn*> oldTokens;
    for (int i = 0; i <= kChecks; ++i) {
      oldTokens.push_back(&flood.sendRequest(
          "old token", front, signInRequest(owner.email, "guess", address, true, oldToken)));
    }
    ASSERT_TRUE(checksHeld());
    expectTurnedAwayForTheirShare(flood, oldTokens, 3 + 1);
    SignIn& owners =
        flood.sendRequest("owner's device", front,
                          signInRequest(owner.email, "correct horse", address, true, liveToken));
    ASSERT_TRUE(flood.waitForAnswers(3 + 2));
    EXPECT_EQ(statusOf(owners.connection->received()), 200)
        << owners.connection->received().constData();
    held.release();
    ASSERT_TRUE(flood.finish());
  }
}

// The /64 networks of one IPv6 /48 together hold a bounded share of the checks under way (four
// /64s' shares), and a sign-in with a live device token is checked on a connection no flood
// takes: with a /48's flood held in its checks, the owner's device signs in from that /48.
TEST(SignInQueue, OneIpv6SlashFortyEightsFloodHoldsABoundedShareOfTheChecks) {
  constexpr int kChecks = 2;
  constexpr int kNetworkChecks = 4 * kChecks;
  constexpr int kNetworks = 20;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kChecks},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("slash48");
  const QString line =
      QStringLiteral("2001:db8:%1").arg(QRandomGenerator::global()->bounded(1, 0xff00), 0, 16);
  Flood flood(gateway.port());
  SignIn& before =
      flood.send("owner before", front, owner.email, "correct horse", line + ":ffff::7");
  ASSERT_TRUE(flood.finish());
  const QString deviceToken = deviceTokenOf(before);
  ASSERT_FALSE(deviceToken.isEmpty()) << before.connection->received().constData();

  HeldChecks held;
  ASSERT_TRUE(held.held());
  std::vector<SignIn*> networks;
  for (int network = 1; network <= kNetworks; ++network) {
    networks.push_back(&flood.send("flood", front, nobody(), "guess",
                                   QString("%1:%2::1").arg(line).arg(network, 0, 16)));
  }
  ASSERT_TRUE(checksHeld());
  expectTurnedAwayForTheirShare(flood, networks, 1 + kNetworks - kNetworkChecks);
  SignIn& owners = flood.sendRequest(
      "owner's device", front,
      signInRequest(owner.email, "correct horse", line + ":fffe::7", true, deviceToken));
  ASSERT_TRUE(flood.waitForAnswers(2 + kNetworks - kNetworkChecks));
  EXPECT_EQ(statusOf(owners.connection->received()), 200)
      << owners.connection->received().constData();
  held.release();
  ASSERT_TRUE(flood.finish());
}

// One account signs in many times at once from its known address while other addresses wait:
// its places of its own hold a share, the rest wait as any sign-in of its address does, and
// the free workers take a known sign-in and another in turn, so its own sign-ins never keep the
// others waiting.
TEST(SignInQueue, OneAccountsKnownSignInsTakeTheWorkersInTurnWithTheRest) {
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kShare},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("busyowner");
  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, front, {"198.18.2.1", "198.18.2.2"}));
  const quint32 block = QRandomGenerator::global()->bounded(1, 250);
  std::vector<SignIn*> others;
  for (int a = 0; a < kShare; ++a) {
    others.push_back(&flood.send("other", front, nobody(), "guess",
                                 QString("198.20.%1.%2").arg(block).arg(a + 1)));
  }
  std::vector<SignIn*> owners;
  for (int i = 0; i < kShare + 2; ++i) {
    owners.push_back(&flood.send("owner", "127.0.0.1", owner.email, "correct horse"));
  }
  QThread::msleep(200);
  flood.poll();
  EXPECT_EQ(flood.answers(), 0);

  held.release();
  ASSERT_TRUE(flood.finish());
  int firstOther = int(others.size() + owners.size() + 2);
  for (SignIn* signIn : others) {
    EXPECT_EQ(statusOf(signIn->connection->received()), 400);
    firstOther = std::min(firstOther, signIn->answeredAs);
  }
  int ownersBeforeFirstOther = 0;
  for (SignIn* signIn : owners) {
    EXPECT_EQ(statusOf(signIn->connection->received()), 200)
        << signIn->connection->received().constData();
    if (signIn->answeredAs < firstOther) ++ownersBeforeFirstOther;
  }
  // The two held sign-ins end first; then a known sign-in and another in turn (two workers, so
  // one more may end alongside).
  EXPECT_LE(ownersBeforeFirstOther, 2);
}

// Fresh device tokens of an account, each from a sign-in of its own with the account's password.
QStringList liveTokens(Flood& flood, const QString& front, const Owner& account, int count) {
  std::vector<SignIn*> signIns;
  for (int i = 0; i < count; ++i) {
    signIns.push_back(&flood.send("token", front, account.email, "correct horse",
                                  QString("198.18.4.%1").arg(i + 1)));
    EXPECT_TRUE(flood.finish());
  }
  QStringList tokens;
  for (SignIn* signIn : signIns) tokens << deviceTokenOf(*signIn);
  return tokens;
}

// Two accounts of one attacker, each with several live device tokens, send one sign-in per
// token while addresses fill the rest of the queue. The known places are counted per account,
// so the attacker's tokens hold two accounts' shares of them however many tokens they are, and
// the owner's device, with its own live token, still finds a known place and signs in.
TEST(SignInQueue, OneAttackersLiveTokensLeaveTheOwnersDeviceAKnownPlace) {
  constexpr int kSmallPlaces = 8;
  constexpr int kSmallShare = 2;
  constexpr int kTokensPerAccount = kSmallPlaces / 2;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kSmallPlaces},
                        {"sign_ins_waiting_per_address", kSmallShare},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("tokenplaces");
  Flood setUp(gateway.port());
  const QString ownersToken = liveTokens(setUp, front, owner, 1).front();
  ASSERT_FALSE(ownersToken.isEmpty());
  QList<QPair<QString, QString>> attackerTokens;  // e-mail, token
  for (int a = 0; a < 2; ++a) {
    const Owner attacker = Backend::newOwner("tokenattacker");
    for (const QString& token : liveTokens(setUp, front, attacker, kTokensPerAccount)) {
      ASSERT_FALSE(token.isEmpty());
      attackerTokens.append({attacker.email, token});
    }
  }

  HeldAccounts held;
  Flood flood(gateway.port());
  ASSERT_TRUE(holdBothWorkers(held, flood, front, {"198.18.5.1", "198.18.5.2"}));
  // Every sign-in of the flood from an IPv6 /48 of its own, so each holds a place of its own.
  int next = QRandomGenerator::global()->bounded(1, 0xff00);
  const auto ownSlash48 = [&] { return QString("2001:db9:%1::1").arg(next++ % 0xffff, 0, 16); };
  for (const auto& [email, token] : attackerTokens) {
    flood.sendRequest("attacker's token", front,
                      signInRequest(email, "guess", ownSlash48(), true, token));
  }
  // Addresses, one sign-in each, fill the places the held sign-ins left.
  for (int a = 0; a < kSmallPlaces - 2; ++a) {
    flood.send("flood", front, nobody(), "guess", ownSlash48());
  }
  QThread::msleep(300);
  flood.poll();

  SignIn& owners = flood.sendRequest(
      "owner's device", front,
      signInRequest(owner.email, "correct horse", "198.18.5.9", true, ownersToken));
  QThread::msleep(300);
  flood.poll();
  EXPECT_EQ(owners.answeredAs, -1) << "the owner's sign-in was answered before the workers freed: "
                                   << owners.connection->received().constData();
  held.release();
  ASSERT_TRUE(flood.finish());
  EXPECT_EQ(statusOf(owners.connection->received()), 200)
      << owners.connection->received().constData();
}

// An account's device tokens that ended (failed out here), each one the gateway has not seen
// before, are checked under their account's one share of the live-token checks: held in their
// checks (on the failures' table, which a live token's check never reads), they take that share
// of the connections and no more, the rest are turned away at once, and the owner's device signs
// in with its live token meanwhile.
TEST(SignInQueue, AnAccountsEndedTokensHoldOneShareOfTheLiveTokenChecks) {
  constexpr int kChecks = 2;
  constexpr int kEnded = 6;
  const QString front = randomLoopbackAddress();
  ExtraGateway gateway({{"sign_ins_waiting", kPlaces},
                        {"sign_ins_waiting_per_address", kChecks},
                        {"trusted_front", front}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("endedlane");
  const Owner attacker = Backend::newOwner("endedattacker");
  Flood setUp(gateway.port());
  const QString ownersToken = liveTokens(setUp, front, owner, 1).front();
  ASSERT_FALSE(ownersToken.isEmpty());
  const QStringList ended = liveTokens(setUp, front, attacker, kEnded);
  for (const QString& token : ended) {
    ASSERT_FALSE(token.isEmpty());
    Backend::adminScalar(
        "UPDATE auth.device_tokens SET failures = 1000 WHERE token_hash = "
        "internal.token_hash('" +
        token + "')");
  }

  HeldChecks held;
  ASSERT_TRUE(held.held());
  Flood flood(gateway.port());
  const quint32 block = QRandomGenerator::global()->bounded(1, 250);
  std::vector<SignIn*> endedSignIns;
  for (int i = 0; i < kEnded; ++i) {
    endedSignIns.push_back(&flood.sendRequest(
        "ended token", front,
        signInRequest(attacker.email, "guess", QString("198.21.%1.%2").arg(block).arg(i + 1), true,
                      ended.at(i))));
  }
  ASSERT_TRUE(checksHeld());
  expectTurnedAwayForTheirShare(flood, endedSignIns, kEnded - kChecks);

  SignIn& owners = flood.sendRequest(
      "owner's device", front,
      signInRequest(owner.email, "correct horse", "198.21.0.9", true, ownersToken));
  ASSERT_TRUE(flood.waitForAnswers(kEnded - kChecks + 1));
  EXPECT_EQ(statusOf(owners.connection->received()), 200)
      << owners.connection->received().constData();
  held.release();
  ASSERT_TRUE(flood.finish());
}
