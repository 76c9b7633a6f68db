#pragma once
// The "Changes not sent" dialog: the changes a user left on this device that never reached the
// cloud, one per line, with the chosen one's content below. They are kept; nothing here sends
// or removes them.

#include <qcoro/qcorotask.h>
#include <QList>

#include "viewmodels/unsent_change_rows.h"

class QWidget;

namespace UnsentChangesDialog {

// Shows the rows over `context` as the route "unsent_changes_dialog" until it is closed.
QCoro::Task<> show(QWidget* context, QList<UnsentChangeRow> rows);

}  // namespace UnsentChangesDialog
