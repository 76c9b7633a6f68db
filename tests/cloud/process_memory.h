// What a process of the backend holds in memory, read from /proc, for tests of memory bounds.
#pragma once

#include <QFile>

namespace cloudtest {

// Resident bytes of the process; -1 when it cannot be read.
inline qint64 residentBytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return -1;
}

}  // namespace cloudtest
