/*
 * Defines the log category; debug messages stay off unless logging rules enable them.
 */
#include "sharing/SharingLog.h"

namespace folvia {
Q_LOGGING_CATEGORY(lcSharing, "folvia.sharing", QtInfoMsg)
}
