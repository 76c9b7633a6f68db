// Staff credentials: publishing, claiming, their refusals, and that no credential is kept or
// returned in the clear.
#include <gtest/gtest.h>

#include <QHash>

#include "cloud_test_env.h"

using namespace cloudtest;

// Follows one code from publishing to a working session: the claim's reply, the staff user and the
// use it leaves in the tables, a staff call made with the new session token, and finally what the
// database holds of the two secrets.
TEST(Credentials, CodeClaimCreatesTheStaffUserAndASession) {
  const Owner owner = Backend::newOwner("claim");
  const QString role = Backend::createRole(owner, "manager");
  const QString code = randomOtp();
  const QString tokenId = Backend::publishOtp(owner, role, code);

  // The caller picks the staff user's id and sends it with the claim; the server creates the user
  // under that id.
  const QString userId = uniqueId("qr_");
  // Typed in lower case with its hyphen: the same code.
  const QJsonObject reply =
      Backend::rpc("claim_otp_code", {{"p_code", code.toLower()}, {"p_user_id", userId}})
          .toObject();
  // The later checks all read this reply, so a refused claim stops the test here and prints the
  // whole answer.
  ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  EXPECT_EQ(reply.value("user_id").toString(), userId);
  EXPECT_EQ(reply.value("owner_uid").toString(), owner.uid);
  EXPECT_EQ(reply.value("token_id").toString(), tokenId);
  EXPECT_EQ(reply.value("role_id").toString(), role);
  EXPECT_EQ(reply.value("use_count").toInt(), 1);
  const QString session = reply.value("session_token").toString();
  EXPECT_GE(session.size(), 32);  // at least 128 random bits

  const QJsonObject user =
      Backend::select(owner, "app_users", "user_id=eq." + userId).at(0).toObject();
  EXPECT_EQ(user.value("role_id").toString(), role);
  EXPECT_TRUE(user.value("is_active").toBool());
  // The claim is recorded on the credential too: who used it, and how often.
  const QJsonObject token =
      Backend::select(owner, "qr_login_tokens", "token_id=eq." + tokenId).at(0).toObject();
  EXPECT_EQ(token.value("used_by").toString(), userId);
  EXPECT_EQ(token.value("use_count").toInt(), 1);

  // The session token works for the staff procedures.
  const QJsonObject settings =
      Backend::rpc("pull_owner_settings",
                   {{"p_owner_uid", owner.uid}, {"p_token", session}, {"p_token_user_id", userId}})
          .toObject();
  EXPECT_TRUE(settings.value("ok").toBool());
  // Only hashes are stored: neither the code nor the session token appears in the database.
  EXPECT_EQ(Backend::adminScalar(
                "SELECT count(*) FROM qr_login_tokens WHERE otp IS NOT NULL OR token IS NOT NULL"),
            "0");
  // The hash is taken over the upper-case form of the token, so the query must convert it first;
  // the digest of a lower-case spelling would find no row.
  EXPECT_EQ(Backend::adminScalar(QString("SELECT count(*) FROM internal.staff_sessions WHERE "
                                         "token_hash = extensions.digest('%1', 'sha256')")
                                     .arg(session.toUpper())),
            "1");
}

