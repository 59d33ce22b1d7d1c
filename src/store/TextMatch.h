#pragma once

#include "store/SQLiteDatabase.h"

#include <string>
#include <string_view>
#include <vector>

namespace folvia {

// The word searches of Deleted Songs and the import history: every word of the typed text must
// occur, in any case, anywhere in one of the searched columns.
namespace TextMatch {

// Full Unicode lower-casing, the same as the SQL function "lower_unicode" of the store's connection.
std::string lowerCased(std::string_view text);

// The pieces of `text` between " " characters, empty pieces dropped.
std::vector<std::string> wordsBetweenSpaces(std::string_view text);
// The pieces of `text` between Unicode white-space characters, empty pieces dropped.
std::vector<std::string> wordsBetweenWhiteSpace(std::string_view text);

// Appends, for each word, " AND (instr(lower_unicode(c1), ?) OR …)" over `columns`, and binds
// the lower-cased word once per column.
void appendWordConditions(std::string& sql, SQLiteDatabase::Values& values, const std::vector<std::string>& words,
                          const std::vector<std::string>& columns);

}

}
