#pragma once
// Registers the platform services in their fixed order, before start-up runs.

class WindowLifecycle;

// Registers the secure store first, then the services in order; returns the lifecycle service
// so that the window can feed it.
WindowLifecycle& registerPlatformServices();
