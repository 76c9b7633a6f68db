#pragma once
// How far a new stamp picture got: kept on this device only, or backed up to the cloud too.

enum class StampSaveOutcome {
  // Nobody is signed in: nothing was kept.
  notSaved,
  // Offline mode: the device keeps it and nothing is uploaded.
  savedOnDevice,
  // Uploaded; the stamp now names its public address.
  savedToCloud,
  // The device keeps it, but the upload or the address change failed.
  cloudBackupFailed,
};
