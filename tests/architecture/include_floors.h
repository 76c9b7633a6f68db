#pragma once
// The floors of the source tree and the reader that checks every quoted include against them.

#include <QString>
#include <QStringList>
#include <optional>

// A floor of the tree; a file may include its own floor or any lower one. Folders that share a
// floor share a height; the services floor is ordered inside, from the backend client up to the
// access-control services.
struct IncludeFloor {
  QString prefix;  // relative to the source root, "app/services/cloud/" or "app/startup"
  int height = 0;
  QString name;
};

// Every floor, longest prefix first so that a sub-folder wins over its parent.
const QList<IncludeFloor>& includeFloors();

// The floor of a file given relative to the source root; none for files outside the floors.
std::optional<IncludeFloor> floorOf(const QString& relativePath);

// True for files of the screens (widgets, pages, access-control presentation).
bool isScreenFile(const QString& relativePath);

// True for the headers a screen must not reach: the store and services, the cloud and backend
// clients, and the database layer.
bool isBehindTheScreens(const QString& relativePath);

struct IncludeSite {
  QString file;    // relative to the source root
  int line = 0;
  QString target;  // as written
  QString resolved;  // relative to the source root, "" when no file matches
};

// Every `#include "…"` of the .h and .cpp files under app/ and host/ of `sourceRoot`. An include
// resolves against the including file's folder first, then app/.
QList<IncludeSite> quotedIncludes(const QString& sourceRoot);

// One line per include that points to a higher floor, "file:line: includes target (floor a -> b)".
QStringList upwardIncludes(const QList<IncludeSite>& includes);

// One line per include of a screen file that reaches behind the screens and is not allowed by
// `allowed` (pairs of including file and resolved target).
QStringList screenIncludesBehindTheDoor(const QList<IncludeSite>& includes,
                                        const QList<QPair<QString, QString>>& allowed);

// One line per file under app/ or host/ that sits on no floor, and per include that names no file.
QStringList unplacedFiles(const QString& sourceRoot, const QList<IncludeSite>& includes);
