/*
 * Takes a picture from a file to a stored receipt stamp in two stages: a data URL first, then,
 * when online, an uploaded object whose address replaces it. The size and content check happens in
 * saveFromFile, before savePicture is awaited.
 */
#include "state/stamp_saving.h"

#include <QFile>

#include "core/detached.h"
#include "core/errors.h"
#include "services/stamp_service.h"
#include "state/app_state.h"

namespace StampSaving {

QCoro::Task<StampSaveOutcome> saveFromFile(AppState& state, QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw AppError(QStringLiteral("Could not read ") + path + QStringLiteral("."));
  }
  // Read at most one byte past the limit: a larger file is refused without loading it all.
  const QByteArray bytes = file.read(StampService::kMaxStampBytes + 1);
  if (const std::optional<QString> refusal = StampService::refusalFor(bytes)) {
    throw AppError(*refusal);
  }
  // A path without a slash gives -1 + 1 = 0, so the whole path is the name.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  co_return co_await savePicture(state, bytes, StampService::getImageExtension(name));
}

QCoro::Task<StampSaveOutcome> savePicture(AppState& state, QByteArray bytes, QString extension) {
  const QString owner = state._ownerUidOrEmpty();
  if (owner.isEmpty()) co_return StampSaveOutcome::notSaved;
  // Kept outside the try block so that a failure here reaches the caller instead of reading as a
  // failed cloud backup.
  co_await state.setStampFromUrl(StampService::dataUrl(bytes, extension), false);
  if (state.isOfflineMode()) co_return StampSaveOutcome::savedOnDevice;
  try {
    const QString path = StampService::newObjectPath(owner, extension);
    const QString publicUrl =
        co_await StampService::uploadStamp(path, bytes, StampService::mediaTypeFor(extension));
    co_await state.setStampFromUrl(publicUrl, true);
    // Started only once the stamp names the new object, so the previous one is not removed while
    // still in use.
    startDetached(StampService::cleanupOldStamps(owner, path), QStringLiteral("stamp clean-up"));
  } catch (...) {
    co_return StampSaveOutcome::cloudBackupFailed;
  }
  co_return StampSaveOutcome::savedToCloud;
}

}  // namespace StampSaving
