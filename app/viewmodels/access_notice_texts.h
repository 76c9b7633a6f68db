#pragma once
// What a staff device says when the owner ended its access, and how many of its changes did not
// reach the cloud.

#include <QString>
#include <QStringList>

#include "access_control/application/ended_access.h"

namespace AccessNoticeTexts {

// The sentence for why the access ended, with what to do next.
QString endedAccess(AccessEndReason reason);
// "3 changes made on this device were not sent."; empty for none.
QString unsentChanges(qsizetype count);
// The home page's line about changes an earlier user of this device left unsent; empty for none.
QString leftByEarlierUsers(qsizetype count);
// The log-out question of a cloud sign-in, naming the changes it has not sent (`unsentTitles`)
// and what becomes of them: a staff sign-in's are sent by no later one, an owner's at the next
// sign-in.
QString logOutQuestion(const QStringList& unsentTitles, bool staffSignIn);

}  // namespace AccessNoticeTexts
