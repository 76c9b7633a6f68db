#include "models/expense.h"

const db::Schema<ExpenseLine>& ExpenseLine::schema() {
  using L = ExpenseLine;
  static const auto schema =
      db::Schema<L>(QStringLiteral("ExpenseLine"))
          .text(QStringLiteral("name"), &L::name)
          .real(QStringLiteral("expenseValue"), &L::expenseValue)
          .boolean(QStringLiteral("isSaved"), &L::isSaved)
          .boolean(QStringLiteral("deleted"), &L::deleted)
          .dateTime(QStringLiteral("dateTime"), &L::dateTime)
          .text(QStringLiteral("linkedPurchaseId"), &L::linkedPurchaseId)
          .text(QStringLiteral("linkedPurchaseProduct"), &L::linkedPurchaseProduct)
          .text(QStringLiteral("linkedPurchaseLineId"), &L::linkedPurchaseLineId)
          .text(QStringLiteral("createdByUserId"), &L::createdByUserId)
          .text(QStringLiteral("createdByDeviceId"), &L::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &L::createdByDeviceName)
          .text(QStringLiteral("updatedByUserId"), &L::updatedByUserId)
          .text(QStringLiteral("updatedByDeviceId"), &L::updatedByDeviceId)
          .derivedReal(QStringLiteral("amount"), [](const L& l) { return l.amount(); });
  return schema;
}

double FactoryExpense::total() const {
  double sum = 0.0;
  for (const ExpenseLine& line : lines) sum += line.amount();
  return sum;
}

const db::Schema<FactoryExpense>& FactoryExpense::schema() {
  using E = FactoryExpense;
  static const auto schema =
      db::Schema<E>(QStringLiteral("FactoryExpense"))
          .localId(&E::id)
          .text(QStringLiteral("factoryExpenseId"), &E::factoryExpenseId)
          .text(QStringLiteral("ownerUid"), &E::ownerUid)
          .dateTime(QStringLiteral("date"), &E::date)
          .list(QStringLiteral("lines"), &E::lines, ExpenseLine::schema())
          .dateTime(QStringLiteral("createdAt"), &E::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &E::updatedAt)
          .boolean(QStringLiteral("deleted"), &E::deleted)
          .dateTime(QStringLiteral("deletedAt"), &E::deletedAt)
          .text(QStringLiteral("createdByUserId"), &E::createdByUserId)
          .text(QStringLiteral("createdByDeviceId"), &E::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &E::createdByDeviceName)
          .text(QStringLiteral("updatedByUserId"), &E::updatedByUserId)
          .text(QStringLiteral("updatedByDeviceId"), &E::updatedByDeviceId)
          .integer(QStringLiteral("reviewStatus"), &E::reviewStatus, 0)
          .text(QStringLiteral("pendingByUserId"), &E::pendingByUserId)
          .text(QStringLiteral("pendingByDeviceName"), &E::pendingByDeviceName)
          .dateTime(QStringLiteral("pendingAt"), &E::pendingAt)
          .text(QStringLiteral("preEditSnapshotJson"), &E::preEditSnapshotJson)
          .derivedReal(QStringLiteral("total"), [](const E& e) { return e.total(); })
          .key(QStringLiteral("factoryExpenseId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace FactoryExpenseByIndex {

std::optional<FactoryExpense> getByFactoryExpenseId(db::Collection<FactoryExpense>& expenses,
                                                    const QString& factoryExpenseId) {
  return expenses.getByKey(factoryExpenseId);
}

qint64 putByFactoryExpenseId(db::Collection<FactoryExpense>& expenses, FactoryExpense& expense) {
  return expenses.putByKey(expense);
}

QList<qint64> putAllByFactoryExpenseId(db::Collection<FactoryExpense>& expenses,
                                       QList<FactoryExpense>& list) {
  return expenses.putAllByKey(list);
}

}  // namespace FactoryExpenseByIndex
