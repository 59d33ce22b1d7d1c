#pragma once

#include "store/SQLiteDatabase.h"

#include <set>
#include <string>

namespace folvia {

// The keys dismissed under `kind`, read on a connection whose lock the caller holds.
inline std::set<std::string> dismissedKeys(SQLiteDatabase& db, const std::string& kind)
{
    std::set<std::string> keys;
    db.stepAll("SELECT key FROM cleanup_dismissed WHERE kind=?", {kind},
               [&](const SQLiteDatabase::Row& row) { keys.insert(row.text(0)); });
    return keys;
}

}
