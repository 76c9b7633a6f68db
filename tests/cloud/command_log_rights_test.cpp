// The command log grows only by commands their caller may give: a review needs a right on the
// record's kind or a record the caller made, and no command's payload passes the cap.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Pairs a command kind with the payload key that names its record.
struct ReviewKind {
  const char* kind;
  const char* idKey;
};

// Two kinds share "paymentId", so the key alone does not tell which sort of record is meant.
const ReviewKind kReviewKinds[] = {
    {"sale.review", "saleId"},         {"party.review", "partyId"},
    {"payment.review", "paymentId"},   {"purchase.review", "purchaseId"},
    {"customer.review", "customerId"}, {"customer_payment.review", "paymentId"},
    {"expense.review", "expenseId"},   {"inventory.item.review", "itemId"},
};

// Sends one command as the staff device. The payload is taken by value, so adding the session
// token leaves the caller's object unchanged. No bearer token is passed, so the call goes out
// under the client key and the staff member is known by the session token alone.
QJsonObject command(const Staff& staff, const QString& uuid, const QString& kind,
                    QJsonObject payload) {
  payload.insert("qr_token", staff.sessionToken);
  return Backend::rpc("apply_mutation", {{"p_uuid", uuid},
                                         {"p_owner", staff.ownerUid},
                                         {"p_actor_user_id", staff.userId},
                                         {"p_kind", kind},
                                         {"p_payload", payload}})
      .toObject();
}

// Tests make a fresh owner each, so the count starts at 0 and is not disturbed by other tests on
// the shared database.
int storedCommands(const Owner& owner) {
  return Backend::adminScalar("SELECT count(*) FROM public.business_mutations WHERE owner_uid = '" +
                              owner.uid + "'")
      .toInt();
}

}  // namespace

// The record ids are random, so none can belong to the viewer, and the role is the only thing left
// that could allow a review.
TEST(CommandLogRights, AViewOnlySessionFilesNoReviewOfRecordsItDidNotMake) {
  const Owner owner = Backend::newOwner("viewonlylog");
  const Staff viewer = Backend::newStaff(owner, "viewer");
  for (const ReviewKind& k : kReviewKinds) {
    SCOPED_TRACE(k.kind);
    const QJsonObject reply = command(
        viewer, uniqueId("cmd"), k.kind,
        {{k.idKey, uniqueId("rec")}, {"action", "pendingDelete"}, {"padding", QString(4096, 'x')}});
    EXPECT_EQ(reply.value("reason").toString(), "permission_denied");
  }
  EXPECT_EQ(storedCommands(owner), 0);
  // Compared as text on purpose: a failed query gives an empty string, which differs from "0",
  // whereas toInt() would turn it into a matching 0.
  EXPECT_EQ(
      Backend::adminScalar("SELECT count(*) FROM public.processed_commands WHERE owner_uid = '" +
                           owner.uid + "'"),
      "0");
}

// Goes through four steps with one session: a review under the right, a record made by the user,
// the loss of the right, then a review of that record and of a foreign one.
TEST(CommandLogRights, AReviewOfTheCallersOwnRecordOrUnderARightIsStored) {
  const Owner owner = Backend::newOwner("ownreview");
  const Staff staff = Backend::newStaff(owner, "manager");
  // With the right, a review of a record not in the cloud yet is acknowledged and logged.
  EXPECT_TRUE(command(staff, uniqueId("cmd"), "party.review",
                      {{"partyId", uniqueId("party")}, {"action", "pendingDelete"}})
                  .value("ok")
                  .toBool());
  EXPECT_EQ(storedCommands(owner), 1);

  // A record the staff user made stays theirs to review after the right is gone.
  const QString partyId = uniqueId("party");
  // Creates the party as the staff user, which is what makes it their own record. ASSERT stops the
  // test here, as the later steps mean nothing without it.
  ASSERT_TRUE(
      Backend::rpc("push_owner_delta",
                   {{"p_owner_uid", staff.ownerUid},
                    {"p_actor_user_id", staff.userId},
                    {"p_token", staff.sessionToken},
                    {"p_changes",
                     QJsonObject{{"parties", QJsonArray{QJsonObject{{"party_id", partyId},
                                                                    {"name", "Mine"},
                                                                    {"created_at", nowIso()},
                                                                    {"updated_at", nowIso()}}}}}}})
          .toObject()
          .value("ok")
          .toBool());
  // The owner moves the same user to another role. The session token stays in use, so the next two
  // commands differ from the first only in the rights behind them.
  const QString viewerRole = Backend::createRole(owner, "viewer");
  ASSERT_TRUE(Backend::rpc("update_app_user_access",
                           {{"p_owner_uid", owner.uid},
                            {"p_target_user_id", staff.userId},
                            {"p_role_id", viewerRole}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  EXPECT_TRUE(command(staff, uniqueId("cmd"), "party.review",
                      {{"partyId", partyId}, {"action", "pendingDelete"}})
                  .value("ok")
                  .toBool());
  // Same session and same action as the command before, with an id the user did not make; only the
  // authorship decides.
  EXPECT_EQ(command(staff, uniqueId("cmd"), "party.review",
                    {{"partyId", uniqueId("party")}, {"action", "pendingDelete"}})
                .value("reason")
                .toString(),
            "permission_denied");
  // The first review and the one of the user's own party; the refused one adds nothing.
  EXPECT_EQ(storedCommands(owner), 2);
}

// Sends the same review twice, once over the cap and once within it, so that size is the only
// thing that can explain the refusal.
TEST(CommandLogRights, APayloadBeyondTheCapIsNeitherAppliedNorLogged) {
  const Owner owner = Backend::newOwner("biglog");
  const Staff staff = Backend::newStaff(owner, "manager");
  // Read from the database so that the test follows the configured value. A missing setting would
  // convert to 0, which the check below catches before paddings are derived from it.
  const int cap =
      Backend::adminScalar(
          "SELECT value FROM internal.settings WHERE key = 'mutation_payload_max_bytes'")
          .toInt();
  ASSERT_GT(cap, 0);
  const QString partyId = uniqueId("party");
  // The padding alone exceeds the cap, whatever the other fields add. With a cap of 65536 it is
  // 66560 characters here and 32768 in the second command.
  const QJsonObject reply = command(
      staff, uniqueId("cmd"), "party.review",
      {{"partyId", partyId}, {"action", "pendingDelete"}, {"padding", QString(cap + 1024, 'x')}});
  EXPECT_EQ(reply.value("reason").toString(), "payload_too_large");
  // Checked before the second command, which does add an entry.
  EXPECT_EQ(storedCommands(owner), 0);
  // Within the cap the same command goes through.
  EXPECT_TRUE(
      command(
          staff, uniqueId("cmd"), "party.review",
          {{"partyId", partyId}, {"action", "pendingDelete"}, {"padding", QString(cap / 2, 'x')}})
          .value("ok")
          .toBool());
  EXPECT_EQ(storedCommands(owner), 1);
}
