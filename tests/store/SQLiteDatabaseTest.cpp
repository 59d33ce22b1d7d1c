#include "store/SQLiteDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace folvia;

namespace {

struct SQLiteDatabaseTest : testing::Test {
    test::TempDir dir;
    std::string path = (dir / "test.sqlite").string();
};

std::string journalMode(SQLiteDatabase& db)
{
    return db.query("PRAGMA journal_mode", {}, [](const auto& row) { return row.text(0); }).at(0);
}

}

TEST_F(SQLiteDatabaseTest, OpensInWriteAheadLoggingWithForeignKeys)
{
    {
        SQLiteDatabase db(path);
        EXPECT_EQ(journalMode(db), "wal");
        db.execute("CREATE TABLE t (x)");
    }
    SQLiteDatabase again(path);
    EXPECT_EQ(journalMode(again), "wal");
    auto fk = again.query("PRAGMA foreign_keys", {}, [](const auto& row) { return row.int64(0); });
    EXPECT_EQ(fk.at(0), 1);
}

// Its owner's lock serialises every call; SQLite's own mutex would be taken again for every
// column read.
TEST_F(SQLiteDatabaseTest, TheConnectionLeavesLockingToItsOwner)
{
    SQLiteDatabase db(path);
    EXPECT_EQ(sqlite3_db_mutex(db.handle()), nullptr);
}

TEST_F(SQLiteDatabaseTest, OpeningInAMissingFolderFailsWithSQLitesMessage)
{
    try {
        SQLiteDatabase db((dir / "missing" / "x.sqlite").string());
        FAIL() << "opened";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite error: unable to open database file");
    }
}

TEST_F(SQLiteDatabaseTest, AFileThatIsNotADatabaseIsRefused)
{
    FILE* f = fopen(path.c_str(), "w");
    fputs("this is not a database, just some text that is long enough to be a header....", f);
    fclose(f);
    EXPECT_THROW(SQLiteDatabase db(path), SQLiteError);
}

TEST_F(SQLiteDatabaseTest, BindsEveryKindOfValueAndReadsThemBack)
{
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE t (a, b, c, d, e)");
    int64_t id = db.run("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)",
                        {"Émile", int64_t(1) << 40, 2.5, SQLiteDatabase::Blob{}, SQLiteDatabase::Value::null()});
    EXPECT_EQ(id, 1);
    db.stepAll("SELECT a, b, c, d, typeof(d), e FROM t", {}, [](const SQLiteDatabase::Row& row) {
        EXPECT_EQ(row.text(0), "Émile");
        EXPECT_EQ(row.int64(1), int64_t(1) << 40);
        EXPECT_DOUBLE_EQ(row.real(2), 2.5);
        EXPECT_EQ(row.text(4), "blob");  // empty data is a zero-length blob, not NULL
        EXPECT_TRUE(row.isNull(5));
        EXPECT_EQ(row.text(5), "");
        EXPECT_FALSE(row.optionalInt(5).has_value());
    });
}

TEST_F(SQLiteDatabaseTest, NumberedParametersReuseOneValue)
{
    SQLiteDatabase db(path);
    auto rows = db.query("SELECT ?1 || ?1 || ?1", {"ab"}, [](const auto& row) { return row.text(0); });
    EXPECT_EQ(rows.at(0), "ababab");
}

TEST_F(SQLiteDatabaseTest, TextWithAnEmbeddedZeroIsCutThere)
{
    SQLiteDatabase db(path);
    auto rows = db.query("SELECT ?1", {std::string("ab\0cd", 5)}, [](const auto& row) { return row.text(0); });
    EXPECT_EQ(rows.at(0), "ab");
}

TEST_F(SQLiteDatabaseTest, AFailingScriptKeepsTheStatementsBeforeIt)
{
    SQLiteDatabase db(path);
    EXPECT_THROW(db.execute("CREATE TABLE a (x); CREATE TABLE b (x); CREATE TABLE a (x);"), SQLiteError);
    auto tables = db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table'", {},
                           [](const auto& row) { return row.int64(0); });
    EXPECT_EQ(tables.at(0), 2);
}

