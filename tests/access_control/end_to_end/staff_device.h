#pragma once
// The staff device of the end-to-end test: a second process with its own data folder that runs
// the whole program and does what the owner's test asks of it, one step at a time. Steps come
// as one JSON line each on standard input; each is answered with one line "@reply " + JSON on
// standard output ({"ok": false, "error": …} when the step could not be done).

namespace StaffDevice {

// The option that starts a test program in this role instead of running its tests.
inline constexpr const char* kOption = "--staff-device";
// The environment variable naming the data folder a staff device starts on, when it is not a
// fresh one.
inline constexpr const char* kDataFolderVariable = "QUORVANE_TEST_STAFF_FOLDER";

// Serves steps until "quit" or the end of the input; the exit code.
int run();

}  // namespace StaffDevice
