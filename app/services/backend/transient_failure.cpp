#include "services/backend/transient_failure.h"

#include <QStringList>

#include "services/backend/backend_errors.h"

namespace {

// The gateway's own code when it has no connection slot left for a request.
const QString kGatewayBusyCode = QStringLiteral("QV130");
// A statement the database cut off at its time-out, as a gateway that passed it on answers it.
const QString kStatementCutOffCode = QStringLiteral("57014");

}  // namespace

bool TransientFailure::isTransient(const DatabaseError& error) {
  const QString& code = error.code();
  const int status = error.httpStatus();
  if (status >= 500 || status == 408 || status == 429) return true;
  return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("53")) ||
         code.startsWith(QLatin1String("40")) || code == QLatin1String("55P03") ||
         code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
         code == QLatin1String("57P03") || code == kGatewayBusyCode ||
         code == kStatementCutOffCode;
}

bool TransientFailure::isTransientText(const QString& storedReason) {
  // What the database, libpq, the gateway and the client put in such a failure's message.
  static const QStringList fragments = {
      QStringLiteral("invalid response"),
      QStringLiteral("terminating connection"),
      QStringLiteral("the database system is"),
      QStringLiteral("too many connections"),
      QStringLiteral("too many clients"),
      QStringLiteral("server closed the connection"),
      QStringLiteral("connection to server"),
      QStringLiteral("could not connect"),
      QStringLiteral("no connection to the server"),
      QStringLiteral("connection refused"),
      QStringLiteral("out of memory"),
      QStringLiteral("database cannot be reached"),
      QStringLiteral("deadlock detected"),
      QStringLiteral("could not serialize access"),
      QStringLiteral("busy with other changes"),
      QStringLiteral("statement timeout"),
      QStringLiteral("took too long to answer"),
  };
  for (const QString& fragment : fragments) {
    if (storedReason.contains(fragment, Qt::CaseInsensitive)) return true;
  }
  return false;
}