// Unlike a code, a login token is not exchanged for another secret: after the claim the device
// goes on using the token itself, together with the user id it claimed with.
TEST(Credentials, LoginTokenIsItsOwnSessionToken) {
  const Owner owner = Backend::newOwner("qrtoken");
  const QString role = Backend::createRole(owner, "viewer");
  // left() shortens but does not pad, so the token has at most 32 characters after its prefix.
  const QString token = "QU-" + uniqueId("").remove('-').toUpper().left(32);
  const QString tokenId = uniqueId("tok");
  ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens",
                            QJsonArray{QJsonObject{{"token_id", tokenId},
                                                   {"owner_uid", owner.uid},
                                                   {"token", token},
                                                   {"role_id", role},
                                                   {"max_uses", 1},
                                                   {"use_count", 0},
                                                   {"expires_at", nowIso(600)},
                                                   {"updated_at", nowIso()}}},
                            "token_id"),
            201);
  // Reading the row back, directly or for sync, never shows the token.
  EXPECT_TRUE(Backend::select(owner, "qr_login_tokens", "token_id=eq." + tokenId)
                  .at(0)
                  .toObject()
                  .value("token")
                  .isNull());
  // The window of the last 60 seconds takes in the row just pushed. The owner is new and has this
  // one credential, so exactly one row is expected.
  const QJsonArray forSync =
      Backend::rpc("get_qr_tokens_for_sync", {{"since", nowIso(-60)}}, owner.accessToken).toArray();
  ASSERT_EQ(forSync.size(), 1);
  // isNull() holds only for a key that is present with a null value; a missing key is undefined
  // and would fail. The token column must therefore stay in the row, emptied, while the hash must
  // not appear at all.
  EXPECT_TRUE(forSync.at(0).toObject().value("token").isNull());
  EXPECT_FALSE(forSync.at(0).toObject().contains("token_hash"));

  const QString userId = uniqueId("qr_");
  const QJsonObject claim =
      Backend::rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}}).toObject();
  ASSERT_TRUE(claim.value("ok").toBool());
  // No separate session token is handed out, since the device already holds the one it will use.
  EXPECT_FALSE(claim.contains("session_token"));
  // Passes the login token where a code's claimer would pass its session token. The user id must
  // be the one the claim was made with.
  const QJsonObject snapshot = Backend::rpc("pull_owner_snapshot", {{"p_owner_uid", owner.uid},
                                                                    {"p_since", nowIso(-3600)},
                                                                    {"p_token", token},
                                                                    {"p_token_user_id", userId}})
                                   .toObject();
  ASSERT_TRUE(snapshot.value("ok").toBool());
  // The staff snapshot is a third way to read credentials, and it must hide the token like the two
  // above.
  for (const auto& row : snapshot.value("qr_login_tokens").toArray()) {
    EXPECT_TRUE(row.toObject().value("token").isNull());
  }
}

