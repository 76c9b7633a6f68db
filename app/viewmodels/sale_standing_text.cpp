/*
 * Maps a sale's standing to the short note on its card, with an empty text when nothing needs
 * saying.
 */
#include "viewmodels/sale_standing_text.h"

namespace SaleStandingText {

QString of(SaleStanding standing) {
  switch (standing) {
    case SaleStanding::notAccepted:
      return QStringLiteral("Not accepted by the shop");
    case SaleStanding::notSent:
      return QStringLiteral("Not sent");
    case SaleStanding::recorded:
      break;
  }
  return QString();
}

}  // namespace SaleStandingText
