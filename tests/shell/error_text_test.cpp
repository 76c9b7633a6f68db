// What a screen shows for a failed operation: sentences of the program's own for the machinery's
// errors, the error's own sentence where it carries one; the full text goes to the log only.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <stdexcept>

#include "core/errors.h"
#include "db/database_error.h"
#include "models/auth_user.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_refusal.h"
#include "services/sync/device_slot_state.h"
#include "viewmodels/error_sentences.h"

namespace {

QStringList logged;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; }

}  // namespace

TEST(ErrorText, MachineryErrorsShowOurSentenceAndLogTheirText) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    QString shown;
    // What must reach the log, and never the screen; empty when the error's sentence is shown.
    QString detail;
  };
  const Case cases[] = {
      {"slot taken", [] { throw DeviceSlotRevokedException(DeviceSlotState::taken("Till 2")); },
       "This account is in use on \"Till 2\". Changes cannot be saved on this device until it is "
       "released there.",
       "DeviceSlotRevokedException(DeviceSlotTaken)"},
      {"slot displaced", [] { throw DeviceSlotRevokedException(DeviceSlotState::displaced()); },
       "Another device took over this account. Reclaim it on the home page to save changes here.",
       "DeviceSlotRevokedException(DeviceSlotDisplaced)"},
      {"database down at the cloud",
       [] {
         throw DatabaseError("08006", "connection to server at 127.0.0.1, port 5432 failed", {}, {},
                             503);
       },
       ErrorSentences::kCloudRefused, "08006"},
      {"no network", [] { throw BackendNetworkError("Connection refused"); },
       ErrorSentences::kNoConnection, "Connection refused"},
      {"session ended", [] { throw StaffSessionEnded("apply_mutation rejected: forbidden"); },
       ErrorSentences::kAccessEnded, "forbidden"},
      {"local file refused",
       [] { throw db::DatabaseError("UNIQUE constraint failed: Sale.saleId"); },
       ErrorSentences::kNotSaved, "UNIQUE constraint failed"},
      {"permission key", [] { throw StateError("Permission denied: customers.create"); },
       ErrorSentences::kNoPermission, "customers.create"},
      {"a class speaking", [] { throw StateError("LocalStorageService: no user bound"); },
       ErrorSentences::kGeneric, "LocalStorageService"},
      {"sign-in failure text",
       [] { throw AuthException("sign-in-error", "BackendNetworkError: timed out"); },
       ErrorSentences::kSignInFailed, "BackendNetworkError"},
      {"not ours", [] { throw std::runtime_error("basic_string::_M_create"); },
       ErrorSentences::kGeneric, "basic_string"},
      {"a state sentence",
       [] { throw StateError("Only the owner can review pending changes."); },
       "Only the owner can review pending changes.",
       {}},
      {"an input sentence",
       [] { throw ArgumentError("Quantity must be above zero."); },
       "Quantity must be above zero.",
       {}},
      {"wrong password",
       [] { throw AuthException("invalid-credentials", "Invalid email or password."); },
       "Invalid email or password.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    QString shown;
    try {
      c.raise();
    } catch (...) {
      shown = errorText(std::current_exception());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(shown, c.shown);
    if (c.detail.isEmpty()) continue;
    EXPECT_FALSE(shown.contains(c.detail));
    EXPECT_TRUE(logged.join('\n').contains(c.detail)) << logged.join('\n').toStdString();
  }
}
