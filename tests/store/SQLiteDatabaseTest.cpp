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
