#pragma once
// Which failures of the cloud mean "it did not answer" rather than "it said no". A request that
// failed this way may not have been applied, or may have been; either way it is sent again, and
// the server applies each command once per id.

#include <QString>

class DatabaseError;

namespace TransientFailure {

// A server fault (any 5xx), a busy gateway, or a database that was restarting, out of
// connections or out of resources, or a transaction that met another on the same rows: the
// database states of class 08 (connection), 53 (resources), 40 (deadlock, serialization),
// 55P03 (lock not available), 57P01-57P03 (shutting down or starting up), and 408 or 429.
bool isTransient(const DatabaseError& error);

// The same judgement for the text a refused command was stored with, for rows that an older
// version marked refused on such a failure.
bool isTransientText(const QString& storedReason);

}  // namespace TransientFailure
