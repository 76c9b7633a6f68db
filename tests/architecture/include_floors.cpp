/*
 * Reads the quoted includes of a source tree and judges them against a table of folder prefixes
 * with heights. quotedIncludes walks the disk and resolves each include to a path relative to the
 * root; upwardIncludes and screenIncludesBehindTheDoor then work on that list alone. unplacedFiles
 * takes the list too but walks the tree again, since a file without quoted includes never shows up
 * in it. The checks return lines of text, and an empty list means that nothing was found.
 */
#include "architecture/include_floors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <tuple>

namespace {

// floorOf takes the first prefix that matches, so "app/services/cloud/" (19 characters) has to
// stand before "app/services/" (13). Prefixes of equal length cannot both match one path, so their
// order among themselves does not matter.
QList<IncludeFloor> sortedLongestFirst(QList<IncludeFloor> floors) {
  std::stable_sort(floors.begin(), floors.end(), [](const auto& a, const auto& b) {
    return a.prefix.size() > b.prefix.size();
  });
  return floors;
}

// Tests the include as written, so the moc_ and ui_ forms count only when no folder stands before
// them. Only unplacedFiles asks, and only about includes that resolved to nothing.
bool isGeneratedByTheBuild(const QString& target) {
  return target.endsWith(QStringLiteral(".moc")) || target.startsWith(QStringLiteral("moc_")) ||
         target.startsWith(QStringLiteral("ui_"));
}

QString resolveInclude(const QDir& root, const QString& includingFile, const QString& target) {
  const QString beside = QDir::cleanPath(QFileInfo(includingFile).path() + QLatin1Char('/') + target);
  for (const QString& candidate : {beside, QDir::cleanPath(QStringLiteral("app/") + target)}) {
    if (QFileInfo::exists(root.filePath(candidate))) return candidate;
  }
  return {};
}

QString describe(const IncludeSite& site) {
  return QStringLiteral("%1:%2: includes \"%3\"").arg(site.file).arg(site.line).arg(site.target);
}

}  // namespace

// Folders of equal height, such as db and platform at 10, may include each other, because only a
// greater height is reported. "app/startup." ends in a dot to match the files startup.h and
// startup.cpp rather than a folder. app/access_control/ has no entry of its own, so a file there
// outside application/ and presentation/ sits on no floor.
const QList<IncludeFloor>& includeFloors() {
  // Bottom to top. Heights 40-44 are the services floor, ordered inside.
  static const QList<IncludeFloor> floors = sortedLongestFirst({
      {QStringLiteral("app/core/"), 0, QStringLiteral("core")},
      {QStringLiteral("app/db/"), 10, QStringLiteral("db")},
      {QStringLiteral("app/platform/"), 10, QStringLiteral("platform")},
      {QStringLiteral("app/models/"), 20, QStringLiteral("models")},
      {QStringLiteral("app/utils/"), 30, QStringLiteral("utils")},
      {QStringLiteral("app/services/backend/"), 40, QStringLiteral("services/backend")},
      {QStringLiteral("app/services/"), 41, QStringLiteral("services")},
      {QStringLiteral("app/services/cloud/"), 42, QStringLiteral("services/cloud")},
      {QStringLiteral("app/services/sync/"), 43, QStringLiteral("services/sync")},
      {QStringLiteral("app/access_control/application/"), 44,
       QStringLiteral("access_control/application")},
      {QStringLiteral("app/state/"), 50, QStringLiteral("state")},
      {QStringLiteral("app/ports/"), 50, QStringLiteral("ports")},
      {QStringLiteral("app/viewmodels/"), 60, QStringLiteral("viewmodels")},
      {QStringLiteral("app/widgets/"), 70, QStringLiteral("widgets")},
      {QStringLiteral("app/pages/"), 80, QStringLiteral("pages")},
      {QStringLiteral("app/access_control/presentation/"), 80,
       QStringLiteral("access_control/presentation")},
      {QStringLiteral("app/wiring/"), 90, QStringLiteral("wiring")},
      {QStringLiteral("app/startup."), 90, QStringLiteral("startup")},
      {QStringLiteral("host/"), 100, QStringLiteral("host")},
  });
  return floors;
}

