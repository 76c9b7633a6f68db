// Sign-in, refresh, logout and the current user through /api/auth, as the device's auth client.
#include <gtest/gtest.h>

#include "cloud_test_env.h"
#include "jwt.h"

using namespace cloudtest;

namespace {

Response passwordGrant(const QString& email, const QString& password) {
  return Backend::request(
      "POST", "/api/auth/token",
      QJsonDocument(
          QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
          .toJson(QJsonDocument::Compact));
}

Response refreshGrant(const QString& refreshToken) {
  return Backend::request(
      "POST", "/api/auth/token",
      QJsonDocument(QJsonObject{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}})
          .toJson(QJsonDocument::Compact));
}

Response signInFrom(const QString& address, const QString& email, const QString& password,
                    const QString& deviceToken = {}) {
  QJsonObject grant{{"grant_type", "password"}, {"email", email}, {"password", password}};
  if (!deviceToken.isEmpty()) grant.insert("device_token", deviceToken);
  return Backend::requestFrom(address, "POST", "/api/auth/token",
                              QJsonDocument(grant).toJson(QJsonDocument::Compact));
}

int failuresAt(const QString& address) {
  return Backend::adminScalar("SELECT count(*) FROM auth.sign_in_failures WHERE client_addr = '" +
                              address + "'")
      .toInt();
}

int setting(const QString& key) {
  return Backend::adminScalar("SELECT value FROM internal.settings WHERE key = '" + key + "'")
      .toInt();
}

}  // namespace

TEST(Auth, PasswordSignInAnswersTokensAndTheUser) {
  const Owner owner = Backend::newOwner("signin");
  const Response r = passwordGrant("  " + owner.email + " ", "correct horse");
  ASSERT_EQ(r.status, 200) << r.body.constData();
  const QJsonObject o = r.object();
  EXPECT_EQ(o.value("token_type").toString(), "bearer");
  EXPECT_FALSE(o.value("refresh_token").toString().isEmpty());
  EXPECT_EQ(o.value("user").toObject().value("email").toString(), owner.email);
  EXPECT_EQ(o.value("user").toObject().value("id").toString(), owner.uid);

  const Response me =
      Backend::request("GET", "/api/auth/account", {}, o.value("access_token").toString());
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.object().value("id").toString(), owner.uid);
}

TEST(Auth, WrongCredentialsAndDisabledAccountsAnswer400) {
  const Owner owner = Backend::newOwner("wrong");
  EXPECT_EQ(passwordGrant(owner.email, "not the password").status, 400);
  EXPECT_EQ(passwordGrant("nobody-" + owner.email, "correct horse").status, 400);
  EXPECT_EQ(passwordGrant(owner.email, "").status, 400);

  const QString id = uniqueId("party");
  ASSERT_EQ(
      Backend::upsert(
          owner, "parties",
          {QJsonObject{
              {"party_id", id}, {"owner_uid", owner.uid}, {"name", "P"}, {"updated_at", nowIso()}}},
          "party_id"),
      201);
  ASSERT_EQ(Backend::operatorCommand({"user", "disable", "--email", owner.email}), 0);
  // Its unexpired access token reaches nothing any more.
  EXPECT_TRUE(Backend::select(owner, "parties", "party_id=eq." + id).isEmpty());
  EXPECT_EQ(passwordGrant(owner.email, "correct horse").status, 400);
  // A disabled account's refresh token no longer works, and its user is gone.
  EXPECT_EQ(refreshGrant(owner.refreshToken).status, 400);
  EXPECT_EQ(Backend::request("GET", "/api/auth/account", {}, owner.accessToken).status, 401);
}

TEST(Auth, RefreshRotatesAndASpentTokenIsRefused) {
  const Owner owner = Backend::newOwner("refresh");
  const Response first = refreshGrant(owner.refreshToken);
  ASSERT_EQ(first.status, 200) << first.body.constData();
  const QString second = first.object().value("refresh_token").toString();
  EXPECT_NE(second, owner.refreshToken);
  EXPECT_FALSE(first.object().value("access_token").toString().isEmpty());

  EXPECT_EQ(refreshGrant(owner.refreshToken).status, 400);
  const Response third = refreshGrant(second);
  ASSERT_EQ(third.status, 200);
  EXPECT_EQ(Backend::request("GET", "/api/auth/account", {},
                             third.object().value("access_token").toString())
                .status,
            200);
}

TEST(Auth, LogoutRevokesTheRefreshToken) {
  const Owner owner = Backend::newOwner("logout");
  EXPECT_EQ(Backend::request("POST", "/api/auth/sign-out", {}, owner.accessToken).status, 204);
  EXPECT_EQ(refreshGrant(owner.refreshToken).status, 400);
}

