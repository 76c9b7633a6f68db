#pragma once
// A small record kind for the database tests and benchmarks: every value type, an embedded
// list and a stored-only derived value.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/schema.h"

enum class GadgetColour { red, green, blue };

struct GadgetPart {
  QString partId = defaultKey();
  QString name;
  double weight = 0;
  bool deleted = false;
  std::optional<QString> note;
  DateTime madeAt = DateTime::defaultNow();

  static const db::Schema<GadgetPart>& schema();
};

struct Gadget {
  qint64 id = db::kAutoIncrement;
  QString gadgetId = defaultKey();
  QString ownerUid;
  QString label = QStringLiteral("unnamed");
  std::optional<QString> note;
  qint64 serial = 0;        // required, no default: absent reads the placeholder
  qint64 reviewStatus = 0;  // default 0: a stored placeholder reads 0 too
  double price = 0;
  std::optional<double> discount;
  bool deleted = false;
  bool active = true;
  DateTime createdAt = DateTime::defaultNow();
  std::optional<DateTime> deletedAt;
  GadgetColour colour = GadgetColour::red;
  QList<GadgetPart> parts;
  QStringList tags;

  // Weight of the live parts times the price.
  double total() const;

  static const db::Schema<Gadget>& schema();
};
