#pragma once

#include <QLoggingCategory>

namespace folvia {
// The phone link's log, "folvia.link". Keys never appear in it.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
}
