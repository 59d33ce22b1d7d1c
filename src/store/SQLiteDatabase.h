#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace folvia {

// Every failure of the library database. The text is "SQLite error: " followed by
// SQLite's own message, unchanged.
class SQLiteError : public std::runtime_error {
public:
    explicit SQLiteError(std::string message, int code = 0)
        : std::runtime_error("SQLite error: " + message), message_(std::move(message)), code_(code) {}
    const std::string& message() const { return message_; }
    // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_NOTADB …); 0 when not SQLite's own.
    int code() const { return code_; }
    // Whether SQLite found the file damaged or no database at all.
    bool isDamage() const;

protected:
    struct Told {};
    // An error whose text is the whole of `text`.
    SQLiteError(Told, const std::string& text) : std::runtime_error(text), message_(text) {}

private:
    std::string message_;
    int code_ = 0;
};

// A change refused because the database was opened for reading only; the text is the owner's
// reason, as the user is told it.
class ChangeRefused : public SQLiteError {
public:
    explicit ChangeRefused(const std::string& reason) : SQLiteError(Told{}, reason) {}
};

// The one connection to the library database and the only code that calls SQLite.
// Not thread-safe by itself: the store serialises every call.
class SQLiteDatabase {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    struct Blob {
        std::vector<uint8_t> bytes;
        bool operator==(const Blob&) const = default;
    };
    // A value bound to one statement parameter. Booleans bind as int 0/1, times as real
    // seconds since 1970, absent optionals as null.
    class Value {
    public:
        Value(std::string text) : v_(std::move(text)) {}
        Value(const char* text) : v_(std::string(text)) {}
        Value(int64_t i) : v_(i) {}
        Value(int i) : v_(int64_t(i)) {}
        Value(bool b) : v_(int64_t(b ? 1 : 0)) {}
        Value(double d) : v_(d) {}
        Value(Blob b) : v_(std::move(b)) {}
        Value(Null) : v_(Null{}) {}
        static Value null() { return Value(Null{}); }
        template <typename T>
        static Value optional(const std::optional<T>& o)
        {
            return o ? Value(*o) : null();
        }

        const std::variant<std::string, int64_t, double, Blob, Null>& get() const { return v_; }
        bool operator==(const Value&) const = default;

    private:
        std::variant<std::string, int64_t, double, Blob, Null> v_;
    };
    using Values = std::vector<Value>;

    // The current row of a stepped statement; valid until the next step.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
        std::string text(int column) const;           // NULL reads as ""
        std::string_view textView(int column) const;  // the same, valid until the next step
        int64_t int64(int column) const;
        double real(int column) const;
        bool isNull(int column) const;
        std::vector<uint8_t> blob(int column) const;
        std::optional<int64_t> optionalInt(int column) const;
        std::optional<double> optionalReal(int column) const;
        std::optional<std::string> optionalText(int column) const;