TEST(Auth, ForgedAndAnonymousTokensGetNoUser) {
  const Owner owner = Backend::newOwner("forged");
  QString forged = owner.accessToken;
  forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(Backend::request("GET", "/api/auth/account", {}, forged).status, 401);
  EXPECT_EQ(Backend::request("GET", "/api/auth/account").status, 401);
  EXPECT_EQ(Backend::request("GET", "/api/tables/parties?select=*", {}, forged).status, 401);
}

TEST(Auth, AUserTokenWithoutAnExpiryIsRefusedEverywhere) {
  const Owner owner = Backend::newOwner("noexp");
  const QString endless = QString::fromUtf8(cloud::signJwt(QJsonObject{{"sub", owner.uid},
                                                                       {"email", owner.email},
                                                                       {"role", "quorvane_user"},
                                                                       {"iat", 1700000000}},
                                                           Backend::jwtSecret()));
  EXPECT_EQ(Backend::request("GET", "/api/tables/parties?select=*", {}, endless).status, 401);
  EXPECT_EQ(Backend::request("GET", "/api/auth/account", {}, endless).status, 401);
  EXPECT_EQ(
      Backend::request("POST", "/api/storage/stamps/" + owner.uid + "/n.png", "N", endless).status,
      401);
}

TEST(Auth, FailedPasswordSignInsAreLimitedPerAccountAndPerAddress) {
  const int perAccount =
      Backend::adminScalar(
          "SELECT value FROM internal.settings WHERE key = 'sign_in_failures_per_account'")
          .toInt();
  const int perAddress =
      Backend::adminScalar(
          "SELECT value FROM internal.settings WHERE key = 'sign_in_failures_per_address'")
          .toInt();
  ASSERT_GT(perAccount, 0);
  ASSERT_GT(perAddress, 0);
  const auto expectLimited = [](const Response& r) {
    EXPECT_EQ(r.status, 429) << r.body.constData();
    EXPECT_EQ(r.object().value("code").toString(), "QV429");
  };

  // One account guessed at from many addresses: the guessing addresses wait, even with the right
  // password, while the owner signs in from the address it signed in from before.
  const Owner guessed = Backend::newOwner("guessed");
  QStringList guessers;
  for (int i = 0; i < perAccount; ++i) {
    guessers << randomLoopbackAddress();
    EXPECT_EQ(signInFrom(guessers.last(), guessed.email, "guess " + QString::number(i)).status,
              400);
  }
  expectLimited(signInFrom(guessers.first(), guessed.email.toUpper(), "correct horse"));
  EXPECT_EQ(signInFrom("127.0.0.1", guessed.email, "correct horse").status, 200);

  // One address trying many accounts, known or not: then it signs in to none.
  const QString address = randomLoopbackAddress();
  const Owner other = Backend::newOwner("bystander");
  for (int i = 0; i < perAddress; ++i) {
    EXPECT_EQ(signInFrom(address, uniqueId("nobody") + "@example.com", "correct horse").status,
              400);
  }
  expectLimited(signInFrom(address, other.email, "correct horse"));
  // The account itself is not held back from elsewhere.
  EXPECT_EQ(signInFrom(randomLoopbackAddress(), other.email, "correct horse").status, 200);
}

// Guessing from one address is held back by a growing delay and never passes the account's
// limit; the owner is not locked out meanwhile.
TEST(Auth, GuessingFromOneAddressStaysUnderTheLimitWithoutLockingOutTheOwner) {
  const int perAccount =
      Backend::adminScalar(
          "SELECT value FROM internal.settings WHERE key = 'sign_in_failures_per_account'")
          .toInt();
  const Owner owner = Backend::newOwner("lockout");
  const QString attacker = randomLoopbackAddress();
  const auto signInFrom = [&](const QString& address, const QString& password) {
    return Backend::requestFrom(address, "POST", "/api/auth/token",
                                QJsonDocument(QJsonObject{{"grant_type", "password"},
                                                          {"email", owner.email},
                                                          {"password", password}})
                                    .toJson(QJsonDocument::Compact))
        .status;
  };
  int refused = 0;
  for (int i = 0; i < 3 * perAccount; ++i) {
    const int status = signInFrom(attacker, "guess " + QString::number(i));
    EXPECT_TRUE(status == 400 || status == 429) << status;
    if (status == 429) ++refused;
  }
  EXPECT_GT(refused, 0);
  const int counted =
      Backend::adminScalar("SELECT count(*) FROM auth.sign_in_failures WHERE client_addr = '" +
                           attacker + "'")
          .toInt();
  EXPECT_LE(counted, perAccount);
  EXPECT_EQ(signInFrom(attacker, "correct horse"), 429);

  // The attack goes on from other addresses until the account has used up its failures; then
  // new addresses wait too, while the owner signs in where it signed in before.
  for (int i = counted; i < perAccount; ++i) {
    EXPECT_EQ(signInFrom(randomLoopbackAddress(), "guess"), 400);
  }
  EXPECT_EQ(signInFrom(randomLoopbackAddress(), "guess"), 429);
  EXPECT_EQ(signInFrom("127.0.0.1", "correct horse"), 200);
  EXPECT_EQ(signInFrom(attacker, "correct horse"), 429);
}

