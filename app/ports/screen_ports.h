#pragma once
// What the screens reach of the services besides AppState and the access-control services,
// handed in at start-up (ScreenPorts::install). The program installs the real services; tests
// may install doubles.

class ScreenAppLock;
class ScreenFontDownload;
class ScreenStampPictures;
class ScreenUpdateCheck;

struct ScreenPortSet {
  ScreenFontDownload* fontDownload = nullptr;
  ScreenAppLock* appLock = nullptr;
  ScreenUpdateCheck* updateCheck = nullptr;
  ScreenStampPictures* stampPictures = nullptr;
};

namespace ScreenPorts {

void install(ScreenPortSet ports);

// Each stops the program with a message naming the port when none is installed: a screen
// built before start-up installed its ports is a wiring fault.
ScreenFontDownload& fontDownload();
ScreenAppLock& appLock();
ScreenUpdateCheck& updateCheck();
ScreenStampPictures& stampPictures();

}  // namespace ScreenPorts
