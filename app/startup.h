#pragma once
// Start-up: brings up the platform services, the backend client, the local store, the sign-in
// session and the business state in their fixed order, then shows the root in the main window.
// This is the one place that decides that order and wires the real services together.

#include <QString>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QMainWindow;
class MyApp;
struct RootHooks;

struct StartupOptions {
  // The splash's pause before the home page; zero for --quit-when-home-shown and tests.
  std::chrono::milliseconds splashPause = std::chrono::seconds(2);
  // The longest start-up waits on the network or the keychain before it goes on.
  std::chrono::milliseconds networkCap = std::chrono::seconds(3);
};

namespace Startup {

// Raises a StateError naming the first platform service start-up needs that is not registered.
void requirePlatformServices();
// Steps 2 to 13. An error of any step but the code-login restore ends the sequence there.
QCoro::Task<> runSteps(StartupOptions options);
// The root's hooks, wired to the real services.
RootHooks rootHooks();
// Runs the steps and puts the root (or the start-up error page, with Retry and Quit) into the
// window. `onFailure` is told the redacted cause; `onRoot` receives the root once it is shown.
QCoro::Task<> start(QMainWindow* window, StartupOptions options, std::function<void(MyApp*)> onRoot,
                    std::function<void(QString)> onFailure);

}  // namespace Startup
