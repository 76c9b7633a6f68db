#pragma once
// What the note of an outside updater said.

#include <QString>
#include <optional>

struct UpdateCheck {
  // The version the updater installed ("updated_to"), or none.
  std::optional<QString> updatedTo;
  // The updater left an error log with content: the update must not be shown as a success.
  bool reportedError = false;

  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};
