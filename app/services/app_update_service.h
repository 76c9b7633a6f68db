#pragma once
// Picks up the note an outside updater leaves after installing a new version. Both files live
// in the application-support folder; the program only reads and deletes them.

#include <QString>

#include "models/update_check.h"

class AppUpdateService {
 public:
  static constexpr const char* kFlagFileName = "quorvane_update_flag.json";
  static constexpr const char* kErrorLogName = "update_error.log";

  static AppUpdateService& instance();

  // Never fails: every problem gives an empty result. A flag file that is not JSON stays on
  // disk; one whose "updated_to" is neither text nor null is deleted. The error log is read
  // only when the flag file was read; its text goes to the program's log and it is deleted.
  UpdateCheck checkUpdateFlag(const QString& folder) const;
  UpdateCheck checkUpdateFlag() const;

 private:
  AppUpdateService() = default;
};
