/*
 * Wraps one SQLite connection: opening, running statements with bound values, reading rows,
 * rolling back and adding SQL functions. run and stepAll borrow a compiled statement from a cache
 * keyed by its SQL text, bind, step, and give it back when the Statement goes out of scope.
 * Failures become exceptions, with result codes cut to their primary part. After refuseChanges, a
 * write that SQLite turns down as read-only is reported as ChangeRefused instead.
 */
#include "store/SQLiteDatabase.h"

#include "platform/Log.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace folvia {

namespace {

// SQLite copies bound text and blobs, so callers' values need not outlive the bind.
const sqlite3_destructor_type transient = SQLITE_TRANSIENT;

// Statements kept compiled at most: beyond them (texts made up per call) each is compiled for
// its one use.
constexpr size_t cachedStatements = 256;

// The URI that opens `path` for reading only. "immutable" keeps SQLite from making a log or a
// shared-memory file beside a file it may not write; a log that holds pages (a write cut short
// before the file became read-only) is still read, without it.
std::string readOnlyURI(const std::string& path)
{
    // In a URI "%" starts an escape, "?" the query and "#" the fragment, so these are escaped in
    // the path: "a#1.db" becomes "a%231.db".
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            uri += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    // With an error_code a missing log is no exception; it counts like an empty one and selects
    // the immutable form.
    std::error_code error;
    const auto logSize = std::filesystem::file_size(path + "-wal", error);
    return uri + (!error && logSize > 0 ? "?mode=ro" : "?mode=ro&immutable=1");
}
}

// Comparing with primary codes works because the throws here mask with 0xff: SQLITE_CORRUPT_VTAB,
// 267, arrives as 11, which is SQLITE_CORRUPT.
bool SQLiteError::isDamage() const
{
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

std::string SQLiteDatabase::Row::text(int column) const
{
    return std::string(textView(column));
}

// The view points into SQLite's own memory and ends with the next step or reset of the statement,
// or a conversion of the column; text() makes a copy that lasts. NULL reads as an empty view.
std::string_view SQLiteDatabase::Row::textView(int column) const
{
    const unsigned char* p = sqlite3_column_text(statement_, column);
    if (!p)
        return {};
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its byte count.
    return std::string_view(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(statement_, column)));
}

// NULL reads as 0 here and in real(); optionalInt and optionalReal tell the two apart.
int64_t SQLiteDatabase::Row::int64(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SQLiteDatabase::Row::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

bool SQLiteDatabase::Row::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::vector<uint8_t> SQLiteDatabase::Row::blob(int column) const
{
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    int n = sqlite3_column_bytes(statement_, column);
    if (!p || n <= 0)
        return {};
    return std::vector<uint8_t>(p, p + n);
}

std::optional<int64_t> SQLiteDatabase::Row::optionalInt(int column) const
{
    // The type is checked before the value is read, because a read may convert the column and
    // leave its reported type undefined.
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<double> SQLiteDatabase::Row::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<std::string> SQLiteDatabase::Row::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

SQLiteDatabase::SQLiteDatabase(const std::string& path, Access access)
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
    // SQLiteDatabase at the same time.
    int rc = access == Access::readWrite
                 ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
                 : sqlite3_open_v2(readOnlyURI(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which has to be closed. Its message lives
        // in that handle and is copied first.
        std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
        sqlite3_close(db);
        throw SQLiteError(message, rc & 0xff);
    }
    handle_ = db;
    try {
        // WAL mode is recorded in the database file, so it is set only where writing is allowed.
        // Foreign keys are a setting of each connection and are switched on for both kinds.
        if (access == Access::readWrite)
            execute("PRAGMA journal_mode=WAL;");
        execute("PRAGMA foreign_keys=ON;");
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the handle is closed here.
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw;
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    // Statements go before the connection: sqlite3_close refuses to close while any is left.
    for (auto& [sql, cached] : cache_)
        sqlite3_finalize(cached.statement);
    if (handle_)
        sqlite3_close(handle_);
}

// An idle cached statement is borrowed; an unknown text is compiled and kept while there is room;
// otherwise the statement is compiled for this use alone. The last case covers a stepAll callback
// that runs the same SQL as its outer loop: the cached one is busy and in mid-step, so the inner
// call gets its own.
SQLiteDatabase::Statement::Statement(SQLiteDatabase& db, const std::string& sql)
{
    auto found = db.cache_.find(sql);
    if (found != db.cache_.end() && !found->second.busy) {
        statement_ = found->second.statement;
        // Points into the cache entry, which must stay in place as long as this Statement lives.
        busy_ = &found->second.busy;
        *busy_ = true;
        return;
    }
    // A text whose entry is busy is not kept, or it would overwrite the statement in use.
    const bool keep = found == db.cache_.end() && db.cache_.size() < cachedStatements;
    // The length counts the terminating NUL, which spares SQLite a copy of the text.
    if (sqlite3_prepare_v3(db.handle_, sql.c_str(), int(sql.size()) + 1, keep ? SQLITE_PREPARE_PERSISTENT : 0,
                           &statement_, nullptr)
            != SQLITE_OK
        || !statement_) {
        // Also reached for text that holds no statement, such as a lone comment, which compiles to
        // null. Finalizing null does nothing.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        db.fail();
    }
    if (keep) {
        // The entry is made only after compiling succeeded, so a faulty text takes no place in the
        // cache.
        Cached& cached = db.cache_[sql];
        cached.statement = statement_;
        busy_ = &cached.busy;
        *busy_ = true;
    }
}

SQLiteDatabase::Statement::~Statement()
{
    if (!busy_) {
        sqlite3_finalize(statement_);
        return;
    }
    // Ends the statement's read of the database and lets go of the bound values.
    sqlite3_reset(statement_);
    // A reset alone keeps the bindings, and a later use with fewer values would then run with old
    // ones where it expects NULL.
    sqlite3_clear_bindings(statement_);
    *busy_ = false;
}

// Reads the connection's latest error, so it must be called before another SQLite call replaces
// that error. It never returns.
void SQLiteDatabase::fail() const
{
    if (!refusal_.empty() && (sqlite3_errcode(handle_) & 0xff) == SQLITE_READONLY)
        throw ChangeRefused(refusal_);
    throw SQLiteError(sqlite3_errmsg(handle_), sqlite3_errcode(handle_) & 0xff);
}

void SQLiteDatabase::releaseMemory() { sqlite3_db_release_memory(handle_); }

// Runs one or several statements without bound values. It stops at the first that fails, and
// outside a transaction the ones before it stay in effect.
void SQLiteDatabase::execute(const std::string& sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        if (!refusal_.empty() && (rc & 0xff) == SQLITE_READONLY)
            throw ChangeRefused(refusal_);
        throw SQLiteError(message, rc & 0xff);
    }
}

void SQLiteDatabase::refuseChanges(const std::string& reason)
{
    // SQLite itself then refuses every write, whoever makes it and however it is worded.
    execute("PRAGMA query_only = ON;");
    refusal_ = reason.empty() ? std::string("The database is open for reading only.") : reason;
}

void SQLiteDatabase::bind(sqlite3_stmt* statement, const Values& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite counts parameters from 1, so values[0] fills the first. Parameters beyond the
        // list stay NULL; a value too many is an error.
        int index = int(i + 1);
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                // An empty blob takes its own call because an empty vector's data() may be null,
                // and sqlite3_bind_blob turns a null pointer into NULL.
                if constexpr (std::is_same_v<T, std::string>)
                    return sqlite3_bind_text(statement, index, v.c_str(), -1, transient);
                else if constexpr (std::is_same_v<T, int64_t>)
                    return sqlite3_bind_int64(statement, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(statement, index, v);
                else if constexpr (std::is_same_v<T, Blob>)
                    return v.bytes.empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                                           : sqlite3_bind_blob(statement, index, v.bytes.data(),
                                                               int(v.bytes.size()), transient);
                else
                    return sqlite3_bind_null(statement, index);
            },
            values[i].get());
        if (rc != SQLITE_OK)
            fail();
    }
}

