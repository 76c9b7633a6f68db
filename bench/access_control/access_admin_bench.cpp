// First paint at 1280 pixels of the user list (500 users) and of the pending approvals
// (2,000 entries) against a bare QListView of the same rows, in the same run. The users and
// the pending records are written to a fresh store and loaded by the business state.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include "access_control/application/access_admin_service.h"
#include "access_control/application/access_age_texts.h"
#include "access_control/application/permission_service.h"
#include "access_control/presentation/pages/pending_approvals_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/pending_review_entry.h"
#include "state/state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

// The case names below, and the pairs in main, spell these counts out as text, so a change here
// has to be made there too.
constexpr int kUsers = 500;
constexpr int kPending = 2000;
const QString kOwner = QStringLiteral("owner-bench");

// Fills the store and loads it into the business state, once per process. The folder and the
// permissions are members because the store's files and the pointer given to AppState have to last
// as long as the book.
struct Book {
  QTemporaryDir dir;
  state_bench::AllowAllPermissions permissions;
  Book() {
    // Set before init, so that a data folder looked up through this variable is the temporary one.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    Role role{.roleId = QStringLiteral("role-cashier"), .name = QStringLiteral("cashier")};
    store.upsertRole(role);
    QList<AppUser> users;
    for (int u = 0; u < kUsers; ++u) {
      AppUser user;
      user.userId = QStringLiteral("user-%1").arg(u);
      user.ownerUid = kOwner;
      user.name = QStringLiteral("Staff member %1").arg(u);
      user.email = QStringLiteral("staff%1@example.test").arg(u);
      user.roleId = role.roleId;
      // Every seventh user is inactive, starting with user 0: 72 of the 500, the last being user
      // 497.
      user.isActive = u % 7 != 0;
      users.append(user);
    }
    store.saveAppUsers(users);
    const DateTime at = DateTime::local(2026, 1, 1, 9, 0);
    for (int p = 0; p < kPending; ++p) {
      Party party{.partyId = QStringLiteral("party-%1").arg(p),
                  .ownerUid = kOwner,
                  .name = QStringLiteral("Party %1").arg(p)};
      // Even entries get 1 and odd ones 2, 1,000 of each; both have to count as pending for the
      // size check below to pass.
      party.reviewStatus = p % 2 == 0 ? 1 : 2;
      party.pendingByDeviceName = QStringLiteral("Till %1").arg(p % 5);
      // One second apart, so the times run from 9:00:00 to 9:33:19 and no two entries share one.
      party.pendingAt = at.addSeconds(p);
      store.upsertParty(party);
    }
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions});
    state.bindUser(kOwner, false);
    // Ten passes of the event loop let work queued by the binding run; the check below catches a
    // load that has not finished by then.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Puts an authenticated state with the user management permission in place directly, without a
    // sign-in.
    PermissionService::instance().stateNotifier().setValue(PermissionState::authenticated(
        kOwner, PermissionSet(QStringList{QStringLiteral("admin.manage_users")}), {}, 1));
    // A partly loaded book would give the pages fewer rows to paint and make them look faster than
    // they are, so the run is aborted instead.
    if (state.allPendingReviews().size() != kPending ||
        AccessAdminService::instance().loadDirectory().users.size() != kUsers) {
      qFatal("bench book not loaded");
    }
  }
};

// Built on the first call rather than at load time, because the setup processes events and needs
// the application object to exist.
Book& book() {
  static Book instance;
  return instance;
}

// Gives the bare list the same two lines of text per user, falling back to the email where there
// is no name.
QStringList userRowTexts() {
  QStringList rows;
  for (const AppUser& user : AccessAdminService::instance().loadDirectory().users) {
    rows << user.name.value_or(user.email) + QLatin1Char('\n') + user.email;
  }
  return rows;
}

QStringList approvalRowTexts() {
  QStringList rows;
  // Read once, so that all ages are measured from the same moment.
  const DateTime now = AppState::instance().now();
  for (const PendingReviewEntry& entry : AppState::instance().allPendingReviews()) {
    rows << entry.title + QLatin1Char('\n') + ageText(entry.pendingAt, now);
  }
  return rows;
}

// Times construction, resizing, showing and the grab, which forces the painting to happen. The
// widget is destroyed after the time has been recorded, so its teardown is not counted.
// SetIterationTime takes seconds: 20,000,000 ns is reported as 0.02.
template <class Make>
void firstPaint(benchmark::State& state, Make make) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QWidget> widget(make());
    widget->resize(1280, 800);
    widget->show();
    benchmark::DoNotOptimize(widget->grab());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
}

void UserManagementPage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new UserManagementPage; });
}
// Manual time is what makes the library use the figure from firstPaint instead of its own clock
// around the whole loop body.
BENCHMARK(UserManagementPage_FirstPaint)
    ->Name("UserManagementPage_FirstPaint/500_users")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PendingApprovalsPage_FirstPaint(benchmark::State& state) {
  book();
  firstPaint(state, [] { return new PendingApprovalsPage; });
}
BENCHMARK(PendingApprovalsPage_FirstPaint)
    ->Name("PendingApprovalsPage_FirstPaint/2000_entries")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Bare_ListFirstPaint(benchmark::State& state, QStringList (*rows)()) {
  book();
  // Fetched outside the timed loop, so the baseline measures the list alone, while whatever a page
  // loads as it is made or shown counts toward that page.
  const QStringList texts = rows();
  firstPaint(state, [&texts] {
    auto* view = new QListView;
    view->setModel(new QStringListModel(texts, view));
    return view;
  });
}
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows500, &userRowTexts)
    ->Name("Bare_ListFirstPaint/500_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare_ListFirstPaint, rows2000, &approvalRowTexts)
    ->Name("Bare_ListFirstPaint/2000_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede the QApplication, which picks its platform when constructed. A value already
  // set is kept, so the cases can also run on a real display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Each pair names a page and the bare list with the same number of rows; the texts must match
  // the registered names.
  RatioReporter reporter({
      {"UserManagementPage_FirstPaint/500_users", "Bare_ListFirstPaint/500_rows"},
      {"PendingApprovalsPage_FirstPaint/2000_entries", "Bare_ListFirstPaint/2000_rows"},
  });
  // The first widget a process paints loads fonts, the style and the icon theme; the program
  // has done that before these screens open, so it stays out of every case.
  {
    // Also builds the book here, so its cost falls before the first case.
    book();
    QListView warmUp;
    warmUp.setModel(new QStringListModel(userRowTexts(), &warmUp));
    warmUp.resize(1280, 800);
    warmUp.show();
    benchmark::DoNotOptimize(warmUp.grab());
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
