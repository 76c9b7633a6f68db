/*
 * Defines the header's logging category, which must happen exactly once.
 */
#include "services/cloud/sync_log.h"

Q_LOGGING_CATEGORY(syncLog, "quorvane.sync")
