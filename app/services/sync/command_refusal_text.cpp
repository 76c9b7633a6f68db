/*
 * Turns a refused command's type and reason code into the sentence a person reads. The tests run
 * from the top and the first match returns. All but the last compare both type and reason exactly;
 * what matches none of them gets the general sentence at the end.
 */
#include "services/sync/command_refusal_text.h"

namespace {

bool isSaleCommand(const QString& commandType) {
  return commandType.startsWith(QLatin1String("sale."));
}

}  // namespace

QString commandRefusalText(const QString& commandType, const QString& reason) {
  if (commandType == QLatin1String("sale.save") && reason == QLatin1String("insufficient_stock")) {
    return QStringLiteral(
        "This sale was not recorded: the shop's stock does not have enough of its items. The sale "
        "is kept on this device; ask the owner to check the stock.");
  }
  // The same reason reads differently here: what failed is an approval, so the edit stays open.
  if (commandType == QLatin1String("sale.review") &&
      reason == QLatin1String("insufficient_stock")) {
    return QStringLiteral(
        "This approval was not recorded: the shop's stock does not have enough of the edited "
        "sale's items. The edit still waits for review.");
  }
  if (commandType == QLatin1String("sale.save") && reason == QLatin1String("too_many_lines")) {
    return QStringLiteral(
        "This sale was not recorded: it has more lines than the shop takes in one sale. The sale "
        "is kept on this device; record its items as two or more sales.");
  }
  if (commandType == QLatin1String("sale.save") && reason == QLatin1String("name_too_long")) {
    return QStringLiteral(
        "This sale was not recorded: one of its items has a name or category longer than 100 "
        "characters. The sale is kept on this device; ask the owner to shorten the item's name.");
  }
  // Matches by prefix, so "sale.save", "sale.delete" and "sale.review" all get this sentence when
  // a review is pending.
  if (isSaleCommand(commandType) && reason == QLatin1String("review_pending")) {
    return QStringLiteral(
        "This change was not recorded: the sale already waits for the owner's decision on "
        "another change. Ask the owner to decide that one first.");
  }
  // Any other pair ends here, such as "item.update" with "insufficient_stock"; the reason code is
  // not shown.
  return QStringLiteral(
      "A change made on this device was not accepted by the shop's records. It is kept on this "
      "device.");
}
