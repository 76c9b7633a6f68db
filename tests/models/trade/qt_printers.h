#pragma once
// Readable failure messages for Qt values in these tests.

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

#include "core/date_time.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const DateTime& d, std::ostream* os) { *os << d.toIso8601().toStdString(); }
