// Every include of app/ and host/ points to its own floor or lower, and the screens reach the
// business logic only through AppState, the access-control services and the ports.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "architecture/include_floors.h"

namespace {

// Screen includes of app/services/ or app/db/ that are allowed, each with its reason.
// (including file, included file), both relative to the source root.
const QList<QPair<QString, QString>> kScreenAllowList = {};

// The leading line break puts the first finding on a line of its own below gtest's message, like
// the rest.
QString failureText(const QStringList& lines) {
  return QStringLiteral("\n") + lines.join(QLatin1Char('\n'));
}

// The tree is read once for the whole suite, because gtest builds a new fixture object for each
// test and the scan opens every source file. The list is therefore static and shared, and tests
// must only read it.
class SourceTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { includes_ = quotedIncludes(QStringLiteral(QUORVANE_SOURCE_DIR)); }
  static QList<IncludeSite> includes_;
};
QList<IncludeSite> SourceTree::includes_;

// The bound counts includes, not files. A folder without app/ and host/ gives an empty list, in
// which the checks for upward and screen includes find nothing to report.
TEST_F(SourceTree, ReadsTheIncludesOfTheWholeTree) {
  // A wrong source folder would make every other check pass on nothing.
  ASSERT_GT(includes_.size(), 1000);
}

TEST_F(SourceTree, NoIncludePointsToAHigherFloor) {
  const QStringList upward = upwardIncludes(includes_);
  EXPECT_TRUE(upward.isEmpty()) << failureText(upward).toStdString();
}

TEST_F(SourceTree, ScreensReachNeitherServicesNorTheDatabase) {
  // With the allow list empty, a single include of a service or database header from a screen
  // fails this test.
  const QStringList behind = screenIncludesBehindTheDoor(includes_, kScreenAllowList);
  EXPECT_TRUE(behind.isEmpty()) << failureText(behind).toStdString();
}

TEST_F(SourceTree, EveryFileSitsOnAFloorAndEveryIncludeNamesAFile) {
  // The root must be the one includes_ was read from, since the file walk and the include list are
  // reported together as one tree.
  const QStringList unplaced = unplacedFiles(QStringLiteral(QUORVANE_SOURCE_DIR), includes_);
  EXPECT_TRUE(unplaced.isEmpty()) << failureText(unplaced).toStdString();
}

TEST_F(SourceTree, EveryAllowListEntryIsStillNeeded) {
  // An entry whose include is gone must leave the list, so that the list only shrinks.
  for (const auto& [file, target] : kScreenAllowList) {
    // Entries are compared with the resolved path, not the include as written, just as
    // screenIncludesBehindTheDoor does. An entry therefore needs the full "app/services/..." form.
    // With an empty list the loop does not run and the test passes.
    const bool used = std::any_of(includes_.begin(), includes_.end(), [&](const IncludeSite& s) {
      return s.file == file && s.resolved == target;
    });
    EXPECT_TRUE(used) << file.toStdString() << " no longer includes " << target.toStdString();
  }
}

