#pragma once
// Generic field access to the audit and review blocks of a record of any kind. Records are
// plain aggregates (built with designated initialisers), so the two "interfaces" are concepts
// over their fields: any record with these fields can be stamped by the same code.

#include <QString>
#include <concepts>
#include <optional>

#include "core/date_time.h"

using OptionalText = std::optional<QString>;

// The five created-by and updated-by fields filled by the audit stamper.
template <class R>
concept AuditedRecord = requires(R& r) {
  { r.createdByUserId } -> std::same_as<OptionalText&>;
  { r.createdByDeviceId } -> std::same_as<OptionalText&>;
  { r.createdByDeviceName } -> std::same_as<OptionalText&>;
  { r.updatedByUserId } -> std::same_as<OptionalText&>;
  { r.updatedByDeviceId } -> std::same_as<OptionalText&>;
};

// The review block, with the fields the review rules read beside it.
template <class R>
concept ReviewableRecord = requires(R& r) {
  { r.reviewStatus } -> std::same_as<qint64&>;
  { r.pendingByUserId } -> std::same_as<OptionalText&>;
  { r.pendingByDeviceName } -> std::same_as<OptionalText&>;
  { r.pendingAt } -> std::same_as<std::optional<DateTime>&>;
  { r.preEditSnapshotJson } -> std::same_as<OptionalText&>;
  { r.createdByUserId } -> std::same_as<OptionalText&>;
  { r.createdByDeviceName } -> std::same_as<OptionalText&>;
  { r.deleted } -> std::same_as<bool&>;
  { r.updatedAt } -> std::same_as<DateTime&>;
};

// Kinds that carry a soft-delete flag.
template <class R>
concept DeletableRecord = requires(R& r) {
  { r.deleted } -> std::same_as<bool&>;
};
