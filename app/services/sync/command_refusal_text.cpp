#include "services/sync/command_refusal_text.h"

QString commandRefusalText(const QString& commandType, const QString& reason) {
  if (commandType == QLatin1String("sale.save") && reason == QLatin1String("insufficient_stock")) {
    return QStringLiteral(
        "This sale was not recorded: the shop's stock does not have enough of its items. The sale "
        "is kept on this device; ask the owner to check the stock.");
  }
  if (commandType == QLatin1String("sale.review") &&
      reason == QLatin1String("insufficient_stock")) {
    return QStringLiteral(
        "This approval was not recorded: the shop's stock does not have enough of the edited "
        "sale's items. The edit still waits for review.");
  }
  return QStringLiteral(
      "A change made on this device was not accepted by the shop's records. It is kept on this "
      "device.");
}
