// Replies of the cloud procedures that the real server never sends, through the procedure seam.
#include <gtest/gtest.h>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "support/fake_session_view.h"

namespace {

// Answers every procedure with one fixed reply and records the calls; nothing reaches a network.
class ScriptedCloud : public CloudService {
 public:
  using CloudService::CloudService;
  // Stands in for the call that the service's procedure methods go through, so a test sets the
  // reply, runs a method and then reads the arguments it built. The call is recorded before the
  // reply is returned, so the arguments can be checked even when the method goes on to throw a
  // refusal.
  QCoro::Task<QJsonValue> callProcedure(QString name, QJsonObject arguments) override {
    calls << name;
    lastArguments = arguments;
    // A copy: the task takes what it returns.
    QJsonValue answer = reply;
    co_return answer;
  }
  // Stays in force for later calls until a test replaces it.
  QJsonValue reply;
  // Grows with each call, so a test that expects no call must clear it first; lastArguments holds
  // just the latest call.
  QStringList calls;
  QJsonObject lastArguments;
};

class ProcedureReplies : public ::testing::Test {
 protected:
  // Starts as a code login with both a token and its user id; tests for other sessions change
  // these fields before the call.
  ProcedureReplies() : backend(config(), store), cloud(backend, session) {
    session.qrUser = true;
    session.qrOwner = "O1";
    session.token = "T";
    session.tokenUserId = "U1";
  }
  static BackendConfig config() {
    BackendConfig c;
    c.endpoint = QUrl("http://127.0.0.1:9");
    return c;
  }

  // Turns a refusal into its message so that it can be compared as text. A call that returns
  // normally gives "no refusal", and an exception of another type passes through and fails the
  // test.
  QString refusalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const CloudRefusal& refusal) {
      return refusal.message();
    }
    return "no refusal";
  }

  // Members are built in the order of declaration: backend takes store, and cloud takes backend
  // and session, so both must stand above their users.
  InMemorySecureStore store;
  BackendClient backend;
  FakeSessionView session;
  ScriptedCloud cloud;
};

}  // namespace

TEST_F(ProcedureReplies, SettingsRefusalsNameTheProcedureAndTheReason) {
  struct Case {
    QJsonValue reply;
    QString pushMessage;
    QString pullMessage;
  };
  // A missing reason and a null one read alike, but the push names it "null" and the pull
  // "unknown". The text "true" does not count as a boolean true, so it is refused. An array is an
  // invalid payload for the push, while the pull lets it through without refusing.
  const QList<Case> cases = {
      {QJsonObject{{"ok", false}}, "upsert_owner_settings rejected: null",
       "pull_owner_settings rejected: unknown"},
      {QJsonObject{{"ok", false}, {"reason", QJsonValue()}}, "upsert_owner_settings rejected: null",
       "pull_owner_settings rejected: unknown"},
      {QJsonObject{{"ok", false}, {"reason", "forbidden"}},
       "upsert_owner_settings rejected: forbidden", "pull_owner_settings rejected: forbidden"},
      {QJsonObject{{"ok", "true"}}, "upsert_owner_settings rejected: null",
       "pull_owner_settings rejected: unknown"},
      {QJsonArray{}, "upsert_owner_settings rejected: invalid_payload", "no refusal"},
  };
  for (const Case& c : cases) {
    cloud.reply = c.reply;
    EXPECT_EQ(refusalOf([&] { runTask(cloud.pushSettings("O1", {})); }), c.pushMessage);
    EXPECT_EQ(refusalOf([&] { runTask(cloud.pullSettings("O1")); }), c.pullMessage);
  }
  // The last call of the loop is a pull, so these are the arguments of pullSettings.
  EXPECT_EQ(cloud.lastArguments.value("p_token"), "T");
  EXPECT_EQ(cloud.lastArguments.value("p_token_user_id"), "U1");
}

TEST_F(ProcedureReplies, ASettingsPullGivesTheMapOrNothing) {
  cloud.reply = QJsonObject{{"ok", true}};
  // No settings, settings of the wrong type and a reply that is no object all give an empty
  // optional rather than a refusal.
  EXPECT_FALSE(runTask(cloud.pullSettings("O1")).has_value());
  cloud.reply = QJsonObject{{"ok", true}, {"settings", "not a map"}};
  EXPECT_FALSE(runTask(cloud.pullSettings("O1")).has_value());
  cloud.reply = "not a map";
  EXPECT_FALSE(runTask(cloud.pullSettings("O1")).has_value());
  cloud.reply = QJsonObject{{"ok", true}, {"settings", QJsonObject{{"app_name", "Shop"}}}};
  EXPECT_EQ(runTask(cloud.pullSettings("O1"))->value("app_name"), "Shop");

  cloud.reply = QJsonObject{{"ok", true}};
  runTask(cloud.pushSettings("O1", {}));
  // The push was given an empty map, so the owner_uid found in p_settings was added by the
  // service.
  EXPECT_EQ(cloud.lastArguments.value("p_actor_user_id"), "U1");
  EXPECT_EQ(cloud.lastArguments.value("p_settings").toObject().value("owner_uid"), "O1");
}

