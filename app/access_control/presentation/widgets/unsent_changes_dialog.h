#pragma once
// The "Changes not sent" dialog: the changes a user left on this device that never reached the
// cloud, one per entry, each named as the screens name its record with why it was not sent, and
// the chosen one's content below. Where the person may discard, a discard (after a confirmation
// that says what is lost) removes the chosen change from the device; nothing here sends one.

#include <qcoro/qcorotask.h>
#include <QList>

#include "viewmodels/unsent_change_rows.h"

class QWidget;

namespace UnsentChangesDialog {

// Shows the rows over `context` as the route "unsent_changes_dialog" until it is closed; with
// `canDiscard`, each can be discarded. Completes with how many were discarded.
QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, bool canDiscard = false);

}  // namespace UnsentChangesDialog
