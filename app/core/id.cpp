/*
 * Draws random record keys unless defaults are suppressed on the current thread; each scope
 * restores the flag it found, so nested scopes must end in reverse order.
 */
#include "core/id.h"

#include <QUuid>

namespace {
thread_local bool defaultsSuppressed = false;
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString defaultKey() { return defaultsSuppressed ? QString() : newId(); }

bool recordDefaultsSuppressed() { return defaultsSuppressed; }

RecordDefaultsScope::RecordDefaultsScope(bool suppressed) : previous_(defaultsSuppressed) {
  defaultsSuppressed = suppressed;
}

RecordDefaultsScope::~RecordDefaultsScope() { defaultsSuppressed = previous_; }
