/*
 * Defines the logging category that sync code writes messages under.
 */
#include "services/sync/sync_log.h"

Q_LOGGING_CATEGORY(syncLog, "quorvane.sync")
