/*
 * Keeps the process-wide registry behind a pointer, so that it can be swapped for an empty one.
 */
#include "platform/platform_services.h"

namespace {
std::unique_ptr<PlatformServices>& registry() {
  static std::unique_ptr<PlatformServices> services = std::make_unique<PlatformServices>();
  return services;
}
}  // namespace

PlatformServices& PlatformServices::instance() { return *registry(); }

void PlatformServices::resetForTests() { release(); }

// References to the old registry and the services it owned dangle after this.
void PlatformServices::release() { registry() = std::make_unique<PlatformServices>(); }
