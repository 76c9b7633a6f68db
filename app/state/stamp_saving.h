#pragma once
// Saving a new receipt-stamp picture. The picture is kept on this device at once as a data URL;
// online it is then uploaded to the owner's folder of the stamp storage, the stamp names its
// public address and the owner's older stamp objects are removed in the background.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include "state/stamp_save_outcome.h"

class AppState;

namespace StampSaving {

// Raises when the picture cannot be kept on this device; an upload failure only shows in the
// outcome.
QCoro::Task<StampSaveOutcome> savePicture(AppState& state, QByteArray bytes, QString extension);

// Reads the chosen file (never more than one byte past the size limit) and saves it as above.
// Raises AppError, with the reason, for a file that cannot be read or be a stamp.
QCoro::Task<StampSaveOutcome> saveFromFile(AppState& state, QString path);

}  // namespace StampSaving