// The checker itself, on a small tree written for the purpose.
class SmallTree : public ::testing::Test {
 protected:
  // Creates the missing folders first, because opening a file for writing does not. The file is
  // closed when it goes out of scope, so its text is on disk before a test scans the tree. A
  // failed ASSERT_TRUE leaves only this helper and marks the test as failed; the test body goes
  // on.
  void write(const QString& path, const QString& text) {
    const QString full = dir_.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString root() const { return dir_.path(); }
  // Each test gets its own fixture and so starts from an empty folder, which is removed again with
  // the fixture.
  QTemporaryDir dir_;
};

TEST_F(SmallTree, NamesTheFileTheLineAndTheIncludeThatPointsUp) {
  write(QStringLiteral("app/widgets/navigator.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/pages/page_registry.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/models/sale.h"),
        QStringLiteral("#pragma once\n#include <QString>\n#include \"widgets/navigator.h\"\n"));
  write(QStringLiteral("app/widgets/login_card.cpp"),
        QStringLiteral("#include \"widgets/navigator.h\"\n#include \"pages/page_registry.h\"\n"));
  write(QStringLiteral("app/pages/home.cpp"),
        QStringLiteral("#include \"pages/page_registry.h\"\n#include \"widgets/navigator.h\"\n"));

  EXPECT_EQ(
      upwardIncludes(quotedIncludes(root())),
      QStringList({
          QStringLiteral("app/models/sale.h:3: includes \"widgets/navigator.h\" (floor models "
                         "-> higher floor widgets)"),
          QStringLiteral("app/widgets/login_card.cpp:2: includes \"pages/page_registry.h\" "
                         "(floor widgets -> higher floor pages)"),
      }));
}

TEST_F(SmallTree, OrdersTheServicesFloorFromTheBackendClientUp) {
  write(QStringLiteral("app/services/backend/backend_client.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/services/sync/sync_log.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/services/cloud/cloud_service.h"),
        QStringLiteral("#include \"services/backend/backend_client.h\"\n"
                       "#include \"services/sync/sync_log.h\"\n"));
  const QStringList upward = upwardIncludes(quotedIncludes(root()));
  ASSERT_EQ(upward.size(), 1);
  EXPECT_TRUE(upward.first().startsWith(QStringLiteral(
      "app/services/cloud/cloud_service.h:2: includes \"services/sync/sync_log.h\"")));
}

// The header lies next to main.cpp and not under app/, so the candidate beside the including file
// is the one that matches. Both ends stand on the host floor (100), so the include does not point
// up.
TEST_F(SmallTree, ResolvesAnIncludeBesideTheFileBeforeOneUnderApp) {
  write(QStringLiteral("host/main_window.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("host/main.cpp"), QStringLiteral("#include \"main_window.h\"\n"));
  const QList<IncludeSite> sites = quotedIncludes(root());
  ASSERT_EQ(sites.size(), 1);
  EXPECT_EQ(sites.first().resolved, QStringLiteral("host/main_window.h"));
  EXPECT_TRUE(upwardIncludes(sites).isEmpty());
}

// Of the four includes only two break the rule. stamp_card.cpp may include app_state.h, which is
// not behind the screens, and app_state.cpp may include the database header because it is not a
// screen file itself.
TEST_F(SmallTree, ScreenIncludesOfServicesOrTheDatabaseFailUnlessAllowed) {
  write(QStringLiteral("app/services/stamp_service.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/db/collection.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/state/app_state.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/widgets/stamp_card.cpp"),
        QStringLiteral("#include \"state/app_state.h\"\n#include \"services/stamp_service.h\"\n"));
  write(QStringLiteral("app/access_control/presentation/pages/staff.cpp"),
        QStringLiteral("#include \"db/collection.h\"\n"));
  write(QStringLiteral("app/state/app_state.cpp"),
        QStringLiteral("#include \"db/collection.h\"\n"));
  const QList<IncludeSite> sites = quotedIncludes(root());

  const QStringList behind = screenIncludesBehindTheDoor(sites, {});
  // The order follows the sorted include list: app/access_control/ comes before app/widgets/,
  // although the test wrote its file later.
  ASSERT_EQ(behind.size(), 2);
  EXPECT_TRUE(behind[0].startsWith(
      QStringLiteral("app/access_control/presentation/pages/staff.cpp:1: includes \"db/")));
  EXPECT_TRUE(behind[1].startsWith(QStringLiteral("app/widgets/stamp_card.cpp:2: includes")));

  // Allowing the stamp card's pair removes that one finding and leaves the staff page's include of
  // the database reported.
  const QStringList allowed =
      screenIncludesBehindTheDoor(sites, {{QStringLiteral("app/widgets/stamp_card.cpp"),
                                           QStringLiteral("app/services/stamp_service.h")}});
  ASSERT_EQ(allowed.size(), 1);
  EXPECT_TRUE(allowed[0].startsWith(QStringLiteral("app/access_control/presentation/")));
}

// spinner.h has no includes and is found by the file walk alone. a.cpp sits on the widgets floor,
// so only its include of gone.h is named; a.moc is missing as well but passes as a file the build
// makes. The expected order is the sorted one, app/gadgets before app/widgets.
TEST_F(SmallTree, FilesOffTheFloorsAndIncludesOfMissingFilesAreReported) {
  write(QStringLiteral("app/gadgets/spinner.h"), QStringLiteral("#pragma once\n"));
  write(QStringLiteral("app/widgets/a.cpp"),
        QStringLiteral("#include \"widgets/gone.h\"\n#include \"a.moc\"\n"));
  EXPECT_EQ(
      unplacedFiles(root(), quotedIncludes(root())),
      QStringList({
          QStringLiteral("app/gadgets/spinner.h sits on no floor"),
          QStringLiteral(
              "app/widgets/a.cpp:1: includes \"widgets/gone.h\", which names no file of the tree"),
      }));
}

}  // namespace
