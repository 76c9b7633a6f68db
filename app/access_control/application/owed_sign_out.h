#pragma once
// The cloud calls a staff sign-out still owes when the device could not reach the cloud at the
// time: the end of its session and the release of its device slot. They are kept in the secure
// store (they carry the session token) and sent again at start-up, at the next sign-in on this
// data folder and every half minute meanwhile, until the cloud answers each.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>

namespace OwedSignOut {

// Keeps the call of `procedure` with `args` for later; starts the retries.
QCoro::Task<> keep(QString procedure, QJsonObject args);

// Sends every kept call once; those the cloud answered (taken, or refused as having nothing
// left to end) are dropped. The number still owed.
QCoro::Task<int> sendOwed();

// Starts sendOwed in the background.
void sendOwedSoon();

}  // namespace OwedSignOut
