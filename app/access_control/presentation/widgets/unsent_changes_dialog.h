#pragma once
// The "Changes not sent" dialog: the changes a user left on this device that never reached the
// cloud, one per entry, each named as the screens name its record with why it was not sent, and
// the chosen one's content below. Where the person may discard, a discard (after a confirmation
// that says what is lost) removes the chosen change from the device; nothing here sends one.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>

#include "state/unsent_change_pages.h"
#include "state/unsent_changes.h"
#include "viewmodels/unsent_change_rows.h"

class QWidget;

namespace UnsentChangesDialog {

// Drops one change by its command id, and says what came of it.
using Discarder = std::function<UnsentChanges::DiscardOutcome(const QString& commandUuid)>;
// The list's next `count` entries after those it gave before; fewer at the end, none after it.
using RowPages = std::function<QList<UnsentChangeRow>(qsizetype count)>;

// The entries of `pages`' rows, each page named from what the device holds of its records.
RowPages entriesOf(UnsentChangePages pages);

// How many entries the list reads at a time: more than it shows at once.
inline constexpr qsizetype kEntriesPerPage = 50;

// Shows the rows over `context` as the route "unsent_changes_dialog" until it is closed, reading
// them a page at a time as the list nears its end; with a discarder, each can be discarded
// through it. Completes with how many were discarded.
QCoro::Task<int> show(QWidget* context, RowPages rows, Discarder discarder);
// The same, discarding (with `canDiscard`) what the bound session may drop.
QCoro::Task<int> show(QWidget* context, RowPages rows, bool canDiscard = false);
// The same for rows already read.
QCoro::Task<int> show(QWidget* context, QList<UnsentChangeRow> rows, bool canDiscard = false);

}  // namespace UnsentChangesDialog