// Every character of a password counts, however long it is and whatever its letters take in
// bytes: a password that shares only a long beginning with the account's is refused.
TEST(Auth, TheWholePasswordCounts) {
  QString latin;
  for (int i = 0; latin.size() < 102; ++i) latin += QString::number(i % 10);
  const QString devanagari(28, QChar(0x0915));  // three bytes each in UTF-8
  struct Case {
    const char* name;
    QString password;
    QString sameFirst72Bytes;
  };
  const Case cases[] = {
      {"102 latin characters", latin, latin.left(72)},
      {"28 three-byte letters", devanagari, devanagari.left(24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString email = uniqueId("whole") + "@example.com";
    ASSERT_EQ(Backend::operatorCommand({"user", "add", "--email", email, "--password", c.password}),
              0);
    const QString address = randomLoopbackAddress();
    QString otherTail = c.password;
    otherTail[otherTail.size() - 1] =
        c.password.back() == QChar(0x0916) ? QChar(0x0917) : QChar(0x0916);
    for (const QString& wrong : {otherTail, c.sameFirst72Bytes + "tail"}) {
      const Response r = signInFrom(address, email, wrong);
      EXPECT_EQ(r.status, 400) << r.body.constData();
      EXPECT_EQ(r.object().value("code").toString(), "QV112");
    }
    EXPECT_EQ(signInFrom(address, email, c.password).status, 200);
  }
}

// An account whose hash was made before the whole password counted still signs in with its
// password. A password the older hash read whole gives the account a hash of the whole password;
// a longer one keeps the older hash, since a password sharing only its first 72 bytes matched it
// too, and storing that one's hash would lock the real password out.
TEST(Auth, AnOlderPasswordHashSignsInAndIsReplacedOnlyFromAWholePassword) {
  struct Case {
    const char* name;
    QString password;
    bool replaced;
  };
  const Case cases[] = {
      {"72 bytes", QString(72, QLatin1Char('p')), true},
      {"80 bytes", QString(80, QLatin1Char('p')), false},
      {"30 two-byte letters", QString(30, QChar(0x0628)), true},
      {"40 two-byte letters", QString(40, QChar(0x0628)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Owner owner = Backend::newOwner("oldhash");
    const QString where = "WHERE lower(email) = lower('" + owner.email + "')";
    Backend::adminScalar("UPDATE auth.users SET password_hash = extensions.crypt('" + c.password +
                         "', extensions.gen_salt('bf', 10)) " + where);
    const QString before = Backend::adminScalar("SELECT password_hash FROM auth.users " + where);
    const QString address = randomLoopbackAddress();
    const auto signIn = [&](const QString& text) {
      return signInFrom(address, owner.email, text).status;
    };
    const QString otherTail = c.password.chopped(1) + "q";
    if (c.replaced) {
      EXPECT_EQ(signIn(c.password), 200);
      EXPECT_NE(Backend::adminScalar("SELECT password_hash FROM auth.users " + where), before);
      EXPECT_EQ(signIn(otherTail), 400);
    } else {
      // The older hash cannot tell these apart; the sign-in keeps it as it is.
      EXPECT_EQ(signIn(otherTail), 200);
      EXPECT_EQ(Backend::adminScalar("SELECT password_hash FROM auth.users " + where), before);
    }
    EXPECT_EQ(signIn(c.password), 200);
  }
}

// A neighbour behind the owner's address (a shared NAT address, or another device of its IPv6
// network) uses up the address's failures on made-up accounts: from then on every sign-in there
// without a device token is refused before its hash, whether its account signed in from there or
// not, so the answer tells nobody at the address which accounts sign in from it. The owner's
// device presents its device token and signs in.
TEST(Auth, AtALimitedAddressOnlyTheOwnersDeviceTokenTellsTheOwnerApart) {
  const int perAddress = setting("sign_in_failures_per_address");
  ASSERT_GT(perAddress, 0);
  const QString shared = randomLoopbackAddress();
  const Owner owner = Backend::newOwner("neighbour");
  const Owner stranger = Backend::newOwner("stranger");
  const Response first = signInFrom(shared, owner.email, "correct horse");
  ASSERT_EQ(first.status, 200) << first.body.constData();
  const QString deviceToken = first.object().value("device_token").toString();
  ASSERT_FALSE(deviceToken.isEmpty());

  for (int i = 0; i < perAddress; ++i) {
    EXPECT_EQ(signInFrom(shared, uniqueId("madeup") + "@example.com", "guess").status, 400);
  }
  const int failures = failuresAt(shared);
  for (const Owner& account : {owner, stranger}) {
    SCOPED_TRACE(account.email.toStdString());
    for (const char* password : {"wrong", "correct horse"}) {
      const Response r = signInFrom(shared, account.email, password);
      EXPECT_EQ(r.status, 429) << r.body.constData();
      EXPECT_EQ(r.object().value("code").toString(), "QV429");
    }
  }
  EXPECT_EQ(failuresAt(shared), failures) << "a refused sign-in reached a password check";
  const Response owners = signInFrom(shared, owner.email, "correct horse", deviceToken);
  EXPECT_EQ(owners.status, 200) << owners.body.constData();
}

// A neighbour guessing the owner's own e-mail at the owner's address: sign-ins without a device
// token wait there as before, the owner's device with its token signs in. The token is the
// account's, kept in the cloud as a hash only; it has a small limit of its own, past which it no
// longer counts.
TEST(Auth, ANeighbourGuessingTheOwnersEmailHoldsBackOnlySignInsWithoutItsDeviceToken) {
  const int tokenFailures = setting("sign_in_device_token_failures");
  ASSERT_GT(tokenFailures, 0);
  const QString shared = randomLoopbackAddress();
  const Owner owner = Backend::newOwner("guessedhere");
  const Owner other = Backend::newOwner("othertoken");
  const Response first = signInFrom(shared, owner.email, "correct horse");
  ASSERT_EQ(first.status, 200) << first.body.constData();
  const QString deviceToken = first.object().value("device_token").toString();
  ASSERT_FALSE(deviceToken.isEmpty());
  const QString othersToken = signInFrom(randomLoopbackAddress(), other.email, "correct horse")
                                  .object()
                                  .value("device_token")
                                  .toString();
  ASSERT_FALSE(othersToken.isEmpty());
  ASSERT_NE(othersToken, deviceToken);
  EXPECT_EQ(Backend::adminScalar("SELECT count(*) FROM auth.device_tokens WHERE token_hash = "
                                 "internal.token_hash('" +
                                 deviceToken + "')"),
            "1");
  EXPECT_EQ(Backend::adminScalar("SELECT count(*) FROM auth.device_tokens t WHERE "
                                 "strpos(lower(to_jsonb(t)::text), lower('" +
                                 deviceToken.left(24) + "')) > 0"),
            "0")
      << "the cloud keeps the token itself";

  // The neighbour's guesses: its free failures, then more (noted as the cloud notes them, so the
  // growing delay stands well past the steps below whatever their pace).
  const int free = setting("sign_in_free_failures");
  for (int i = 0; i < free; ++i) {
    EXPECT_EQ(signInFrom(shared, owner.email, "guess " + QString::number(i)).status, 400);
  }
  Backend::adminScalar(
      "INSERT INTO auth.sign_in_failures (email_key, client_addr) SELECT "
      "auth.sign_in_key('" +
      owner.email + "'), '" + shared + "' FROM generate_series(1, 5)");

  struct Case {
    const char* name;
    QString token;
    int status;
  };
  const Case cases[] = {
      {"no token", {}, 429},
      {"a made-up token", deviceToken.left(64) + "." + QString(64, QLatin1Char('0')), 429},
      {"another account's token", othersToken, 429},
      {"its own token", deviceToken, 200},
      {"its own token again", deviceToken, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = signInFrom(shared, owner.email, "correct horse", c.token);
    EXPECT_EQ(r.status, c.status) << r.body.constData();
    if (c.status == 200) {
      EXPECT_FALSE(r.object().contains("device_token"));
    }
  }

  // Wrong passwords with the token count against the token alone; past its limit the token no
  // longer counts and the sign-in waits like any other at the address.
  const int failures = failuresAt(shared);
  for (int i = 0; i < tokenFailures; ++i) {
    EXPECT_EQ(signInFrom(shared, owner.email, "wrong", deviceToken).status, 400);
  }
  EXPECT_EQ(failuresAt(shared), failures);
  EXPECT_EQ(signInFrom(shared, owner.email, "correct horse", deviceToken).status, 429);
}

// A U+0000 in an e-mail or password is a bad request, counted as a failed sign-in of its
// address like any other.
TEST(Auth, ASignInHoldingUPlus0000IsABadRequestAndCounted) {
  const Owner owner = Backend::newOwner("nul");
  const QString address = randomLoopbackAddress();
  const QString nul(QChar(0));
  const QPair<QString, QString> cases[] = {
      {owner.email, "correct" + nul + "horse"},
      {owner.email, "correct horse" + nul},
      {owner.email + nul, "correct horse"},
  };
  int counted = 0;
  for (const auto& [email, password] : cases) {
    const Response r = Backend::requestFrom(
        address, "POST", "/api/auth/token",
        QJsonDocument(
            QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
            .toJson(QJsonDocument::Compact));
    EXPECT_EQ(r.status, 400) << r.body.constData();
    EXPECT_EQ(r.object().value("code").toString(), "QV101");
    EXPECT_EQ(
        Backend::adminScalar("SELECT count(*) FROM auth.sign_in_failures WHERE client_addr = '" +
                             address + "'")
            .toInt(),
        ++counted);
  }
}

// At an address that must wait, grants refused before the hash (too long, or holding U+0000)
// with the account's own device token count against the token, not as failures of the address:
// past the token's limit they wait like any other sign-in there, and nothing more is stored.
TEST(Auth, RefusalsBeforeTheHashWithADeviceTokenCountAgainstTheToken) {
  const int perAddress = setting("sign_in_failures_per_address");
  const int tokenFailures = setting("sign_in_device_token_failures");
  ASSERT_GT(perAddress, 0);
  ASSERT_GT(tokenFailures, 0);
  const QString nul(QChar(0));
  struct Case {
    const char* what;
    QString password;
  };
  const Case cases[] = {{"a password over 1024 characters", QString(1025, QLatin1Char('x'))},
                        {"a password holding U+0000", "correct" + nul + "horse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString address = randomLoopbackAddress();
    const Owner owner = Backend::newOwner("malformedtoken");
    const Response first = signInFrom(address, owner.email, "correct horse");
    ASSERT_EQ(first.status, 200) << first.body.constData();
    const QString deviceToken = first.object().value("device_token").toString();
    ASSERT_FALSE(deviceToken.isEmpty());
    for (int i = 0; i < perAddress; ++i) {
      EXPECT_EQ(signInFrom(address, uniqueId("madeup") + "@example.com", "guess").status, 400);
    }
    const int failures = failuresAt(address);
    ASSERT_EQ(signInFrom(address, owner.email, "correct horse").status, 429);

    QList<int> statuses;
    for (int i = 0; i < tokenFailures + 10; ++i) {
      statuses << signInFrom(address, owner.email, c.password, deviceToken).status;
    }
    const QList<int> expected = QList<int>(tokenFailures, 400) + QList<int>(10, 429);
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(failuresAt(address), failures) << "refusals were stored as the address's failures";
    EXPECT_EQ(Backend::adminScalar("SELECT failures FROM auth.device_tokens WHERE token_hash = "
                                   "internal.token_hash('" +
                                   deviceToken + "')")
                  .toInt(),
              tokenFailures);
    EXPECT_EQ(signInFrom(address, owner.email, "correct horse", deviceToken).status, 429);
  }
}

// Failures older than the window no rule reads past are removed as new ones are noted.
TEST(Auth, FailuresPastTheWindowArePruned) {
  const int window = setting("sign_in_failure_window_seconds");
  ASSERT_GT(window, 0);
  const QString stale = randomLoopbackAddress();
  const QString recent = randomLoopbackAddress();
  Backend::adminScalar(QStringLiteral("INSERT INTO auth.sign_in_failures (email_key, client_addr, "
                                      "failed_at) SELECT auth.sign_in_key('x'), a, now() - t FROM "
                                      "(VALUES ('%1', make_interval(secs => %2 + 60)), ('%3', "
                                      "make_interval(secs => %2 - 60))) v(a, t)")
                           .arg(stale)
                           .arg(window)
                           .arg(recent));
  ASSERT_EQ(failuresAt(stale), 1);
  EXPECT_EQ(
      signInFrom(randomLoopbackAddress(), uniqueId("madeup") + "@example.com", "guess").status,
      400);
  EXPECT_EQ(failuresAt(stale), 0);
  EXPECT_EQ(failuresAt(recent), 1);
}
