#pragma once
// The text a screen shows for a failed operation: an invalid-argument error by its message,
// any other error of ours by its full text ("Bad state: …"), anything else by what it says.

#include <QString>
#include <exception>

QString errorText(const std::exception& error);
