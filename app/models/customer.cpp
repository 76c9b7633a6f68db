/*
 * Describes how a Customer is stored: its fields, its key customerId and the indexes for look-ups
 * by owner, retail flag, agent and deletion.
 */
#include "models/customer.h"

const db::Schema<Customer>& Customer::schema() {
  using C = Customer;
  // Built once, on the first call, and shared afterwards. The created-by, updated-by, review and
  // pending members have no lines of their own here; actorFields() and reviewFields() stand for
  // them. A customer points to its sales agent by agentId, which holds another row's customerId,
  // so the index on agentId serves finding the customers of one agent.
  static const auto schema = db::Schema<C>(QStringLiteral("Customer"))
                                 .localId(&C::id)
                                 .text(QStringLiteral("customerId"), &C::customerId)
                                 .text(QStringLiteral("ownerUid"), &C::ownerUid)
                                 .text(QStringLiteral("name"), &C::name)
                                 .text(QStringLiteral("phone"), &C::phone)
                                 .boolean(QStringLiteral("isRetail"), &C::isRetail)
                                 .text(QStringLiteral("agentId"), &C::agentId)
                                 .dateTime(QStringLiteral("createdAt"), &C::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &C::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &C::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &C::deletedAt)
                                 .actorFields()
                                 .reviewFields()
                                 .key(QStringLiteral("customerId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("isRetail")})
                                 .index({QStringLiteral("agentId")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}