std::optional<IncludeFloor> floorOf(const QString& relativePath) {
  for (const IncludeFloor& floor : includeFloors()) {
    // The empty path of an unresolved include starts with none of the prefixes and so gets no
    // floor.
    if (relativePath.startsWith(floor.prefix)) return floor;
  }
  return std::nullopt;
}

bool isScreenFile(const QString& relativePath) {
  return relativePath.startsWith(QStringLiteral("app/widgets/")) ||
         relativePath.startsWith(QStringLiteral("app/pages/")) ||
         relativePath.startsWith(QStringLiteral("app/access_control/presentation/"));
}

// The "app/services/" prefix takes in backend, cloud and sync as well.
// app/access_control/application/ is left out, so screens may include it.
bool isBehindTheScreens(const QString& relativePath) {
  return relativePath.startsWith(QStringLiteral("app/services/")) ||
         relativePath.startsWith(QStringLiteral("app/db/"));
}

QList<IncludeSite> quotedIncludes(const QString& sourceRoot) {
  // Only blanks may stand before the #, so an include commented out with // is not read, nor is
  // one in angle brackets.
  static const QRegularExpression includeLine(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
  const QDir root(sourceRoot);
  QList<IncludeSite> sites;
  for (const QString& top : {QStringLiteral("app"), QStringLiteral("host")}) {
    QDirIterator it(root.filePath(top), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = root.relativeFilePath(it.next());
      QFile source(root.filePath(file));
      if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
      QTextStream in(&source);
      int lineNumber = 0;
      while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        const QRegularExpressionMatch match = includeLine.match(line);
        if (!match.hasMatch()) continue;
        const QString target = match.captured(1);
        // An include that resolves to nothing is kept with an empty path, so that unplacedFiles
        // can report it.
        sites.append({file, lineNumber, target, resolveInclude(root, file, target)});
      }
    }
  }
  // The directory walk promises no order. Sorting by file and then line keeps the reports the same
  // from run to run, and the tests compare them by position.
  std::sort(sites.begin(), sites.end(), [](const IncludeSite& a, const IncludeSite& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return sites;
}

QStringList upwardIncludes(const QList<IncludeSite>& includes) {
  QStringList found;
  for (const IncludeSite& site : includes) {
    const auto from = floorOf(site.file);
    const auto to = floorOf(site.resolved);
    // An include with either end on no floor cannot be compared and is skipped here. Equal heights
    // pass: pages (80) may include pages or widgets (70), while models (20) including widgets is
    // reported.
    if (!from || !to || to->height <= from->height) continue;
    found.append(
        QStringLiteral("%1 (floor %2 -> higher floor %3)").arg(describe(site), from->name, to->name));
  }
  return found;
}

QStringList screenIncludesBehindTheDoor(const QList<IncludeSite>& includes,
                                        const QList<QPair<QString, QString>>& allowed) {
  QStringList found;
  for (const IncludeSite& site : includes) {
    // upwardIncludes cannot catch these: screens stand at 70 and 80, services and db at 43 or
    // lower, so such an include points down and is allowed there.
    if (!isScreenFile(site.file) || !isBehindTheScreens(site.resolved)) continue;
    // The pair must match exactly, so an entry excuses one file's include of one header and no
    // other screen that includes the same header.
    if (allowed.contains(qMakePair(site.file, site.resolved))) continue;
    found.append(QStringLiteral("%1 (a screen reaches %2 instead of AppState or a port)")
                     .arg(describe(site), site.resolved));
  }
  return found;
}

QStringList unplacedFiles(const QString& sourceRoot, const QList<IncludeSite>& includes) {
  QStringList found;
  const QDir root(sourceRoot);
  for (const QString& top : {QStringLiteral("app"), QStringLiteral("host")}) {
    QDirIterator it(root.filePath(top), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = root.relativeFilePath(it.next());
      if (!floorOf(file)) found.append(QStringLiteral("%1 sits on no floor").arg(file));
    }
  }
  for (const IncludeSite& site : includes) {
    if (site.resolved.isEmpty() && !isGeneratedByTheBuild(site.target)) {
      found.append(QStringLiteral("%1, which names no file of the tree").arg(describe(site)));
    }
  }
  // Findings of the two loops are mixed into one order by text, so a file's missing floor and its
  // broken includes stand close together.
  found.sort();
  return found;
}
