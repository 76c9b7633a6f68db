#pragma once
// The "Changes not sent" dialog: the changes a user left on this device that never reached the
// cloud, one per entry, each named as the screens name its record with why it was not sent, and
// the chosen one's content below. Where the person may discard, a discard (after a confirmation
// that says what is lost) removes the chosen change from the device; nothing here sends one.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>

#include "state/unsent_changes.h"
#include "viewmodels/unsent_change_rows.h"

class QWidget;

namespace UnsentChangesDialog {

// Drops one change by its command id, and says what came of it.
using Discarder = std::function<UnsentChanges::DiscardOutcome(const QString& commandUuid)>;

// Shows the rows over `context` as the route "unsent_changes_dialog" until it is closed; with a
// discarder, each can be discarded through it. Completes with how many were discarded.
QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, Discarder discarder);
// The same, discarding (with `canDiscard`) what the bound session may drop.
QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, bool canDiscard = false);

}  // namespace UnsentChangesDialog
