// Sign-in under load from one client address, through the front: an over-long e-mail or password
// is refused before any password hash and still counted, a burst of sign-ins holds only its
// address's share of the sign-in queue, and token refreshes never wait behind password checks.
// The floods are one bounded round of requests on loopback; the verdicts read how each request
// was answered and what the database counted. How long the owner's sign-in and refresh wait
// under a flood is measured in bench/cloud (cloud_sign_in_bench), not here.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

quint16 frontPort() { return quint16(QUrl(Backend::url()).port()); }

QByteArray signInBody(const QString& email, const QString& password) {
  return QJsonDocument(
             QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
      .toJson(QJsonDocument::Compact);
}

Response signInFrom(const QString& address, const QString& email, const QString& password) {
  return Backend::requestFrom(address, "POST", "/api/auth/token", signInBody(email, password));
}

int failuresFrom(const QString& address) {
  return Backend::adminScalar("SELECT count(*) FROM auth.sign_in_failures WHERE client_addr = '" +
                              address + "'")
      .toInt();
}

QString setting(const QString& key) {
  return Backend::adminScalar("SELECT value FROM internal.settings WHERE key = '" + key + "'");
}

void setSetting(const QString& key, const QString& value) {
  Backend::adminScalar("UPDATE internal.settings SET value = '" + value + "' WHERE key = '" + key +
                       "'");
}

int statusOf(const QByteArray& received) {
  return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
}

QJsonObject bodyOf(const QByteArray& received) {
  return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
}

bool answered(const QByteArray& received) {
  return received.contains("\r\n\r\n") && received.endsWith('}');
}

// Characters that do not compress, as an attacker's need not.
QString noise(int length) {
  QString text;
  while (text.size() < length) text += QUuid::createUuid().toString(QUuid::Id128);
  return text.left(length);
}

// The owner's sign-in and token refresh, sent together from the owner's own address while a
// flood from another address is being served, and what the flood's sign-ins were answered.
struct FloodOutcome {
  int floodChecks = 0;   // the flood's answers that cost a password check (400)
  int floodRefused = 0;  // turned away without a check (429)
};

FloodOutcome serveOwnerDuringFlood(const QString& address, const Owner& owner,
                                   QString& refreshToken,
                                   std::vector<std::unique_ptr<RawConnection>>& flood) {
  RawConnection signIn(frontPort(), address);
  RawConnection refresh(frontPort(), address);
  EXPECT_TRUE(signIn.connected() && refresh.connected());
  signIn.send(httpRequest("POST", "/api/auth/token", {}, signInBody(owner.email, "correct horse")));
  refresh.send(httpRequest(
      "POST", "/api/auth/token", {},
      QJsonDocument(QJsonObject{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}})
          .toJson(QJsonDocument::Compact)));
  FloodOutcome outcome;
  bool signedIn = false;
  bool refreshed = false;
  std::vector<bool> counted(flood.size(), false);
  QElapsedTimer timer;  // only a time-out, so a hang fails instead of blocking the suite
  timer.start();
  auto floodDone = [&] {
    return std::all_of(counted.begin(), counted.end(), [](bool c) { return c; });
  };
  while ((!signedIn || !refreshed || !floodDone()) && timer.elapsed() < 120000) {
    // One quick pass over every connection, without waiting on any one of them.
    bool heard = false;
    if (!signedIn && answered(signIn.readNow())) signedIn = heard = true;
    if (!refreshed && answered(refresh.readNow())) refreshed = heard = true;
    for (size_t i = 0; i < flood.size(); ++i) {
      if (counted[i] || !answered(flood[i]->readNow())) continue;
      counted[i] = true;
      heard = true;
      const QByteArray& answer = flood[i]->received();
      const int status = statusOf(answer);
      EXPECT_TRUE(status == 400 || status == 429) << answer.left(200).constData();
      if (status == 400) ++outcome.floodChecks;
      if (status == 429) {
        ++outcome.floodRefused;
        EXPECT_EQ(bodyOf(answer).value("code").toString(), "QV429");
      }
    }
    if (!heard) QThread::msleep(1);
  }
  EXPECT_TRUE(floodDone()) << "the flood was not all answered";
  EXPECT_EQ(statusOf(signIn.received()), 200) << signIn.received().left(300).constData();
  EXPECT_EQ(statusOf(refresh.received()), 200) << refresh.received().left(300).constData();
  refreshToken = bodyOf(signIn.received()).value("refresh_token").toString();
  return outcome;
}

}  // namespace