// Steps once, so of a statement that yields rows the first is computed and dropped. The result is
// the rowid of the connection's latest insert, which means something only after an INSERT that
// added a row.
int64_t SQLiteDatabase::run(const std::string& sql, const Values& values)
{
    Statement statement(*this, sql);
    bind(statement.get(), values);
    int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    return sqlite3_last_insert_rowid(handle_);
}

// Each call gets the same Row, moved on by the next step, so views taken from it must not outlive
// the callback. If the callback throws, the Statement's destructor still resets the statement.
void SQLiteDatabase::stepAll(const std::string& sql, const Values& values,
                             const std::function<void(const Row&)>& each)
{
    Statement statement(*this, sql);
    bind(statement.get(), values);
    Row row(statement.get());
    for (;;) {
        int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail();
        each(row);
    }
}

// Rows changed directly by the latest INSERT, UPDATE or DELETE; totalChanges counts since the
// connection opened and includes rows changed by triggers.
int SQLiteDatabase::changes() const
{
    return sqlite3_changes(handle_);
}

int64_t SQLiteDatabase::totalChanges() const
{
    return sqlite3_total_changes64(handle_);
}

// The result is ignored: after some errors, such as a full disk, SQLite may have rolled back by
// itself, and no transaction is left to end.
void SQLiteDatabase::rollbackQuietly() noexcept
{
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SQLiteDatabase::rollbackToSavepointQuietly() noexcept
{
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow. The
    // savepoint has to have been opened as "nested".
    sqlite3_exec(handle_, "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
}

void SQLiteDatabase::rollbackToSavepointQuietly(const std::string& name) noexcept
{
    // Run one by one so that RELEASE is tried even when ROLLBACK TO fails.
    for (const std::string& step : {"ROLLBACK TO " + name, "RELEASE " + name}) {
        if (sqlite3_exec(handle_, step.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            qCWarning(lcStore).noquote() << QString::fromStdString("Couldn't run \u201C" + step + "\u201D: ") + QString::fromUtf8(sqlite3_errmsg(handle_));
    }
}

// Autocommit is off from BEGIN, or an outermost SAVEPOINT, until the transaction ends.
bool SQLiteDatabase::inTransaction() const
{
    return sqlite3_get_autocommit(handle_) == 0;
}

namespace {

using TextFunction = std::function<std::string(const std::string&)>;

// Bridges SQLite's C callback to the stored function. NULL gives NULL without calling it, and a
// std::exception becomes an SQL error, since it must not unwind through SQLite's C code.
void callTextFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    std::string input(text ? text : "", size_t(sqlite3_value_bytes(arguments[0])));
    try {
        std::string output = (*static_cast<TextFunction*>(sqlite3_user_data(context)))(input);
        sqlite3_result_text(context, output.c_str(), int(output.size()), transient);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

}

// SQLite takes over the allocated function and deletes it through the last argument when the
// connection closes, when the name is redefined, and also when registration fails, so the failure
// branch must not delete it. The deterministic flag is a promise that equal input gives equal
// output.
void SQLiteDatabase::defineTextFunction(const std::string& name, std::function<std::string(const std::string&)> function)
{
    auto* owned = new TextFunction(std::move(function));
    int rc = sqlite3_create_function_v2(
        handle_, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, owned, callTextFunction, nullptr, nullptr,
        [](void* p) { delete static_cast<TextFunction*>(p); });
    if (rc != SQLITE_OK)
        fail();
}

}
