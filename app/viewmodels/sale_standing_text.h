#pragma once
// What a sale card says of a sale the shop never recorded.

#include <QString>

#include "state/unrecorded_sales.h"

namespace SaleStandingText {

// "Not accepted by the shop", "Not sent", or "" for a recorded sale.
QString of(SaleStanding standing);

}  // namespace SaleStandingText
