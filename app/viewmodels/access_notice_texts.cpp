#include "viewmodels/access_notice_texts.h"

namespace AccessNoticeTexts {

QString endedAccess(AccessEndReason reason) {
  switch (reason) {
    case AccessEndReason::roleChanged:
      return QStringLiteral(
          "Your access was changed by the owner. Ask for a new code to sign in again.");
    case AccessEndReason::deactivated:
      return QStringLiteral(
          "Your account was deactivated by the owner. Ask for a new code to sign in again.");
    case AccessEndReason::deleted:
      return QStringLiteral(
          "Your account was removed by the owner. Ask for a new code to sign in again.");
    case AccessEndReason::revoked:
      break;
  }
  return QStringLiteral("Your access was ended by the owner. Ask for a new code to sign in again.");
}

QString unsentChanges(qsizetype count) {
  if (count <= 0) return {};
  if (count == 1) return QStringLiteral("1 change made on this device was not sent.");
  return QStringLiteral("%1 changes made on this device were not sent.").arg(count);
}

QString leftByEarlierUsers(qsizetype count) {
  if (count <= 0) return {};
  if (count == 1) {
    return QStringLiteral(
        "1 change made on this device by an earlier sign-in was not sent. It is kept here.");
  }
  return QStringLiteral(
             "%1 changes made on this device by an earlier sign-in were not sent. They are "
             "kept here.")
      .arg(count);
}

}  // namespace AccessNoticeTexts
