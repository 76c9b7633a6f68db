#pragma once
// The owner's confirm and undo buttons on a record that waits for review, or the staff
// member's "Pending …" chip; nothing when the record waits for nothing.

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

using ReviewAction = std::function<QCoro::Task<>()>;

class ReviewControls : public QWidget {
  Q_OBJECT

 public:
  // 1: pending delete, 2: pending edit; any other status shows nothing and takes no space.
  ReviewControls(int reviewStatus, ReviewAction onConfirm, ReviewAction onRestore,
                 ReviewAction onRevertEdit = {}, QWidget* parent = nullptr);

 private:
  void run(const ReviewAction& action);
};

// Red at 6 % for a pending delete, orange at 7 % for a pending edit, none otherwise.
std::optional<QColor> reviewTint(int reviewStatus);
