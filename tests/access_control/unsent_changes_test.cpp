// How kept outbox rows read in the "Changes not sent" list and on the staff login.
#include <gtest/gtest.h>

#include "viewmodels/access_notice_texts.h"
#include "viewmodels/unsent_change_rows.h"

TEST(UnsentChangeRows, TitlesStatesAndContentWithoutTheEnginesBookkeeping) {
  const BusinessMutationOutbox pending{
      .actorUid = "qr_old",
      .commandType = "customer_payment.create",
      .payloadJson = R"({"paymentId":"cp-1","amount":250,"command_uuid":"u-1",)"
                     R"("actor":{"user_id":"qr_old"},"device":{"id":"device_1"}})",
      .status = BusinessMutationStatus::pending,
      .createdAt = DateTime::local(2026, 3, 2, 14, 5)};
  BusinessMutationOutbox refused = pending;
  refused.commandType = "sale.save";
  refused.status = BusinessMutationStatus::conflicted;

  const QList<UnsentChangeRow> rows = UnsentChangeRows::build({pending, refused});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, "Customer payment (create)");
  EXPECT_EQ(rows[0].detail, "Made 2 Mar 2026, 2:05 pm · Not sent");
  EXPECT_TRUE(rows[0].content.contains("\"paymentId\": \"cp-1\""));
  EXPECT_TRUE(rows[0].content.contains("250"));
  for (const char* hidden : {"command_uuid", "actor", "device_1", "qr_old"}) {
    EXPECT_FALSE(rows[0].content.contains(hidden)) << hidden;
  }
  EXPECT_EQ(rows[1].title, "Sale");
  EXPECT_TRUE(rows[1].detail.endsWith("Refused by the cloud"));
  EXPECT_EQ(UnsentChangeRows::titleOf("party.review_delete"), "Party (review delete)");
}

TEST(AccessNoticeTexts, CountsReadAsSentences) {
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(0), "");
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(1), "1 change made on this device was not sent.");
  EXPECT_EQ(AccessNoticeTexts::unsentChanges(3), "3 changes made on this device were not sent.");
  EXPECT_EQ(AccessNoticeTexts::leftByEarlierUsers(0), "");
  EXPECT_TRUE(AccessNoticeTexts::leftByEarlierUsers(2).startsWith("2 changes made on this device"));
}
