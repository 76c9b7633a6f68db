// Guessing one account's password from many addresses: the passwords checked against the account
// stay bounded however many addresses guess, a new address waits a delay rather than being shut
// out, and the owner signs in where it signed in before, typo and all.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

int signInFrom(const QString& address, const QString& email, const QString& password) {
  return Backend::requestFrom(
             address, "POST", "/api/auth/token",
             QJsonDocument(
                 QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
                 .toJson(QJsonDocument::Compact))
      .status;
}

int setting(const QString& key) {
  return Backend::adminScalar("SELECT value FROM internal.settings WHERE key = '" + key + "'")
      .toInt();
}

}  // namespace

TEST(SignInSpread, GuessesOverManyAddressesStayBoundedAndTheOwnerSignsIn) {
  const int perAccount = setting("sign_in_failures_per_account");
  ASSERT_GT(perAccount, 0);
  // The owner signs in from its own address (the test client's) when the account is made.
  const Owner owner = Backend::newOwner("spread");
  const QString ownerAddress = QStringLiteral("127.0.0.1");
  EXPECT_EQ(signInFrom(ownerAddress, owner.email, "correct horze"), 400);

  const int addresses = 10 * perAccount;
  int refused = 0;
  for (int i = 0; i < addresses; ++i) {
    const int status =
        signInFrom(randomLoopbackAddress(), owner.email, "guess " + QString::number(i));
    EXPECT_TRUE(status == 400 || status == 429) << status;
    if (status == 429) ++refused;
  }
  // Every checked password left a failure; the refused ones were never checked.
  const QString failuresSql =
      "SELECT count(*) FROM auth.sign_in_failures WHERE email_key = auth.sign_in_key('" +
      owner.email + "')";
  const int checked = Backend::adminScalar(failuresSql).toInt();
  EXPECT_LE(checked, 2 * perAccount);
  EXPECT_EQ(checked + refused, addresses + 1);

  // The owner, with its earlier typo, still signs in where it did before.
  EXPECT_EQ(signInFrom(ownerAddress, owner.email, "correct horse"), 200);

  // A new address is held back by a delay, not shut out: once the account's last failure is
  // older than the delay, its attempt is checked.
  const QString newcomer = randomLoopbackAddress();
  EXPECT_EQ(signInFrom(newcomer, owner.email, "correct horse"), 429);
  Backend::adminScalar(
      QString("UPDATE auth.sign_in_failures SET failed_at = failed_at - make_interval(secs => "
              "1 + least(%1, %2 * power(2, %3 - %4))) WHERE email_key = auth.sign_in_key('%5')")
          .arg(setting("sign_in_failure_window_seconds"))
          .arg(setting("sign_in_account_delay_seconds"))
          .arg(checked)
          .arg(perAccount)
          .arg(owner.email));
  EXPECT_EQ(signInFrom(newcomer, owner.email, "correct horse"), 200);
}
