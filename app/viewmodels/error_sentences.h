#pragma once
// The program's own sentences for failures whose text is not for people, and errorText for an
// error in flight. errorText (error_text.h) shows them and writes the error's full text form to
// the log; class names, reasons and codes never reach the screen.

#include <QString>
#include <exception>

#include "viewmodels/error_text.h"

// The same as errorText of the error; anything that is not a std::exception gets the generic
// sentence.
QString errorText(std::exception_ptr error);

namespace ErrorSentences {
inline const QString kGeneric = QStringLiteral("Something went wrong. Please try again.");
inline const QString kNoConnection =
    QStringLiteral("Could not reach the cloud. Check the internet connection and try again.");
inline const QString kCloudRefused =
    QStringLiteral("The cloud could not complete this right now. Please try again later.");
inline const QString kNotSaved =
    QStringLiteral("This device could not save the change. Please try again.");
inline const QString kNoPermission =
    QStringLiteral("You do not have permission to do this. Ask the owner for access.");
inline const QString kAccessEnded =
    QStringLiteral("Your access was ended by the owner. Ask for a new code to sign in again.");
inline const QString kSignInFailed =
    QStringLiteral("Sign in failed. Check the internet connection and try again.");
}  // namespace ErrorSentences
