#pragma once

#include <string>
#include <vector>

namespace folvia {

class SQLiteDatabase;

// The library's schema: thirteen numbered steps, the last one applied kept in
// PRAGMA user_version. A step that has shipped never changes; a later change is a new step.
namespace LibrarySchema {

inline constexpr int currentVersion = 13;

// The script of each step, steps()[0] being step 1: "BEGIN;", the step's statements,
// "PRAGMA user_version = N;" and "COMMIT;", so a step and its number commit together.
const std::vector<std::string>& steps();

// The file's PRAGMA user_version (0 for a new file).
int version(SQLiteDatabase& db);

// Runs every step the file has not had, in order. A file of a newer schema is left as it is.
// The first failing step is rolled back and its SQLiteError thrown; steps committed
// before it stay, so the next open resumes at the first step not committed.
void migrate(SQLiteDatabase& db);

}

}
