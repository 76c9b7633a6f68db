// A staff session's right on a table is checked before any of its rows is compared with the
// stored one: rows of a table it holds no right on are refused as such, the answer the same
// whatever the stored row holds, and nothing is noted or touched.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct HiddenTable {
  const char* table;
  const char* key;
  const char* hidden;  // the column a probe guesses
  const char* label;   // a column the owner fills
};

const HiddenTable kHiddenTables[] = {
    {"employees", "employee_id", "monthly_salary", "name"},
    {"purchases", "purchase_id", "paid_amount", "party_name"},
};

QJsonObject push(const Staff& staff, const char* table, const QJsonArray& rows) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, rows}}}})
      .toObject();
}

// What the owner's book holds of the table, server change times included.
QJsonArray book(const Owner& owner, const char* table, const char* key) {
  return Backend::select(owner, table, QString("order=%1.asc").arg(key));
}

}  // namespace

TEST(DeltaRightsFirst, RowsOfATableWithoutARightAreRefusedUnseenAndUntouched) {
  const Owner owner = Backend::newOwner("rightsfirst");
  const Staff cashier =
      Backend::newStaffWithRights(owner, "cashier", {"sales.create", "stock_batches.view"});
  for (const HiddenTable& t : kHiddenTables) {
    SCOPED_TRACE(t.table);
    QJsonArray rows;
    for (int i = 0; i < 3; ++i) {
      rows.append(QJsonObject{{t.key, uniqueId("hidden")},
                              {"owner_uid", owner.uid},
                              {t.label, "Someone"},
                              {t.hidden, 1005.0},
                              {"created_at", nowIso(-600)},
                              {"updated_at", nowIso(-60)}});
    }
    ASSERT_EQ(Backend::upsert(owner, t.table, rows, t.key), 201);
    const QJsonArray before = book(owner, t.table, t.key);

    // Older copies of every row, once with the true hidden value and once with a wrong guess.
    QStringList answers;
    for (const double guess : {1005.0, 999.0}) {
      QJsonArray probes;
      for (const QJsonValue& row : rows) {
        QJsonObject probe = row.toObject();
        probe.insert(t.hidden, guess);
        probe.insert("updated_at", nowIso(-300));
        probes.append(probe);
      }
      const QJsonObject reply = push(cashier, t.table, probes);
      EXPECT_FALSE(reply.value("ok").toBool());
      EXPECT_EQ(reply.value("reason").toString().toStdString(), "permission_denied");
      EXPECT_FALSE(reply.contains("not_applied"));
      answers << QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }
    EXPECT_EQ(answers.at(0).toStdString(), answers.at(1).toStdString())
        << "the answer tells nothing of what is stored";
    EXPECT_EQ(book(owner, t.table, t.key), before) << "no row was written or touched";
  }
}
