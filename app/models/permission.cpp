/*
 * Describes how a permission is stored, with permissionId as its key. Unlike parties and payments,
 * it has no actor or review fields, and one of its indexes covers two fields together.
 */
#include "models/permission.h"

const db::Schema<Permission>& Permission::schema() {
  // The combined index pairs name with ownerUid because a permission name belongs to one business
  // and can occur under several owners. Nothing here builds name from resource and action, so code
  // that changes one of them has to keep the other fields in step.
  static const auto schema = db::Schema<Permission>(QStringLiteral("Permission"))
                                 .localId(&Permission::id)
                                 .text(QStringLiteral("permissionId"), &Permission::permissionId)
                                 .text(QStringLiteral("ownerUid"), &Permission::ownerUid)
                                 .text(QStringLiteral("name"), &Permission::name)
                                 .text(QStringLiteral("description"), &Permission::description)
                                 .text(QStringLiteral("resource"), &Permission::resource)
                                 .text(QStringLiteral("action"), &Permission::action)
                                 .dateTime(QStringLiteral("createdAt"), &Permission::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &Permission::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &Permission::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &Permission::deletedAt)
                                 .key(QStringLiteral("permissionId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("name"), QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}
