/*
 * Words the notices about ended access and about changes that did not reach the cloud. Each
 * function builds its text from its arguments alone, so they share no state and need no order of
 * calls. The two that take a count return an empty string for 0 or less, while logOutQuestion asks
 * its question in either case and names the unsent changes only when there are some.
 */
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
    // Falls to the general sentence after the switch, which also answers for a value that matches
    // no case.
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

QString logOutQuestion(const QStringList& unsentTitles, bool staffSignIn) {
  if (unsentTitles.isEmpty()) {
    return QStringLiteral(
        "Log out of your cloud account on this device? Your synced data stays safe in the cloud.");
  }
  // Each arg() call fills the lowest-numbered marker left, so the count must go in before the
  // titles. Titles A and B give "2 changes made here have not reached the shop yet: A; B." As the
  // titles go in last, a "%1" inside one of them is left as it is.
  const QString what =
      unsentTitles.size() == 1
          ? QStringLiteral("1 change made here has not reached the shop yet: %1.")
                .arg(unsentTitles.first())
          : QStringLiteral("%1 changes made here have not reached the shop yet: %2.")
                .arg(unsentTitles.size())
                .arg(unsentTitles.join(QStringLiteral("; ")));
  // One change reads "it", several "they".
  const bool one = unsentTitles.size() == 1;
  // Each of the four cases has its whole sentence, because pronoun and verb change together: "it
  // stays" and "is sent" against "they stay" and "are sent".
  const QString fate =
      staffSignIn
          ? (one ? QStringLiteral(
                       "If you log out now, it stays on this device only: no later sign-in sends "
                       "it. The next sign-in here lists it under \"Changes not sent\", where it "
                       "can be discarded.")
                 : QStringLiteral(
                       "If you log out now, they stay on this device only: no later sign-in sends "
                       "them. The next sign-in here lists them under \"Changes not sent\", where "
                       "they can be discarded."))
          : (one ? QStringLiteral(
                       "If you log out now, it stays on this device and is sent when you sign in "
                       "here again.")
                 : QStringLiteral(
                       "If you log out now, they stay on this device and are sent when you sign "
                       "in here again."));
  // Both parts bring their own full stop, so a space is enough between them.
  return QStringLiteral("Log out of your cloud account on this device? ") + what +
         QLatin1Char(' ') + fate;
}

}  // namespace AccessNoticeTexts
