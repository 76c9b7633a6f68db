#pragma once
// Mends the outbox rows that an older version marked refused when the cloud only failed to
// answer (see TransientFailure): they go back to pending, for every owner, and the next sync
// sends them again. Rows refused by the local apply step were never sent and stay as they are.

class LocalDatabase;

// Returns how many rows went back to pending.
int reopenUnansweredBusinessMutations(LocalDatabase& db);
