/*
 * Words the two review errors around the record's label, which each also keeps for its accessor.
 */
#include "state/review_errors.h"

// The label can be moved last because the base class, which copies it into the message, is
// initialised before the member.
ReviewOwnershipException::ReviewOwnershipException(QString entityLabel)
    : AppError(QStringLiteral("You can only change ") + entityLabel +
               QStringLiteral(" records you created. Ask an admin to modify this one.")),
      entityLabel_(std::move(entityLabel)) {}

ReviewSnapshotUnavailableException::ReviewSnapshotUnavailableException(QString entityLabel)
    : AppError(QStringLiteral("Cannot revert this ") + entityLabel +
               QStringLiteral(" yet \u2014 the pre-edit snapshot has not synced. Try again once "
                              "this device is online.")),
      entityLabel_(std::move(entityLabel)) {}
