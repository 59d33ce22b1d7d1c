#pragma once

#include <QLoggingCategory>

namespace folvia {
// The phone sync's log, "folvia.sync".
Q_DECLARE_LOGGING_CATEGORY(lcSync)
}
