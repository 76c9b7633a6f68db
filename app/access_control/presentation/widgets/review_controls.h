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
  // What the undo button of a pending edit does when no revert action is given.
  enum class EditUndo { restore, none };

  // 1: pending delete, 2: pending edit; any other status shows nothing and takes no space.
  // With EditUndo::none a pending edit without a revert action offers only its confirm button,
  // for records whose edit cannot be undone (restoring would keep the edit).
  ReviewControls(int reviewStatus, ReviewAction onConfirm, ReviewAction onRestore,
                 ReviewAction onRevertEdit = {}, QWidget* parent = nullptr,
                 EditUndo editUndo = EditUndo::restore);

 private:
  void run(const ReviewAction& action);
};

// Red at 6 % for a pending delete, orange at 7 % for a pending edit, none otherwise.
std::optional<QColor> reviewTint(int reviewStatus);
