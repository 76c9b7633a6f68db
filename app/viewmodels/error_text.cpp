/*
 * Turns an error into the sentence a person sees and logs its full text when the two differ.
 * sentenceFor picks the sentence by the error's type, with slotSentence and stateSentence for two
 * types whose contents decide the wording. The overload for an exception_ptr rethrows the error to
 * learn its type, then hands a std::exception to the other overload.
 */
#include "viewmodels/error_text.h"

#include <QDebug>
#include <QRegularExpression>

#include "core/errors.h"
#include "core/rtl_text.h"
#include "db/database_error.h"
#include "models/auth_user.h"
#include "models/cloud_row_reader.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/business_mutation_replay_exception.h"
#include "services/cloud/cloud_refusal.h"
#include "services/sync/device_slot_state.h"
#include "viewmodels/error_sentences.h"

namespace {

QString fullText(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->toString();
  return QString::fromUtf8(error.what());
}

QString slotSentence(const DeviceSlotState& state) {
  // Every kind other than DeviceSlotTaken gets the sentence about a takeover below.
  if (state.kind == DeviceSlotState::Kind::DeviceSlotTaken) {
    return QStringLiteral(
               "This account is in use on \"%1\". Changes cannot be saved on this "
               "device until it is released there.")
        .arg(isolatedName(state.currentDeviceName));
  }
  return QStringLiteral(
      "Another device took over this account. Reclaim it on the home page to save changes "
      "here.");
}

// "LocalStorageService: no user bound" and the like: a message that starts with a class's name
// speaks to developers.
bool namesAClass(const QString& message) {
  // Needs an unbroken run of letters up to a colon, with a small letter directly before a capital:
  // "LocalStorageService:" matches, "Error:" and "Permission denied:" do not. Being static, the
  // pattern is built once.
  static const QRegularExpression className(QStringLiteral(R"(^[A-Za-z]*[a-z][A-Z][A-Za-z]*:)"));
  return className.match(message).hasMatch();
}

QString stateSentence(const QString& message) {
  // The prefix is compared with its capitals as written, and whatever follows it is dropped from
  // the sentence.
  if (message.startsWith(QLatin1String("Permission denied"))) return ErrorSentences::kNoPermission;
  if (message.trimmed().isEmpty() || namesAClass(message)) return ErrorSentences::kGeneric;
  return message;
}

QString sentenceFor(const std::exception& error) {
  // The first cast that succeeds decides, and a cast to a base class also accepts its derived
  // classes. A type with its own sentence must therefore stay above any base class of it that is
  // tested here.
  if (const auto* slot = dynamic_cast<const DeviceSlotRevokedException*>(&error)) {
    return slotSentence(slot->state());
  }
  if (dynamic_cast<const StaffSessionEnded*>(&error)) return ErrorSentences::kAccessEnded;
  if (dynamic_cast<const BackendNetworkError*>(&error)) return ErrorSentences::kNoConnection;
  if (const auto* refused = dynamic_cast<const BackendAddressRefused*>(&error)) {
    return refused->message();
  }
  if (dynamic_cast<const BackendError*>(&error)) return ErrorSentences::kCloudRefused;
  if (dynamic_cast<const db::DatabaseError*>(&error)) return ErrorSentences::kNotSaved;
  if (dynamic_cast<const BusinessMutationReplayException*>(&error) ||
      dynamic_cast<const CloudRowError*>(&error)) {
    return ErrorSentences::kCloudRefused;
  }
  if (const auto* auth = dynamic_cast<const AuthException*>(&error)) {
    if (auth->code() == QLatin1String("sign-in-error")) {
      // For this code the message is shown only when serverReason() holds and the message is not
      // blank. Other codes show their message unchanged.
      const bool told = auth->serverReason() && !auth->message().trimmed().isEmpty();
      return told ? auth->message() : ErrorSentences::kSignInFailed;
    }
    return auth->message();
  }
  if (const auto* state = dynamic_cast<const StateError*>(&error)) {
    return stateSentence(state->message());
  }
  if (const auto* app = dynamic_cast<const AppError*>(&error)) {
    // Unlike stateSentence, this has no case for a refused permission; a blank message or one that
    // starts with a class name gets the generic sentence.
    return app->message().trimmed().isEmpty() || namesAClass(app->message())
               ? ErrorSentences::kGeneric
               : app->message();
  }
  return ErrorSentences::kGeneric;
}

}  // namespace

QString errorText(const std::exception& error) {
  const QString shown = sentenceFor(error);
  // When the sentence already equals the full text, nothing is logged. noquote() keeps QDebug from
  // adding quotes and escaping characters in the text.
  if (shown != fullText(error))
    qWarning().noquote() << "Error shown as a sentence:" << fullText(error);
  return shown;
}

QString errorText(std::exception_ptr error) {
  try {
    // The pointer must not be null, as std::rethrow_exception requires.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    // Such an error has no what() to log, so only the fact is written, and the generic sentence is
    // returned below.
    qWarning() << "Error shown as a sentence: an error that is not a std::exception";
  }
  return ErrorSentences::kGeneric;
}
