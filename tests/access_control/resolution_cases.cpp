/*
 * Loads the shared resolution cases from the JSON file named at build time and turns each array
 * element into a case, throwing when the file cannot be opened or yields no cases.
 */
#include "access_control/resolution_cases.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace {
// A missing or non-array value gives an empty list, so a case may leave out the lists it does not
// need.
QStringList texts(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& v : value.toArray()) list << v.toString();
  return list;
}
}  // namespace

QList<ResolutionCase> loadResolutionCases() {
  QFile file(QStringLiteral(QUORVANE_RESOLUTION_CASES));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("resolution cases not found");
  QList<ResolutionCase> cases;
  for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
    const QJsonObject o = v.toObject();
    ResolutionCase c;
    c.name = o.value("name").toString();
    c.role = o.value("role").toString();
    // A case that leaves out the flags describes an active user on a role that is not deleted.
    c.userActive = o.value("userActive").toBool(true);
    c.roleDeleted = o.value("roleDeleted").toBool(false);
    c.rolePermissions = texts(o.value("rolePermissions"));
    for (const QJsonValue& ov : o.value("overrides").toArray()) {
      c.overrides.append(
          {ov.toObject().value("name").toString(), ov.toObject().value("allowed").toBool()});
    }
    c.permissions = texts(o.value("permissions"));
    c.moduleAccesses = texts(o.value("moduleAccesses"));
    cases.append(c);
  }
  // Broken JSON parses to an empty array, so it ends up here too. Without this check a test
  // looping over the cases would pass without running one.
  if (cases.isEmpty()) throw std::runtime_error("resolution cases empty");
  return cases;
}