TEST_F(SQLiteDatabaseTest, ErrorsCarrySQLitesMessageAndNothingMore)
{
    SQLiteDatabase db(path);
    try {
        db.run("SELECT * FROM nowhere");
        FAIL();
    } catch (const SQLiteError& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite error: no such table: nowhere");
        EXPECT_EQ(e.message(), "no such table: nowhere");
    }
    EXPECT_THROW(db.run("SELECT ?1", {1, 2}), SQLiteError);  // more values than parameters
    EXPECT_THROW(db.run(""), SQLiteError);                   // no statement at all
}

TEST_F(SQLiteDatabaseTest, QueriesWithNoRowsAndUpdatesMatchingNothingSucceed)
{
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE t (x)");
    EXPECT_TRUE(db.query("SELECT x FROM t", {}, [](const auto& row) { return row.int64(0); }).empty());
    EXPECT_NO_THROW(db.run("UPDATE t SET x = 1 WHERE x = 2"));
}

TEST_F(SQLiteDatabaseTest, AFailedTransactionRollsBackAndRethrowsTheFirstError)
{
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE t (x UNIQUE)");
    EXPECT_THROW(db.transaction([&] {
        db.run("INSERT INTO t VALUES (1)");
        db.run("INSERT INTO t VALUES (1)");
    }),
                 SQLiteError);
    auto count = db.query("SELECT count(*) FROM t", {}, [](const auto& row) { return row.int64(0); });
    EXPECT_EQ(count.at(0), 0);
    // The connection is usable again: no transaction was left open.
    EXPECT_NO_THROW(db.transaction([&] { db.run("INSERT INTO t VALUES (2)"); }));
}

TEST_F(SQLiteDatabaseTest, ATransactionInsideAnotherUndoesOnlyItsOwnPart)
{
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE t (x UNIQUE)");
    db.transaction([&] {
        db.run("INSERT INTO t VALUES (1)");
        EXPECT_THROW(db.transaction([&] {
            db.run("INSERT INTO t VALUES (2)");
            db.run("INSERT INTO t VALUES (1)");
        }),
                     SQLiteError);
        EXPECT_TRUE(db.inTransaction());
        db.transaction([&] { db.run("INSERT INTO t VALUES (3)"); });
    });
    EXPECT_FALSE(db.inTransaction());
    auto rows = db.query("SELECT x FROM t ORDER BY x", {}, [](const auto& row) { return row.int64(0); });
    EXPECT_EQ(rows, (std::vector<int64_t>{1, 3}));
}

// Statements are kept compiled between uses: a statement run again inside its own rows, a
// statement run after its table changed, and a failed run leave nothing behind that changes
// the next answer.
TEST_F(SQLiteDatabaseTest, StatementsUsedAgainGiveFreshAnswers)
{
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE t (x INTEGER PRIMARY KEY, y TEXT)");
    const std::string insert = "INSERT INTO t (x, y) VALUES (?, ?)";
    const std::string select = "SELECT x, y FROM t WHERE x >= ? ORDER BY x";
    for (int x = 1; x <= 3; ++x)
        db.run(insert, {x, "v" + std::to_string(x)});

    // The same text inside its own rows: each run has its own bindings and position.
    std::vector<std::string> pairs;
    db.stepAll(select, {2}, [&](const SQLiteDatabase::Row& outer) {
        db.stepAll(select, {outer.int64(0)}, [&](const SQLiteDatabase::Row& inner) {
            pairs.push_back(outer.text(1) + inner.text(1));
        });
    });
    EXPECT_EQ(pairs, (std::vector<std::string>{"v2v2", "v2v3", "v3v3"}));

    // A failed run (a duplicate key) and a run with fewer values than the last: nothing of the
    // earlier bindings stays.
    EXPECT_THROW(db.run(insert, {1, "again"}), SQLiteError);
    db.run(insert, {4});
    auto read = [&] {
        return db.query(select, {0}, [](const SQLiteDatabase::Row& row) { return row.isNull(1) ? "null" : row.text(1); });
    };
    EXPECT_EQ(read(), (std::vector<std::string>{"v1", "v2", "v3", "null"}));

    // A changed table is read as it is now, and statements kept compiled don't keep it from
    // being dropped.
    db.execute("ALTER TABLE t ADD COLUMN z INTEGER DEFAULT 7");
    EXPECT_EQ(db.query("SELECT z FROM t WHERE x = ?", {1}, [](const auto& row) { return row.int64(0); }), std::vector<int64_t>{7});
    db.execute("DROP TABLE t");
    EXPECT_THROW(read(), SQLiteError);
}
