#pragma once
// The program's end. Everything start-up brought up that holds sockets, timers, threads or Qt
// objects is taken down here, while the application object still exists, in the one order that
// keeps every user of a service ahead of the service. The exit handlers after main then find
// nothing of Qt to destroy, and no message reaches a log that is already gone.

namespace ProgramShutdown {

// Call once, after the event loop has ended and the window's screens are gone; nothing of the
// program's services may be used afterwards.
void run();

}  // namespace ProgramShutdown
