#pragma once
// A staff device's login with a code or login token, from the typed text to a bound session of
// the owner's business whose data has been pulled in full. The staff login screen runs it; the
// screen only shows what it answers.

#include <qcoro/qcorotask.h>
#include <QString>

struct StaffCodeLoginOutcome {
  enum class Kind {
    // Blank input: nothing to do and nothing to show.
    ignored,
    // Neither a login token nor a code; checked before anything else runs.
    badFormat,
    // The claim was refused or could not be made; no session was opened.
    refused,
    // The claim was accepted but the full sync failed; the session was closed again.
    syncRejected,
    // Anything else failed after the claim; the session was closed again.
    failed,
    signedIn,
  };
  Kind kind = Kind::ignored;
  // What the screen shows for every kind but ignored and signedIn. Never holds a credential.
  QString message;
};

class StaffCodeLogin {
 public:
  static inline const QString kBadFormat =
      QStringLiteral("Enter a QU code or an 8-character one-time code.");
  static inline const QString kNoMessage =
      QStringLiteral("Invalid or expired access code. Please try again.");
  static inline const QString kNoSessionToken =
      QStringLiteral("Could not create a secure login session. Ask your admin for a new code.");
  static inline const QString kSyncRejected = QStringLiteral(
      "Login was accepted, but server sync rejected the session. Ask your admin for fresh access "
      "and try again.");
  static inline const QString kFailedPrefix = QStringLiteral("Login failed: ");
  static inline const QString kSessionNotOpened =
      QStringLiteral("the business could not be opened on this device. Please try again.");

  // The check of the typed text that comes before the login starts.
  static StaffCodeLoginOutcome checkInput(const QString& input);

  // Claims the credential and opens the session. Never raises.
  static QCoro::Task<StaffCodeLoginOutcome> run(QString input);
};