// Takes the refusals one after another, each with a code of its own, so that a use or failure in
// one case does not change the reason given in the next.
TEST(Credentials, ClaimRefusals) {
  const Owner owner = Backend::newOwner("refusals");
  const QString role = Backend::createRole(owner, "viewer");
  QString reason;

  const QString expired = randomOtp();
  // One use and a life of minus ten seconds: the code has expired by the time it is stored.
  Backend::publishOtp(owner, role, expired, 1, -10);
  EXPECT_FALSE(Backend::claimOtp(expired, &reason));
  EXPECT_EQ(reason, "expired");

  const QString once = randomOtp();
  Backend::publishOtp(owner, role, once, 1);
  // The first claim has to succeed, or the refusal after it would not show that the use was spent.
  ASSERT_TRUE(Backend::claimOtp(once));
  EXPECT_FALSE(Backend::claimOtp(once, &reason));
  EXPECT_EQ(reason, "already_used");

  // A staff user id that exists already is refused like an unknown code, and the use is not
  // counted (a code serves one claim).
  const QString taken = randomOtp();
  Backend::publishOtp(owner, role, taken, 1);
  const auto first = Backend::claimOtp(taken);
  ASSERT_TRUE(first);
  // A second code is needed because the first is spent and would be refused as already used,
  // whatever the user id.
  const QString next = randomOtp();
  Backend::publishOtp(owner, role, next, 1);
  // Calls the procedure directly in order to choose the user id, here the one that the first claim
  // created.
  const QJsonObject conflict =
      Backend::rpc("claim_otp_code",
                   {{"p_code", QString(next).remove('-')}, {"p_user_id", first->userId}})
          .toObject();
  EXPECT_EQ(conflict.value("reason").toString(), "invalid_code");
  // The code has a single use, so this claim can succeed only if the refused one did not spend it.
  EXPECT_TRUE(Backend::claimOtp(next));

  const QString orphan = randomOtp();
  // The role exists while the code is published and is deleted before the claim, which shows that
  // the role is looked up again at claim time.
  const QString gone = Backend::createRole(owner, "temp");
  Backend::publishOtp(owner, gone, orphan);
  ASSERT_TRUE(Backend::rpc("soft_delete_role", {{"p_owner_uid", owner.uid}, {"p_role_id", gone}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  EXPECT_FALSE(Backend::claimOtp(orphan, &reason));
  EXPECT_EQ(reason, "role_not_found");

  EXPECT_FALSE(Backend::claimOtp("ILLU-0000", &reason));
  EXPECT_EQ(reason, "invalid_code");
  // An unknown login token is refused too; only the failure is checked here, not its reason.
  EXPECT_FALSE(Backend::rpc("claim_qr_token", {{"p_token", "QU-NOPE"}, {"p_user_id", "qr_x"}})
                   .toObject()
                   .value("ok")
                   .toBool());
}

// An expired code suits this test because its failures spend nothing, so the same claim can be
// repeated until the limit answers in place of the expiry.
TEST(Credentials, RepeatedFailuresOnOneCodeAreRateLimited) {
  const Owner owner = Backend::newOwner("ratelimit");
  const QString role = Backend::createRole(owner, "viewer");
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code, 1, -10);  // expired: every claim fails
  QString reason;
  // The first five failures still give the true reason, so the limit must not set in early; the
  // sixth claim, after the loop, is the first to be held back.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Backend::claimOtp(code, &reason));
    EXPECT_EQ(reason, "expired");
  }
  EXPECT_FALSE(Backend::claimOtp(code, &reason));
  EXPECT_EQ(reason, "rate_limited");
}

// Sends a code that is already stored under a fresh token_id. The upsert resolves conflicts on
// token_id only, so the row goes in as a new one and meets the unique constraint on the code's
// hash.
TEST(Credentials, DuplicateCodeHitsTheNamedUniqueConstraint) {
  const Owner owner = Backend::newOwner("dupcode");
  const QString role = Backend::createRole(owner, "viewer");
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const Response r =
      Backend::request("POST", "/api/tables/qr_login_tokens?upsert=update&conflict=token_id",
                       QJsonDocument(QJsonArray{QJsonObject{{"token_id", uniqueId("tok")},
                                                            {"owner_uid", owner.uid},
                                                            {"role_id", role},
                                                            {"otp", code},
                                                            {"credential_type", "otp"},
                                                            {"updated_at", nowIso()}}})
                           .toJson(),
                       owner.accessToken);
  EXPECT_EQ(r.status, 409);
  // 23505 is PostgreSQL's code for a unique violation. The constraint is checked by name as well,
  // so renaming it in the schema breaks this test.
  EXPECT_EQ(r.object().value("code").toString(), "23505");
  EXPECT_TRUE(r.object().value("message").toString().contains("qr_login_tokens_otp_hash_key"));
}

TEST(Credentials, RevokedCodeCannotBeClaimed) {
  const Owner owner = Backend::newOwner("revoke");
  const QString role = Backend::createRole(owner, "viewer");
  const QString code = randomOtp();
  // The code is never claimed before it is revoked, so the refusal below comes from the revocation
  // and not from a spent use.
  const QString tokenId = Backend::publishOtp(owner, role, code, 3);
  EXPECT_TRUE(Backend::rpc("revoke_qr_token", {{"p_owner_uid", owner.uid}, {"p_token_id", tokenId}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  QString reason;
  EXPECT_FALSE(Backend::claimOtp(code, &reason));
  // Either reason will do, as both say that the code is known but dead. An invalid_code or
  // rate_limited answer would fail.
  EXPECT_TRUE(reason == "expired" || reason == "already_used") << qPrintable(reason);
}

// A staff device ends its own session and no other; the sign-ins are listed to the owner with
// which lives, and to no staff session without the right to manage users.
TEST(Credentials, AStaffSignOutEndsItsSessionAndTheOwnerListsTheSignIns) {
  const Owner owner = Backend::newOwner("signins");
  const Staff leaving = Backend::newStaff(owner, "viewer");
  const Staff staying = Backend::newStaff(owner, "viewer");
  // Takes the user and the token separately, so that one user's id can be sent with another's
  // token.
  auto endSession = [&](const Staff& who, const QString& token) {
    return Backend::rpc(
               "end_staff_session",
               {{"p_owner_uid", owner.uid}, {"p_user_id", who.userId}, {"p_qr_token", token}})
        .toObject();
  };
  // Tried while both sessions are live, so the mismatch of user and token is the only ground for
  // the refusal.
  EXPECT_EQ(endSession(leaving, staying.sessionToken).value("reason").toString(), "forbidden")
      << "a session token ends only the session of its own user";
  EXPECT_TRUE(endSession(leaving, leaving.sessionToken).value("ok").toBool());
  // The token that was just ended no longer opens the staff procedures.
  EXPECT_FALSE(Backend::rpc("pull_owner_settings", {{"p_owner_uid", owner.uid},
                                                    {"p_token", leaving.sessionToken},
                                                    {"p_token_user_id", leaving.userId}})
                   .toObject()
                   .value("ok")
                   .toBool());
  const auto active = [&](const Staff& who) {
    return Backend::select(owner, "app_users", "user_id=eq." + who.userId)
        .at(0)
        .toObject()
        .value("is_active")
        .toBool();
  };
  // Signing out makes the staff user inactive as well as ending the session. The colleague whose
  // token was misused above stays active.
  EXPECT_FALSE(active(leaving));
  EXPECT_TRUE(active(staying));

  const QJsonObject listed =
      Backend::rpc("list_sign_ins", {{"p_owner_uid", owner.uid}}, owner.accessToken).toObject();
  ASSERT_TRUE(listed.value("ok").toBool()) << QJsonDocument(listed).toJson().constData();
  // Keyed by user id, so the checks do not depend on the order in which the rows are listed.
  QHash<QString, QJsonObject> byUser;
  for (const QJsonValue& row : listed.value("rows").toArray()) {
    byUser.insert(row.toObject().value("user_id").toString(), row.toObject());
  }
  // Both sign-ins are listed, the ended one included: ending a session does not remove it from the
  // owner's view.
  ASSERT_EQ(byUser.size(), 2);
  EXPECT_FALSE(byUser[leaving.userId].value("live").toBool());
  EXPECT_FALSE(byUser[leaving.userId].value("ended_at").toString().isEmpty());
  EXPECT_TRUE(byUser[staying.userId].value("live").toBool());
  // A live session has no ended_at key at all, not even one holding null.
  EXPECT_FALSE(byUser[staying.userId].contains("ended_at"));
  EXPECT_FALSE(byUser[staying.userId].value("signed_in_at").toString().isEmpty());

  // A staff session without the right to manage users, and another business, learn nothing.
  EXPECT_EQ(Backend::rpc("list_sign_ins", {{"p_owner_uid", owner.uid},
                                           {"p_token", staying.sessionToken},
                                           {"p_actor_user_id", staying.userId}})
                .toObject()
                .value("reason")
                .toString(),
            "forbidden");
  // A new owner with no staff gets an empty list under its own access token, although the first
  // owner has two sign-ins.
  const Owner other = Backend::newOwner("signins-other");
  EXPECT_TRUE(Backend::rpc("list_sign_ins", {{"p_owner_uid", other.uid}}, other.accessToken)
                  .toObject()
                  .value("rows")
                  .toArray()
                  .isEmpty());
}

// Runs on an address of its own and changes no setting, so other cases may run beside it.
TEST(Credentials, FailuresFromOneAddressAreRateLimited) {
  const Owner owner = Backend::newOwner("addrlimit");
  const QString role = Backend::createRole(owner, "viewer");
  // Read from the server's settings, so the test follows the configured limit. A value that is
  // missing or not a number becomes 0 and stops at the assertion, before the loop could run zero
  // times.
  const int limit = Backend::adminScalar(
                        "SELECT value FROM internal.settings WHERE key = "
                        "'claim_failures_per_address'")
                        .toInt();
  ASSERT_GT(limit, 0);
  // Each claim brings a fresh user id, so a refusal cannot come from an id that is already taken.
  // The code is copied before its hyphen is removed, because remove() changes the string in place.
  const auto claimFrom = [](const QString& address, const QString& code) {
    return Backend::requestFrom(address, "POST", "/api/rpc/claim_otp_code",
                                QJsonDocument(QJsonObject{{"p_code", QString(code).remove('-')},
                                                          {"p_user_id", uniqueId("qr_")}})
                                    .toJson(QJsonDocument::Compact))
        .object();
  };
  const QString address = randomLoopbackAddress();
  // A different random code each time keeps the limit on a single code out of play, so only the
  // address collects failures. All of them up to the limit must still be answered as unknown
  // codes.
  for (int i = 0; i < limit; ++i) {
    EXPECT_EQ(claimFrom(address, randomOtp()).value("reason").toString(), "invalid_code");
  }
  // Even a valid code is refused from this address now, and stays valid elsewhere.
  const QString good = randomOtp();
  Backend::publishOtp(owner, role, good);
  EXPECT_EQ(claimFrom(address, good).value("reason").toString(), "rate_limited");
  // The same code succeeds from another address, so the rate-limited attempt did not use it up.
  EXPECT_TRUE(claimFrom(randomLoopbackAddress(), good).value("ok").toBool());
}

// Uses up the owner's allowance of new codes exactly, partly with codes that are stored and partly
// with collisions, and then checks what is still accepted once it is full.
TEST(Credentials, NewOneTimeCodesAreLimitedPerRequestAndPerOwner) {
  const int perOwner =
      Backend::adminScalar("SELECT value FROM internal.settings WHERE key = 'otp_codes_per_owner'")
          .toInt();
  // The steps below need one stored code, at least one collision and one more stored code, so the
  // allowance must be 3 or more.
  ASSERT_GT(perOwner, 2);
  const Owner owner = Backend::newOwner("otplimit");
  const QString role = Backend::createRole(owner, "viewer");
  const auto codeRow = [&](const QString& tokenId, const QString& code) {
    return QJsonObject{{"token_id", tokenId},       {"owner_uid", owner.uid},
                       {"role_id", role},           {"otp", code},
                       {"credential_type", "otp"},  {"max_uses", 1},
                       {"expires_at", nowIso(600)}, {"updated_at", nowIso()}};
  };
  // Posts the raw request, because the test needs the status and the body of refusals as well as
  // of successes.
  const auto post = [&](const QJsonArray& rows) {
    return Backend::request("POST", "/api/tables/qr_login_tokens?upsert=update&conflict=token_id",
                            QJsonDocument(rows).toJson(QJsonDocument::Compact), owner.accessToken);
  };
  const auto stored = [&] {
    return Backend::select(owner, "qr_login_tokens", "owner_uid=eq." + owner.uid).size();
  };

  // Two new codes in one request: refused whole.
  Response r = post({codeRow(uniqueId("tok"), randomOtp()), codeRow(uniqueId("tok"), randomOtp())});
  EXPECT_EQ(r.status, 429) << r.body.constData();
  // Not even the first of the two rows is kept. The refused request does not count either: the
  // full allowance is still available below.
  EXPECT_EQ(stored(), 0);

  // Collisions count towards the owner's window like codes that were stored.
  const QString taken = randomOtp();
  const QString firstId = uniqueId("tok");
  ASSERT_EQ(post({codeRow(firstId, taken)}).status, 201);
  // With an allowance of 10, i runs from 1 to 8: the stored code, 8 collisions and the new code
  // after the loop make 10.
  for (int i = 1; i < perOwner - 1; ++i) {
    r = post({codeRow(uniqueId("tok"), taken)});
    ASSERT_EQ(r.status, 409) << r.body.constData();
    EXPECT_TRUE(r.object().value("message").toString().contains("qr_login_tokens_otp_hash_key"));
  }
  // This takes the last place in the window; a 429 here would mean that something was counted
  // twice.
  ASSERT_EQ(post({codeRow(uniqueId("tok"), randomOtp())}).status, 201);
  // The first code and the last one; the collisions left no rows behind.
  EXPECT_EQ(stored(), 2);

  // Beyond the window every new code is refused before its uniqueness is looked at, so a
  // collision no longer tells that some tenant holds the code.
  EXPECT_EQ(post({codeRow(uniqueId("tok"), randomOtp())}).status, 429);
  // The same collision that gave 409 inside the window now gives 429, the same answer as for an
  // unused code.
  r = post({codeRow(uniqueId("tok"), taken)});
  EXPECT_EQ(r.status, 429) << r.body.constData();
  EXPECT_EQ(stored(), 2);
  // Re-sending a stored code with its row is no new code.
  QJsonObject again = codeRow(firstId, taken);
  // Moves the row's time forward so that it counts as a newer edit. It is accepted although the
  // window is full, because the code already belongs to this token_id.
  again.insert("updated_at", nowIso(5));
  EXPECT_EQ(post({again}).status, 201);
}
