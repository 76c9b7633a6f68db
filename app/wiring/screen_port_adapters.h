#pragma once
// The real services behind the screens' ports: the Nastaliq font download, the app lock
// controller, the updater's note and the stamp picture loader.

struct ScreenPortSet;

namespace ScreenPortAdapters {

// One set for the life of the program; every port forwards to the service's current instance.
ScreenPortSet program();

}  // namespace ScreenPortAdapters