// E-mails past 254 characters and passwords past 1024 are refused in words of their own, before
// any hash, and each is counted as a failed sign-in of its address, so the address is held back
// like any other guesser.
TEST(SignInLoad, OverLongSignInsAreRefusedAndCounted) {
  const int perAddress = setting("sign_in_failures_per_address").toInt();
  ASSERT_GE(perAddress, 4);
  const Owner owner = Backend::newOwner("longsignin");
  const QString address = randomLoopbackAddress();
  const QString domain = QStringLiteral("@example.com");
  struct Case {
    const char* name;
    QString email;
    QString password;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"e-mail of 6000 characters", noise(6000 - domain.size()) + domain, "correct horse", 400,
       "QV101"},
      {"password of 1025 characters", owner.email, noise(1025), 400, "QV101"},
      {"e-mail of 254 characters", noise(254 - domain.size()) + domain, "correct horse", 400,
       "QV112"},
  };
  int counted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = signInFrom(address, c.email, c.password);
    EXPECT_EQ(r.status, c.status) << r.body.constData();
    EXPECT_EQ(r.object().value("code").toString(), c.code);
    EXPECT_EQ(failuresFrom(address), ++counted);
  }
  EXPECT_TRUE(signInFrom(address, cases[0].email, "x")
                  .object()
                  .value("message")
                  .toString()
                  .contains("254 characters"));
  // Each a new over-long e-mail, so only the address's own limit applies.
  for (int i = failuresFrom(address); i < perAddress; ++i) {
    signInFrom(address, noise(6000 - domain.size()) + domain, "x");
  }
  EXPECT_EQ(failuresFrom(address), perAddress);
  const Response held = signInFrom(address, owner.email, "correct horse");
  EXPECT_EQ(held.status, 429) << held.body.constData();
  // The account was never touched from elsewhere.
  EXPECT_EQ(signInFrom(randomLoopbackAddress(), owner.email, "correct horse").status, 200);
  // An operator cannot make an account that could not sign in.
  EXPECT_NE(Backend::operatorCommand(
                {"user", "add", "--email", cases[0].email, "--password", "correct horse"}),
            0);
}

// One address sends a round of sign-ins at once, each of which would cost a password check:
// over-long e-mails, and (with its failure limit lifted, as for many guessers behind one
// address) unknown e-mails. The flood holds only its address's share of the sign-in queue (the
// rest is refused at once, and every check is counted), while the owner, elsewhere, signs in and
// refreshes its token.
TEST(SignInLoad, AFloodFromOneAddressIsBoundedWhileAnotherSignsInAndRefreshes) {
  const Owner owner = Backend::newOwner("signinload");
  const QString ownerAddress = randomLoopbackAddress();
  const QString limitKey = QStringLiteral("sign_in_failures_per_address");
  const QString perAddress = setting(limitKey);
  QString refreshToken = signInFrom(ownerAddress, owner.email, "correct horse")
                             .object()
                             .value("refresh_token")
                             .toString();
  struct Case {
    const char* name;
    bool liftAddressLimit;
    int emailLength;
    bool costsChecks;  // whether the flood's sign-ins reach a password check at all
  };
  const Case cases[] = {{"over-long e-mails", false, 6000, false},
                        {"unknown e-mails", true, 40, true}};
  constexpr int kConnections = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.liftAddressLimit) setSetting(limitKey, "100000");
    const QString flooder = randomLoopbackAddress();
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < kConnections; ++i) {
      flood.push_back(std::make_unique<RawConnection>(frontPort(), flooder));
      ASSERT_TRUE(flood.back()->connected());
    }
    for (int i = 0; i < kConnections; ++i) {
      const QString local = uniqueId("nobody") + QString::number(i);
      const QString email =
          local + noise(qMax(0, c.emailLength - int(local.size()) - 12)) + "@example.com";
      flood[size_t(i)]->send(
          httpRequest("POST", "/api/auth/token", {}, signInBody(email, "guess " + local)));
    }
    const FloodOutcome outcome = serveOwnerDuringFlood(ownerAddress, owner, refreshToken, flood);
    if (c.liftAddressLimit) setSetting(limitKey, perAddress);

    // Every answered attempt was counted; the rest were turned away without a check.
    EXPECT_EQ(failuresFrom(flooder), outcome.floodChecks);
    EXPECT_GT(outcome.floodRefused, 0);
    // The flood's share of the queue was checked; nothing of it was lost or refused otherwise.
    if (c.costsChecks) {
      EXPECT_GT(outcome.floodChecks, 0);
    }
  }
}
