#pragma once
// Trust in a backend whose HTTPS certificate comes from an authority of its own (a private or
// development one) rather than one the system knows.

#include <QString>

// Adds the certificates of the PEM file to the authorities every HTTPS and WSS connection of this
// process trusts; false when the file holds none (it is then trusted for nothing).
bool trustBackendAuthority(const QString& caFile);
