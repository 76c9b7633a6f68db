/*
 * Covers three things about the local store: how the owner scope is set and enforced, when and
 * where the database opens, and how stores over separate folders stay apart. Most tests use the
 * two singletons, which the fixture resets around each test. Calling db() opens the database, so
 * the tests about opening ask LocalDatabaseService directly instead. The last test builds
 * LocalStorageService objects of its own, each from a folder and a secure store.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "store_fixture.h"

namespace {

using ScopeTest = StoreTest;

TEST_F(ScopeTest, SetScopeTrimsAndClears) {
  struct Case {
    std::optional<QString> given;
    std::optional<QString> expected;
  };
  // Only outer whitespace goes: the tab and blanks around owner-1 are cut, while the blank inside
  // "owner 2" stays. A null string, blanks alone and nullopt all end as no scope.
  const QList<Case> cases = {
      {QStringLiteral("  owner-1 \t"), QStringLiteral("owner-1")},
      {QStringLiteral("owner 2"), QStringLiteral("owner 2")},
      {QString(), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A scope is set first so that clearing shows; a setScope that ignored blank input would leave
    // "previous" behind and fail.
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
  // Counted on the collection itself, which needs no scope, so a row written under any owner would
  // show.
  EXPECT_EQ(db().businessMutationOutboxs().count(), 0);
  // The error carries the state-error text form too.
  try {
    // The first check above already proves that this call throws, so only the text matters here.
    store().loadOpenBusinessMutations();
  } catch (const StateError& e) {
    EXPECT_EQ(e.toString(), QStringLiteral("Bad state: LocalStorageService: no user bound"));
  }
}

TEST_F(ScopeTest, InitOpensOnceAndOperationsOpenOnFirstUse) {
  EXPECT_FALSE(LocalDatabaseService::instance().isOpen());
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("k")), std::nullopt);
  EXPECT_TRUE(LocalDatabaseService::instance().isOpen());

  // Closes what the first half opened, so init() starts from a closed database.
  resetStore();
  store().init();
  LocalDatabase* first = &LocalDatabaseService::instance().open();
  store().init();
  // The same address means the second init() kept the open database.
  EXPECT_EQ(&LocalDatabaseService::instance().open(), first);
  store().saveAppSetting(QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_EQ(first->appSettings().count(), 1);
}

TEST_F(ScopeTest, OpensInTheApplicationSupportDirectoryWithWalAndSizeCeiling) {
  db::Database& database = db().database();
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  EXPECT_EQ(QFileInfo(database.path()).absolutePath(), QDir(dir).absolutePath());
  EXPECT_EQ(QFileInfo(database.path()).completeBaseName(), QStringLiteral("quorvane"));

  // The text is copied out before reset(), because SQLite column values are only readable while
  // the statement stands on a row.
  auto pragma = [&](const QString& name) {
    db::Statement& s = database.statement(QStringLiteral("PRAGMA ") + name);
    s.step();
    const QString value = s.columnText(0);
    s.reset();
    return value;
  };
  EXPECT_EQ(pragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
  EXPECT_EQ(pragma(QStringLiteral("synchronous")), QStringLiteral("1"));  // NORMAL
  // SQLite counts this limit in pages, so it is multiplied by the page size to get bytes: 1000
  // pages of 4096 would be 4,096,000.
  EXPECT_EQ(pragma(QStringLiteral("max_page_count")).toLongLong() *
                pragma(QStringLiteral("page_size")).toLongLong(),
            LocalDatabaseService::kMaxSizeBytes);
}

TEST_F(ScopeTest, AFailedOpenKeepsNoHandleAndALaterCallRetries) {
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  QTemporaryDir temp;
  // A plain file stands where the data folder should be, so no directory can be created beneath it
  // and the open must fail.
  const QString blocker = temp.filePath(QStringLiteral("not-a-dir"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  qputenv("XDG_DATA_HOME", blocker.toUtf8());
  EXPECT_THROW(store().init(), AppError);
  EXPECT_FALSE(LocalDatabaseService::instance().isOpen());
  // Restored before the retry, which needs a usable folder again.
  qputenv("XDG_DATA_HOME", saved);
  store().init();
  EXPECT_TRUE(LocalDatabaseService::instance().isOpen());
}

// Simulated devices in one process: each store keeps its rows, settings and secrets apart from
// the others and from the program's store, and a reopened folder finds what was written.
TEST_F(ScopeTest, StoresOverTheirOwnFoldersKeepApartAndSurviveAReopen) {
  // Folders and secure stores live outside the inner block, so they outlast a and b and can be
  // handed to the reopened store.
  QTemporaryDir dirA, dirB;
  InMemorySecureStore secretsA, secretsB;
  const QString owner = QStringLiteral("owner-1");
  {
    LocalStorageService a(dirA.path(), secretsA);
    LocalStorageService b(dirB.path(), secretsB);
    // Both stores get the same owner, so only their separate folders can keep the rows apart, not
    // the owner filter.
    a.setScope(owner);
    b.setScope(owner);
    Party party{.partyId = QStringLiteral("p-a"), .name = QStringLiteral("Only on A")};
    a.upsertParty(party);
    a.saveAppSetting(QStringLiteral("k"), QStringLiteral("a"));
    runTask(a.saveSecureSetting(QStringLiteral("otp_plaintext_x"), QStringLiteral("secret")));

    EXPECT_EQ(a.loadParties().size(), 1);
    EXPECT_TRUE(b.loadParties().isEmpty());
    EXPECT_FALSE(b.loadAppSetting(QStringLiteral("k")));
    EXPECT_EQ(secretsA.value(QStringLiteral("otp_plaintext_x")), QStringLiteral("secret"));
    EXPECT_TRUE(secretsB.keys().isEmpty());
    EXPECT_FALSE(runTask(b.loadSecureSetting(QStringLiteral("otp_plaintext_x"))));
    // The program's store is untouched by either.
    store().setScope(owner);
    EXPECT_TRUE(store().loadParties().isEmpty());
  }
  EXPECT_TRUE(QFileInfo::exists(dirA.filePath(QStringLiteral("quorvane.sqlite"))));
  // By now a is destroyed, so what this store finds comes from the folder.
  LocalStorageService reopened(dirA.path(), secretsA);
  reopened.setScope(owner);
  EXPECT_EQ(reopened.loadParties().size(), 1);
  EXPECT_EQ(reopened.loadAppSetting(QStringLiteral("k")), QStringLiteral("a"));
  // The wipe empties this store's own secure store.
  runTask(reopened.clearAll());
  EXPECT_TRUE(secretsA.keys().isEmpty());
  EXPECT_TRUE(reopened.loadParties().isEmpty());
}

}  // namespace
