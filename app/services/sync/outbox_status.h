#pragma once
// How many of the scope owner's outbox rows wait to be sent and how many were refused, for the
// screens. The engine refreshes it after each command, the sync run after its replay.

#include <QObject>

class LocalStorageService;

class OutboxStatus : public QObject {
  Q_OBJECT

 public:
  qint64 pendingCount() const { return pending_; }
  qint64 conflictedCount() const { return conflicted_; }
  // Rows the cloud refused in the last sync run (table rows and delta rows), shown beside the
  // refused commands; they are sent again by later runs.
  qint64 refusedRowCount() const { return refusedRows_; }
  void setRefusedRowCount(qint64 count);

  // Counts the scope owner's rows again; with no scope both counts are 0.
  void refresh(LocalStorageService& store);

 Q_SIGNALS:
  void changed();

 private:
  qint64 pending_ = 0;
  qint64 conflicted_ = 0;
  qint64 refusedRows_ = 0;
};
