#pragma once
// What a reset of all data reached: the cloud copy deleted, or its deletion still pending.

struct ResetAllDataResult {
  bool cloudDeleted = false;
  bool cloudResetPending = false;
};
