#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "store_fixture.h"

namespace {

using ScopeTest = StoreTest;

TEST_F(ScopeTest, SetScopeTrimsAndClears) {
  struct Case {
    std::optional<QString> given;
    std::optional<QString> expected;
  };
  const QList<Case> cases = {
      {QStringLiteral("  owner-1 \t"), QStringLiteral("owner-1")},
      {QStringLiteral("owner 2"), QStringLiteral("owner 2")},
      {QString(), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    store().setScope(QStringLiteral("previous"));
    store().setScope(c.given);
    EXPECT_EQ(store().currentOwnerUid(), c.expected) << c.given.value_or("<none>").toStdString();
  }
}

TEST_F(ScopeTest, ScopedOperationsFailWithoutScopeAndWriteNothing) {
  store().setScope(QStringLiteral("  "));
  expectNoUserBound([&] { store().loadOpenBusinessMutations(); });
  BusinessMutationOutbox row{.commandType = QStringLiteral("sale.save")};
  expectNoUserBound([&] { store().upsertBusinessMutation(row); });
  EXPECT_EQ(db().businessMutationOutboxs().count(), 0);
  // The error carries the state-error text form too.
  try {
    store().loadOpenBusinessMutations();
  } catch (const StateError& e) {
    EXPECT_EQ(e.toString(), QStringLiteral("Bad state: LocalStorageService: no user bound"));
  }
}

TEST_F(ScopeTest, InitOpensOnceAndOperationsOpenOnFirstUse) {
  EXPECT_FALSE(LocalDatabaseService::instance().isOpen());
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("k")), std::nullopt);
  EXPECT_TRUE(LocalDatabaseService::instance().isOpen());

  resetStore();
  store().init();
  LocalDatabase* first = &LocalDatabaseService::instance().open();
  store().init();
  EXPECT_EQ(&LocalDatabaseService::instance().open(), first);
  store().saveAppSetting(QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_EQ(first->appSettings().count(), 1);
}

TEST_F(ScopeTest, OpensInTheApplicationSupportDirectoryWithWalAndSizeCeiling) {
  db::Database& database = db().database();
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  EXPECT_EQ(QFileInfo(database.path()).absolutePath(), QDir(dir).absolutePath());
  EXPECT_EQ(QFileInfo(database.path()).completeBaseName(), QStringLiteral("quorvane"));

  auto pragma = [&](const QString& name) {
    db::Statement& s = database.statement(QStringLiteral("PRAGMA ") + name);
    s.step();
    const QString value = s.columnText(0);
    s.reset();
    return value;
  };
  EXPECT_EQ(pragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
  EXPECT_EQ(pragma(QStringLiteral("synchronous")), QStringLiteral("1"));  // NORMAL
  EXPECT_EQ(pragma(QStringLiteral("max_page_count")).toLongLong() *
                pragma(QStringLiteral("page_size")).toLongLong(),
            LocalDatabaseService::kMaxSizeBytes);
}

TEST_F(ScopeTest, AFailedOpenKeepsNoHandleAndALaterCallRetries) {
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  QTemporaryDir temp;
  const QString blocker = temp.filePath(QStringLiteral("not-a-dir"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  qputenv("XDG_DATA_HOME", blocker.toUtf8());
  EXPECT_THROW(store().init(), AppError);
  EXPECT_FALSE(LocalDatabaseService::instance().isOpen());
  qputenv("XDG_DATA_HOME", saved);
  store().init();
  EXPECT_TRUE(LocalDatabaseService::instance().isOpen());
}

}  // namespace
