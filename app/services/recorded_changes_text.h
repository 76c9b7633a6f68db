#pragma once
// The text form in which an outbox row keeps the changes its command recorded (db::recordChanges):
// deflated and marked, so that a value changed in a command is kept about once rather than once
// as it was and once as it became (an item's whole price history for one purchase row). Rows
// written before keep the plain form, which reads as it always did.

#include <QByteArray>
#include <QString>

namespace RecordedChangesText {

// The stored text of `changes`; empty for no changes.
QString toStored(const QByteArray& changes);
// The changes a stored text holds, in either form. A deflated text that cannot be inflated is
// handed on as it is, so that it is refused as any changes SQLite cannot read are.
QByteArray fromStored(const QString& stored);
// The stored text of the changes of `earlier` and then `later`. Raises db::DatabaseError when
// a table they both name had another number of columns when each was recorded.
QString joined(const QString& earlier, const QString& later);

}  // namespace RecordedChangesText
