/*
 * Defines the link's logging category, which starts at info level.
 */
#include "link/LinkLog.h"

namespace folvia {
Q_LOGGING_CATEGORY(lcLink, "folvia.link", QtInfoMsg)
}
