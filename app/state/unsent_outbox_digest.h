#pragma once
// What the outbox says of the held records, read from the rows no session of the bound user
// sends (other users' open rows and refused rows), with the row counts it was read at. A command
// of the bound user adds only a row of its own, which tells nothing of any record: the digest
// then stands unchecked. Any other change of the outbox has it counted again, and read again
// only when those rows changed in number, however many the device holds.

#include <QHash>
#include <QString>

#include "db/row_ids_by_table.h"
#include "state/unrecorded_sales.h"
#include "state/unsent_records.h"

struct UnsentOutboxDigest {
  // The rows it was read from: whose business, for which bound user, and how many there were.
  struct Reading {
    QString ownerUid;
    QString boundUserId;
    bool offline = false;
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
  // The records other users' open changes added: the cloud has never had them.
  RowIdsByTable addedByOthers;
};
