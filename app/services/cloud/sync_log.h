#pragma once
// The log category of the cloud exchange and the sync run.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(syncLog)
