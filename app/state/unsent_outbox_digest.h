#pragma once
// What the outbox says of the held records, read from the rows no session of the bound user
// sends (other users' open rows and refused rows), with the row counts it was read at. A command
// of the bound user adds or sends only rows of its own, which leave both counts as they were:
// the digest then stands, and nothing is read again however many such rows the device holds.

#include <QHash>
#include <QString>

#include "state/unrecorded_sales.h"
#include "state/unsent_records.h"

struct UnsentOutboxDigest {
  // The rows it was read from: whose business, for which bound user, and how many there were.
  struct Reading {
    QString ownerUid;
    QString boundUserId;
    qint64 othersOpenRows = -1;
    qint64 refusedRows = -1;
    friend bool operator==(const Reading&, const Reading&) = default;
  };

  Reading readAt;
  // Whether it was read whole; a store that could not be read is read again next time.
  bool complete = false;
  QHash<QString, SaleStanding> sales;
  QHash<QString, SaleStanding> customers;
  UnsentRecords records;
};
