#pragma once
// The typed errors of the review flow.

#include <QString>

#include "core/errors.h"

// A staff user changing a reviewable record someone else created.
class ReviewOwnershipException : public AppError {
 public:
  explicit ReviewOwnershipException(QString entityLabel);
  const QString& entityLabel() const { return entityLabel_; }

 private:
  QString entityLabel_;
};

// A revert that finds no usable pre-edit snapshot.
class ReviewSnapshotUnavailableException : public AppError {
 public:
  explicit ReviewSnapshotUnavailableException(QString entityLabel);
  const QString& entityLabel() const { return entityLabel_; }

 private:
  QString entityLabel_;
};
