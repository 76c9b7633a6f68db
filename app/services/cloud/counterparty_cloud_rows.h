#pragma once
// Cloud rows of the counterparties: customers, customer item prices, customer payment entries,
// parties, party balances and party payments.

#include <QJsonObject>

#include "models/customer.h"
#include "models/customer_item_price.h"
#include "models/customer_payment_entry.h"
#include "models/party.h"
#include "models/party_balance_entry.h"
#include "models/payment.h"

struct CounterpartyCloudRows {
  static QJsonObject _customerToMap(const Customer& customer);
  static Customer _customerFromMap(const QJsonObject& row);
  static QJsonObject _customerItemPriceToMap(const CustomerItemPrice& price);
  static CustomerItemPrice _customerItemPriceFromMap(const QJsonObject& row);
  static QJsonObject _cpeToMap(const CustomerPaymentEntry& entry);
  static CustomerPaymentEntry _cpeFromMap(const QJsonObject& row);
  static QJsonObject _partyToMap(const Party& party);
  static Party _partyFromMap(const QJsonObject& row);
  // The owner column is the owner handed in, and "party_name" repeats the party id: peers read
  // it there when "party_id" is missing.
  static QJsonObject _partyBalanceEntryToMap(const PartyBalanceEntry& entry,
                                             const QString& ownerId);
  static PartyBalanceEntry _partyBalanceEntryFromMap(const QJsonObject& row);
  static QJsonObject _paymentToMap(const Payment& payment);
  static Payment _paymentFromMap(const QJsonObject& row);
};
