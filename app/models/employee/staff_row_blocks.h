/*
 * Copies the shared audit and review fields between a record and its cloud row, in two templates
 * that mirror each other. They accept any record type that has members of these names, so a
 * missing or renamed member stops the build. The column names are plain strings the compiler can't
 * compare: one changed in only one template would no longer be read back.
 */
#pragma once
// The audit and review columns that every staff cloud row carries, written and read once for
// the three staff kinds.

#include <QJsonObject>

#include "models/cloud_row_reader.h"

// Adds to a row the caller owns. Inserting under an existing key replaces its value, so a record's
// own columns must not reuse these names.
template <class R>
void writeStaffAuditColumns(QJsonObject& row, const R& r) {
  row.insert(QStringLiteral("created_at"), r.createdAt.toCloudText());
  row.insert(QStringLiteral("updated_at"), r.updatedAt.toCloudText());
  row.insert(QStringLiteral("deleted"), r.deleted);
  row.insert(QStringLiteral("deleted_at"), cloudTimeValue(r.deletedAt));
  row.insert(QStringLiteral("created_by_user_id"), cloudTextValue(r.createdByUserId));
  row.insert(QStringLiteral("created_by_device_id"), cloudTextValue(r.createdByDeviceId));
  row.insert(QStringLiteral("created_by_device_name"), cloudTextValue(r.createdByDeviceName));
  row.insert(QStringLiteral("updated_by_user_id"), cloudTextValue(r.updatedByUserId));
  row.insert(QStringLiteral("updated_by_device_id"), cloudTextValue(r.updatedByDeviceId));
  row.insert(QStringLiteral("review_status"), r.reviewStatus);
  row.insert(QStringLiteral("pending_by_user_id"), cloudTextValue(r.pendingByUserId));
  row.insert(QStringLiteral("pending_by_device_name"), cloudTextValue(r.pendingByDeviceName));
  row.insert(QStringLiteral("pending_at"), cloudTimeValue(r.pendingAt));
  row.insert(QStringLiteral("pre_edit_snapshot"), cloudTextValue(r.preEditSnapshotJson));
}

// Fills the record in place and leaves its other fields alone. Should a read throw, the fields
// before it have already been changed, so the record must not be used.
template <class R>
void readStaffAuditColumns(const CloudRowReader& reader, R& r) {
  r.createdAt = reader.changeTime(QStringLiteral("created_at"));
  r.updatedAt = reader.changeTime(QStringLiteral("updated_at"));
  r.deleted = reader.boolean(QStringLiteral("deleted"), false);
  r.deletedAt = reader.dateTime(QStringLiteral("deleted_at"));
  r.createdByUserId = reader.optionalText(QStringLiteral("created_by_user_id"));
  r.createdByDeviceId = reader.optionalText(QStringLiteral("created_by_device_id"));
  r.createdByDeviceName = reader.optionalText(QStringLiteral("created_by_device_name"));
  r.updatedByUserId = reader.optionalText(QStringLiteral("updated_by_user_id"));
  r.updatedByDeviceId = reader.optionalText(QStringLiteral("updated_by_device_id"));
  // The 0 passed here, like the false for deleted, equals the value a new EmployeeSalaryMonth
  // starts with.
  r.reviewStatus = reader.truncatedInteger(QStringLiteral("review_status"), 0);
  r.pendingByUserId = reader.optionalText(QStringLiteral("pending_by_user_id"));
  r.pendingByDeviceName = reader.optionalText(QStringLiteral("pending_by_device_name"));
  r.pendingAt = reader.dateTime(QStringLiteral("pending_at"));
  r.preEditSnapshotJson = reader.optionalText(QStringLiteral("pre_edit_snapshot"));
}
