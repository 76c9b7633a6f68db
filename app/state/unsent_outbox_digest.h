#pragma once
// What the outbox says of the held records, read from the rows no session of the bound user
// sends (other users' open rows and refused rows), with the ids of those rows it was read at. A
// command of the bound user adds only a row of its own, which tells nothing of any record: the
// digest then stands unchecked. Any other change of the outbox has those ids read again, and the
// rows read again only when they changed: a row settled and another added, or one refused and
// another discarded, keep their number but not their ids.

#include <QHash>
#include <QList>
#include <QString>

#include "db/row_ids_by_table.h"
#include "state/unrecorded_sales.h"
#include "state/unsent_records.h"

struct UnsentOutboxDigest {
  // The rows it was read from: whose business, for which bound user, and which rows they were.
  struct Reading {
    QString ownerUid;
    QString boundUserId;
    bool offline = false;
    // False when unbound, offline or with another owner's rows in scope: no rows are read.
    bool read = false;
    QList<qint64> othersOpenRowIds;
    QList<qint64> refusedRowIds;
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
