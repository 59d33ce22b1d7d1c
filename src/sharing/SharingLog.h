#pragma once

#include <QLoggingCategory>

namespace folvia {
// The sharing subsystem's log, "folvia.sharing".
Q_DECLARE_LOGGING_CATEGORY(lcSharing)
}