    private:
        sqlite3_stmt* statement_;
    };

    enum class Access { readWrite,
                        readOnly };

    // Opens or creates the file read-write without SQLite's own mutex, then switches on
    // write-ahead logging and foreign keys. The owner's lock is the one lock: it runs calls one
    // at a time (SQLite's mutex would be taken again for every column read).
    // `readOnly` opens an existing file for reading alone and writes nothing beside it: no
    // journal mode is set, and unless a write-ahead log with pages in it lies beside the file,
    // the file is read as one that nothing changes (no log or shared-memory file is made).
    explicit SQLiteDatabase(const std::string& path, Access access = Access::readWrite);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs SQL text that returns no rows; statements run in order, the first failure stops the rest.
    void execute(const std::string& sql);

    // Prepares the first statement of `sql`, binds `values` to ?1, ?2 …, steps once and
    // returns the connection's last insert row id.
    int64_t run(const std::string& sql, const Values& values = {});

    // Prepares, binds and steps to the end, turning each row into a record.
    template <typename Record>
    std::vector<Record> query(const std::string& sql, const Values& values,
                              const std::function<Record(const Row&)>& read)
    {
        std::vector<Record> records;
        stepAll(sql, values, [&](const Row& row) { records.push_back(read(row)); });
        return records;
    }
    template <typename Read>
    auto query(const std::string& sql, const Values& values, Read&& read)
        -> std::vector<decltype(read(std::declval<const Row&>()))>
    {
        std::vector<decltype(read(std::declval<const Row&>()))> records;
        stepAll(sql, values, [&](const Row& row) { records.push_back(read(row)); });
        return records;
    }

    // Calls `each` for every row, in step order.
    void stepAll(const std::string& sql, const Values& values, const std::function<void(const Row&)>& each);

    // Runs `body` between "BEGIN" and "COMMIT"; on any error runs "ROLLBACK" (ignoring its
    // own failure) and rethrows the first error. Inside an open transaction the body runs in a
    // savepoint instead, so a store call can join a caller's batch and still undo only its own part.
    template <typename Body>
    auto transaction(Body&& body) -> decltype(body())
    {
        const bool nested = inTransaction();
        execute(nested ? "SAVEPOINT nested" : "BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                execute(nested ? "RELEASE nested" : "COMMIT");
            } else {
                auto result = body();
                execute(nested ? "RELEASE nested" : "COMMIT");
                return result;
            }
        } catch (...) {
            if (nested)
                rollbackToSavepointQuietly();
            else
                rollbackQuietly();
            throw;
        }
    }

    // Runs `body` inside the savepoint `name`; on any error rolls back to it and releases it
    // (ignoring failures of either) and rethrows the first error, so the database is as it was.
    // Savepoints of one name nest, so a caller may wrap a call that uses one.
    template <typename Body>
    auto savepoint(const std::string& name, Body&& body) -> decltype(body())
    {
        execute("SAVEPOINT " + name);
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                execute("RELEASE " + name);
            } else {
                auto result = body();
                execute("RELEASE " + name);
                return result;
            }
        } catch (...) {
            rollbackToSavepointQuietly(name);
            throw;
        }
    }

    // Number of rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // Number of rows changed on this connection since it was opened: it moves with every write.
    int64_t totalChanges() const;

    // Runs "ROLLBACK", ignoring its failure (there may be no open transaction).
    void rollbackQuietly() noexcept;

    // Undoes and closes the innermost "SAVEPOINT nested", ignoring failure.
    void rollbackToSavepointQuietly() noexcept;
    // Undoes and closes the innermost savepoint `name`; a failure of either step is logged,
    // as there is nothing more to undo.
    void rollbackToSavepointQuietly(const std::string& name) noexcept;

    // Whether a transaction is open on the connection.
    bool inTransaction() const;

    // From now on every change to the database fails with ChangeRefused(`reason`); reading goes on.
    void refuseChanges(const std::string& reason);

    // Makes a deterministic one-argument SQL function `name` that maps text to text;
    // NULL gives NULL, any other value is read as UTF-8 text.
    void defineTextFunction(const std::string& name, std::function<std::string(const std::string&)> function);

    // Frees the pages the connection keeps in its cache that no statement holds.
    void releaseMemory();

    sqlite3* handle() const { return handle_; }

private:
    // A prepared statement lent out for one use: from the cache of compiled statements, reset
    // and returned to it afterwards, or (when its text is in use already, or the cache is full)
    // compiled for this use alone.
    class Statement {
    public:
        Statement(SQLiteDatabase& db, const std::string& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        sqlite3_stmt* get() const { return statement_; }

    private:
        sqlite3_stmt* statement_ = nullptr;
        bool* busy_ = nullptr;  // the cache entry's flag, when lent from the cache
    };
    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool busy = false;
    };

    void bind(sqlite3_stmt* statement, const Values& values);
    [[noreturn]] void fail() const;

    sqlite3* handle_ = nullptr;
    std::string refusal_;  // why changes are refused; empty while they are allowed
    // Compiled statements by their text: most statements run again and again (one per song of
    // an import), and compiling one costs more than running it.
    std::unordered_map<std::string, Cached> cache_;
};

}
