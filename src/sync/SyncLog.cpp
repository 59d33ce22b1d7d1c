/*
 * Defines the logging category, which leaves debug messages off by default.
 */
#include "sync/SyncLog.h"

namespace folvia {
Q_LOGGING_CATEGORY(lcSync, "folvia.sync", QtInfoMsg)
}
