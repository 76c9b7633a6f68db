/*
 * Keeps one process-wide set of port pointers, which install fills and the accessors check at each
 * call.
 */
#include "ports/screen_ports.h"

#include <QtGlobal>

namespace {

ScreenPortSet& installed() {
  static ScreenPortSet ports;
  return ports;
}

template <typename Port>
Port& require(Port* port, const char* name) {
  if (!port) qFatal("The screens' %s port is not installed; start-up installs it.", name);
  return *port;
}

}  // namespace

namespace ScreenPorts {

// Replaces the whole set, so a port left null here is no longer installed. The set owns nothing:
// the services must outlive their use.
void install(ScreenPortSet ports) { installed() = ports; }

ScreenFontDownload& fontDownload() { return require(installed().fontDownload, "font download"); }
ScreenAppLock& appLock() { return require(installed().appLock, "app lock"); }
ScreenUpdateCheck& updateCheck() { return require(installed().updateCheck, "update check"); }
ScreenStampPictures& stampPictures() {
  return require(installed().stampPictures, "stamp pictures");
}

}  // namespace ScreenPorts