TEST_F(ProcedureReplies, TheResetMarkerRepliesAreCheckedAndAStaffDeviceWithoutATokenAsksNothing) {
  cloud.reply = QJsonArray{};
  EXPECT_EQ(refusalOf([&] { runTask(cloud.markResetAt("O1")); }),
            "mark_owner_reset returned invalid payload");
  cloud.reply = QJsonObject{{"ok", false}};
  EXPECT_EQ(refusalOf([&] { runTask(cloud.markResetAt("O1")); }),
            "mark_owner_reset rejected: unknown");
  cloud.reply = QJsonObject{{"ok", false}, {"reason", "forbidden"}};
  EXPECT_EQ(refusalOf([&] { runTask(cloud.markResetAt("O1")); }),
            "mark_owner_reset rejected: forbidden");
  cloud.reply = QJsonObject{{"ok", true}};
  // An accepted reset whose time is absent or unreadable gives no time and does not refuse.
  EXPECT_FALSE(runTask(cloud.markResetAt("O1")).has_value());
  cloud.reply = QJsonObject{{"ok", true}, {"last_reset_at", "garbage"}};
  EXPECT_FALSE(runTask(cloud.markResetAt("O1")).has_value());
  cloud.reply = QJsonObject{{"ok", true}, {"last_reset_at", "2024-05-01T10:00:00Z"}};
  EXPECT_EQ(runTask(cloud.markResetAt("O1")), DateTime::utc(2024, 5, 1, 10));

  // The reply set for the mark above is still in force, so both methods are seen to read the same
  // time from it.
  EXPECT_EQ(runTask(cloud.getLastResetAt("O1")), DateTime::utc(2024, 5, 1, 10));
  EXPECT_EQ(cloud.lastArguments.value("p_actor_user_id"), "U1");
  // Where markResetAt refuses on a false ok, getLastResetAt gives nothing, even though the reply
  // holds a readable time.
  cloud.reply = QJsonObject{{"ok", false}, {"last_reset_at", "2024-05-01T10:00:00Z"}};
  EXPECT_FALSE(runTask(cloud.getLastResetAt("O1")).has_value());
  cloud.reply = QJsonObject{{"ok", true}, {"last_reset_at", 5}};
  EXPECT_FALSE(runTask(cloud.getLastResetAt("O1")).has_value());

  // Earlier calls are cleared so that the empty list at the end proves neither request went out.
  // An empty token and an absent user id are tried one at a time, since either is enough to stop
  // the call.
  cloud.calls.clear();
  session.token = "";
  EXPECT_FALSE(runTask(cloud.getLastResetAt("O1")).has_value());
  session.token = "T";
  session.tokenUserId = std::nullopt;
  EXPECT_FALSE(runTask(cloud.getLastResetAt("O1")).has_value());
  EXPECT_TRUE(cloud.calls.isEmpty());
}

TEST_F(ProcedureReplies, AccessProceduresCarryTheStaffSessionOnlyForACodeLogin) {
  cloud.reply = QJsonObject{{"ok", true}};
  ASSERT_TRUE(runTask(cloud.softDeleteRoleAtomic("O1", "r1")));
  EXPECT_EQ(cloud.lastArguments.value("p_token").toString(), "T");
  EXPECT_EQ(cloud.lastArguments.value("p_actor_user_id").toString(), "U1");
  ASSERT_TRUE(runTask(cloud.forceReleaseDevice("d1", "U2")));
  EXPECT_EQ(cloud.lastArguments.value("p_token").toString(), "T");

  // The token and user id stay in the session, so the flag alone decides that the arguments are
  // left out.
  session.qrUser = false;
  ASSERT_TRUE(runTask(cloud.revokeQRTokenAtomic("O1", "t1")));
  EXPECT_FALSE(cloud.lastArguments.contains("p_token"));
  EXPECT_FALSE(cloud.lastArguments.contains("p_actor_user_id"));
}
