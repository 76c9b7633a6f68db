#pragma once
// How the mutation engine asks for a sync run after a recorded command. The run is not
// awaited and its failures never reach the submitter.

#include <QString>

class SyncTrigger {
 public:
  virtual ~SyncTrigger() = default;

  virtual void requestSync(const QString& ownerUid) = 0;
};
