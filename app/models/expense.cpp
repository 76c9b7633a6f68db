/*
 * Maps expense sheets and their lines to database fields and adds up a sheet. Each schema is a
 * local static, built on the first call and shared by reference afterwards. The sheet's schema
 * takes in the line's schema for its list, so building it needs the line schema first. Both also
 * offer a figure worked out by the model's own method.
 */
#include "models/expense.h"

const db::Schema<ExpenseLine>& ExpenseLine::schema() {
  using L = ExpenseLine;
  // Each at() belongs to the field just above it, and the actor fields take 8, the number after
  // the last one. A field added in between needs its own unused number.
  static const auto schema =
      db::Schema<L>(QStringLiteral("ExpenseLine"))
          .text(QStringLiteral("name"), &L::name)
          .at(0)
          .real(QStringLiteral("expenseValue"), &L::expenseValue)
          .at(1)
          .boolean(QStringLiteral("isSaved"), &L::isSaved)
          .at(2)
          .boolean(QStringLiteral("deleted"), &L::deleted)
          .at(3)
          .dateTime(QStringLiteral("dateTime"), &L::dateTime)
          .at(4)
          .text(QStringLiteral("linkedPurchaseId"), &L::linkedPurchaseId)
          .at(5)
          .text(QStringLiteral("linkedPurchaseProduct"), &L::linkedPurchaseProduct)
          .at(6)
          .text(QStringLiteral("linkedPurchaseLineId"), &L::linkedPurchaseLineId)
          .at(7)
          .actorFields(8)
          .derivedReal(QStringLiteral("amount"), [](const L& l) { return l.amount(); });
  return schema;
}

// A line with no amount adds 0 and an empty sheet gives 0: lines of 100, none and 50.5 make 150.5.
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
          .actorFields()
          .reviewFields()
          .derivedReal(QStringLiteral("total"), [](const E& e) { return e.total(); })
          .key(QStringLiteral("factoryExpenseId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")});
  return schema;
}
