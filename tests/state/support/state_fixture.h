#pragma once
// A fresh store on a temporary file, a fresh AppState wired to doubles, and helpers to bind an
// owner or a staff (code-login) session.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/errors.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/support/fake_state_ports.h"
#include "support/fake_session_view.h"

namespace detail {
template <class T>
struct TaskOutcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

template <class T>
QCoro::Task<> captureTask(QCoro::Task<T> task, TaskOutcome<T>* out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      out->value = co_await std::move(task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
}  // namespace detail

// Runs a task to its end on the event loop and gives its result or raises its error.
template <class T>
T runTask(QCoro::Task<T> task) {
  using Held = std::conditional_t<std::is_void_v<T>, bool, T>;
  detail::TaskOutcome<Held> out;
  if constexpr (std::is_void_v<T>) {
    auto runner = [](QCoro::Task<> inner, detail::TaskOutcome<bool>* o) -> QCoro::Task<> {
      try {
        co_await std::move(inner);
      } catch (...) {
        o->error = std::current_exception();
      }
      o->done = true;
    }(std::move(task), &out);
    while (!out.done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (out.error) std::rethrow_exception(out.error);
    return;
  } else {
    auto runner = detail::captureTask<T>(std::move(task), &out);
    while (!out.done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (out.error) std::rethrow_exception(out.error);
    return *out.value;
  }
}

inline void processEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class StateTest : public ::testing::Test {
 protected:
  static inline const QString kOwner = QStringLiteral("owner-1");
  static inline const QString kStaff = QStringLiteral("staff-7");

  void SetUp() override {
    resetAll();
    state().configure({.session = &session,
                       .permissions = &permissions,
                       .engine = &engine,
                       .sync = &sync,
                       .cloud = &cloud,
                       .clock = &clock});
    store().init();
  }
  void TearDown() override {
    processEvents();
    resetAll();
  }

  static void resetAll() {
    AppState::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }

  AppState& state() { return AppState::instance(); }
  LocalStorageService& store() { return LocalStorageService::instance(); }
  LocalDatabase& db() { return LocalDatabaseService::instance().open(); }

  // The owner signed in on their own device, with every key it may need granted.
  void bindOwner() {
    session.qrUser = false;
    session.userId = kOwner;
    state().bindUser(kOwner, false);
    processEvents();
    sync.started.clear();
  }
  // A code-login session of staff member `kStaff` working on the owner's data.
  void bindStaff() {
    session.qrUser = true;
    session.qrOwner = kOwner;
    session.tokenUserId = kStaff;
    session.userId = kStaff;
    state().bindUser(kStaff, false);
    processEvents();
    sync.started.clear();
  }
  void grant(std::initializer_list<const char*> keys) {
    for (const char* key : keys) permissions.granted.insert(QString::fromLatin1(key));
  }

  FakeSessionView session;
  FakePermissions permissions;
  FakeEngine engine;
  FakeSync sync;
  FakeCloud cloud;
  FixedClock clock;
};

// Expects `call` to raise E whose message is `message`.
template <class E, class Call>
void expectError(Call&& call, const QString& message) {
  try {
    call();
    ADD_FAILURE() << "expected an error: " << message.toStdString();
  } catch (const E& e) {
    EXPECT_EQ(e.message(), message);
  }
}
