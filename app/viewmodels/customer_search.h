#pragma once
// Which customers and retail rows the sales page lists for a search text, and the short
// texts of the retail agent card.

#include <QString>

#include "models/customer.h"

// The trimmed, lower-cased query is found in the lower-cased name or phone.
bool customerMatchesQuery(const Customer& customer, const QString& query);
// The default "Retail" row stays while the query is empty or a piece of the word "retail".
bool defaultRetailRowVisible(const QString& query);
// "1 customer brought", "N customers brought".
QString customersBroughtText(qsizetype count);
// A customer listed under an agent: the balance when not 0, else the phone, else
// "No pending balance".
QString agentCustomerSubtitle(double balance, const QString& phone);
