#pragma once
// How many of the scope owner's outbox rows wait to be sent and how many were refused, for the
// screens. The engine refreshes it after each command, the sync run after its replay.

#include <QObject>
#include <QString>

class LocalStorageService;

struct OutboxCounts {
  qint64 pending = 0;
  qint64 conflicted = 0;
};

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
  // The counts alone, read where the caller stands (inside its transaction, say), and showing
  // them once what they were read from is committed.
  static OutboxCounts count(LocalStorageService& store);
  void show(const OutboxCounts& counts);

  // The sentence for the command the cloud refused last in this process, empty when none.
  const QString& lastRefusal() const { return lastRefusal_; }
  void noteRefusal(const QString& text);

 Q_SIGNALS:
  void changed();
  // A command made on this device was refused; `text` is what the person at it reads.
  void refused(const QString& text);

 private:
  qint64 pending_ = 0;
  qint64 conflicted_ = 0;
  qint64 refusedRows_ = 0;
  QString lastRefusal_;
};
