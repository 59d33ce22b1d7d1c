#include "store/DamagedLibrary.h"
#include "store/LibraryFixture.h"
#include "store/NumberText.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <ctime>

using namespace folvia;

namespace {

// 2026-03-05T12:00:00Z
constexpr double march5 = 1772712000;

struct BackupsTest : test::LibraryFixture {
    std::filesystem::path folder = dir / "Support" / "Backups";

    void SetUp() override
    {
        // Backup names carry the local date; pin the zone so the names are known.
        const char* zone = std::getenv("TZ");
        savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (savedZone)
            setenv("TZ", savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> savedZone;

    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    int64_t songsIn(const std::filesystem::path& file)
    {
        SQLiteDatabase copy(file.string());
        return copy.query("SELECT COUNT(*) FROM tracks", {}, [](const auto& row) { return row.int64(0); }).at(0);
    }
};

// Every change is refused with exactly `notice`.
template <size_t N>
void expectEachRefused(const std::pair<const char*, std::function<void()>> (&changes)[N], const std::string& notice)
{
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        try {
            change();
            ADD_FAILURE() << "changed";
        } catch (const ChangeRefused& refused) {
            EXPECT_EQ(std::string(refused.what()), notice);
        }
    }
}

}

TEST_F(BackupsTest, TheFirstCallBacksUpAndRemembersTheTime)
{
    addSong({.title = "Kept"});
    Date now = dateFromSeconds(march5) + std::chrono::milliseconds(250);
    store->backupIfDue(now);
    EXPECT_EQ(files(), (std::vector<std::string>{"library-2026-03-05.sqlite"}));
    EXPECT_EQ(songsIn(folder / "library-2026-03-05.sqlite"), 1);
    // The shortest text that reads back as the same number.
    std::string stored = store->meta("lastBackup").value_or("");
    EXPECT_TRUE(stored.starts_with("1772712000.2")) << stored;
    EXPECT_EQ(parseDecimal(stored), secondsSince1970(now));
}

TEST_F(BackupsTest, IsDueOnlyMoreThanTwentyHoursAfterTheLast)
{
    struct Case {
        double after;
        bool writes;
    } cases[] = {{71999, false}, {72000, false}, {72001, true}};
    for (const auto& c : cases) {
        store->setMeta("lastBackup", "1772712000");
        std::filesystem::remove_all(folder);
        store->backupIfDue(dateFromSeconds(march5 + c.after));
        EXPECT_EQ(!files().empty(), c.writes) << c.after;
    }
}

TEST_F(BackupsTest, AStoredTimeThatIsNotANumberCountsAsNever)
{
    for (const char* stored : {"yesterday", "", "nan", "inf", "1772712000abc", "1,5"}) {
        store->setMeta("lastBackup", stored);
        std::filesystem::remove_all(folder);
        store->backupIfDue(dateFromSeconds(march5));
        EXPECT_EQ(files().size(), 1u) << stored;
    }
}

TEST_F(BackupsTest, KeepsTheSevenNewestAndLeavesOtherFilesAlone)
{
    std::filesystem::create_directories(folder);
    for (int day = 1; day <= 9; ++day)
        test::writeFile(folder / ("library-2026-02-0" + std::to_string(day) + ".sqlite"), "old");
    test::writeFile(folder / "notes.txt", "mine");

    store->backupIfDue(dateFromSeconds(march5));

    EXPECT_EQ(files(), (std::vector<std::string>{
                           "library-2026-02-04.sqlite", "library-2026-02-05.sqlite", "library-2026-02-06.sqlite",
                           "library-2026-02-07.sqlite", "library-2026-02-08.sqlite", "library-2026-02-09.sqlite",
                           "library-2026-03-05.sqlite", "notes.txt"}));
}

TEST_F(BackupsTest, ASecondBackupOnTheSameDayReplacesIt)
{
    store->backupIfDue(dateFromSeconds(march5 - 40000));
    addSong({.title = "New"});
    store->backupIfDue(dateFromSeconds(march5 + 40000));
    EXPECT_EQ(files(), (std::vector<std::string>{"library-2026-03-05.sqlite"}));
    EXPECT_EQ(songsIn(folder / "library-2026-03-05.sqlite"), 1);
}

TEST_F(BackupsTest, AFailedCopyLeavesTheDaysEarlierBackup)
{
    store->backupIfDue(dateFromSeconds(march5 - 40000));
    std::string earlier = test::readFile(folder / "library-2026-03-05.sqlite");
    addSong({.title = "New"});
    // A folder where the copy would be written makes VACUUM INTO fail.
    std::filesystem::create_directories(folder / ".partial-library-2026-03-05.sqlite" / "blocker");

    EXPECT_THROW(store->backupIfDue(dateFromSeconds(march5 + 40000)), SQLiteError);

    EXPECT_EQ(test::readFile(folder / "library-2026-03-05.sqlite"), earlier);
    EXPECT_EQ(store->meta("lastBackup"), decimalText(march5 - 40000));
}

TEST_F(BackupsTest, AFolderThatCannotBeMadeIsAnError)
{
    test::writeFile(folder, "a file where the folder should be");
    EXPECT_ANY_THROW(store->backupIfDue(dateFromSeconds(march5)));
    EXPECT_FALSE(store->meta("lastBackup").has_value());
}

// A damaged library is never copied over the good backups, whether or not it was checked first.
TEST_F(BackupsTest, ADamagedLibraryIsReportedAndNeverBackedUp)
{
    addSong({.title = "Kept"});
    EXPECT_FALSE(store->checkIntegrity());
    store.reset();
    test::makeDamagedLibrary(dir / "Support");
    for (bool checkedFirst : {false, true}) {
        SCOPED_TRACE(checkedFirst);
        store = std::make_unique<LibraryStore>(dir / "Support");
        if (checkedFirst) {
            std::optional<std::string> report = store->checkIntegrity();
            ASSERT_TRUE(report);
            EXPECT_NE(report->find("page"), std::string::npos) << *report;
        }
        store->backupIfDue(dateFromSeconds(march5));
        EXPECT_EQ(files(), std::vector<std::string>{});
        EXPECT_FALSE(store->meta("lastBackup"));
        EXPECT_TRUE(store->checkIntegrity());
    }
}

// The library file was lost (deleted, or moved away by hand): the new library made in its place
// never replaces or prunes the backups of the old one, and the old one's backups still put it back.
TEST_F(BackupsTest, ANewLibraryBesideAnotherLibrarysBackupsKeepsItsOwnAndAKeptOnePutsTheOldBack)
{
    addSong({.title = "Good"});
    store->backupIfDue(dateFromSeconds(march5 - 86400));
    for (int day = 1; day <= 8; ++day)  // older backups of the good library, more than seven
        test::writeFile(folder / ("library-2026-02-0" + std::to_string(day) + ".sqlite"), "old");
    const auto good = test::readFile(folder / "library-2026-03-04.sqlite");
    store.reset();
    for (const char* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"})
        std::filesystem::remove(dir / "Support" / name);

    const auto before = files();
    for (int day = 0; day < 2; ++day) {
        store = std::make_unique<LibraryStore>(dir / "Support");  // made new, then opened again
        EXPECT_EQ(store->meta("backupName"), "library-2");
        addSong({.title = "New " + std::to_string(day)});
        store->backupIfDue(dateFromSeconds(march5 - 86400 + day * 86400));
        store.reset();
    }
    std::vector<std::string> expected = before;
    expected.push_back("library-2-2026-03-04.sqlite");
    expected.push_back("library-2-2026-03-05.sqlite");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(test::readFile(folder / "library-2026-03-04.sqlite"), good);
    EXPECT_EQ(songsIn(folder / "library-2-2026-03-05.sqlite"), 2);

    // Putting the good library's backup back: it opens with its songs and goes on backing up
    // under its own name.
    for (const char* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"})
        std::filesystem::remove(dir / "Support" / name);
    std::filesystem::copy_file(folder / "library-2026-03-04.sqlite", dir / "Support" / "library.sqlite");
    store = std::make_unique<LibraryStore>(dir / "Support");
    ASSERT_EQ(store->allTracks("").size(), 1u);
    EXPECT_EQ(store->allTracks("").front().title, "Good");
    EXPECT_FALSE(store->meta("backupName"));
    store->backupIfDue(dateFromSeconds(march5 + 86400));
    EXPECT_EQ(songsIn(folder / "library-2026-03-06.sqlite"), 1);
    EXPECT_EQ(songsIn(folder / "library-2-2026-03-05.sqlite"), 2);
}

// A damaged library stays as it was found: every change is refused with the notice's text, and
// reading goes on.
TEST_F(BackupsTest, ADamagedLibraryRefusesEveryChangeWithTheNoticeAndIsStillRead)
{
    addSong({.title = "Kept"});
    store->backupIfDue(dateFromSeconds(march5));
    store.reset();
    test::makeDamagedLibrary(dir / "Support");
    store = std::make_unique<LibraryStore>(dir / "Support");
    EXPECT_FALSE(store->readOnly());
    ASSERT_TRUE(store->damage());
    EXPECT_TRUE(store->readOnly());
    const std::string notice = store->readOnlyNotice();
    EXPECT_NE(notice.find("reading only"), std::string::npos) << notice;
    EXPECT_NE(notice.find("library-2026-03-05.sqlite"), std::string::npos) << notice;
    EXPECT_NE(notice.find("\u201Clibrary.sqlite\u201D"), std::string::npos) << notice;
    const auto file = dir / "Support" / "library.sqlite";
    const auto bytes = test::readFile(file);

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"adding a song", [&] { addSong({.title = "New"}); }},
        {"a play", [&] { store->recordPlay(1, dateFromSeconds(march5)); }},
        {"a meta value", [&] { store->setMeta("x", "y"); }},
        {"a heart", [&] { store->setFavorite({"audio-Kept"}, true, dateFromSeconds(march5)); }},
        {"an import run", [&] { store->beginImportRun("Dropped"); }},
        {"a transaction", [&] { store->transaction([&] { store->setMeta("x", "y"); }); }},
    };
    expectEachRefused(changes, notice);
    EXPECT_EQ(store->stats().trackCount, 1);
    EXPECT_EQ(store->allTracks("").at(0).title, "Kept");
    EXPECT_EQ(store->meta("x"), std::nullopt);
    store.reset();
    EXPECT_EQ(test::readFile(file), bytes);
}

// A library damaged past opening (cut short, or foreign bytes after SQLite's header) is left as
// it is, byte for byte, with the kept backups named and how to put one back, as an emptied one is.
TEST_F(BackupsTest, ALibraryDamagedPastOpeningIsLeftAsItIsWithTheBackupsNamed)
{
    addSong({.title = "Kept"});
    store->backupIfDue(dateFromSeconds(march5));
    {
        auto guard = store->lock();
        store->database().execute(
            "CREATE TABLE filler(x);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO filler SELECT randomblob(1000) FROM n;");
    }
    store.reset();
    const auto support = dir / "Support";
    const auto file = support / "library.sqlite";
    const std::string whole = test::readFile(file);
    ASSERT_GT(whole.size(), 100'000u);
    std::string garbage = whole.substr(0, 100);
    for (size_t i = 0; garbage.size() < whole.size(); ++i)
        garbage += char(i * 131 + 7);

    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"cut to half", whole.substr(0, whole.size() / 2)},
        {"cut to its header", whole.substr(0, 50)},
        {"garbage after its header", garbage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file, c.bytes);
        try {
            LibraryStore refused(support);
            ADD_FAILURE() << "opened";
        } catch (const LibraryStore::OpenError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("\u201C" + file.string() + "\u201D is damaged, so Folvia left it as it is"), std::string::npos)
                << text;
            EXPECT_NE(text.find("Backups of the library are kept in \u201C" + folder.string() + "\u201D: library-2026-03-05.sqlite"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("To put one back, quit Folvia"), std::string::npos) << text;
        }
        EXPECT_EQ(test::readFile(file), c.bytes);
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
        EXPECT_EQ(files(), std::vector<std::string>{"library-2026-03-05.sqlite"});
    }
}

// A library file the user may not write opens for reading: its notice from the start, every
// change refused with it, no backup (its date couldn't be stored, so one would be made at every
// start), and nothing written in or beside it. Root may write any file, so the store goes by the
// file's permission bits for root; the test, run as root or not, takes the write bits away.
TEST_F(BackupsTest, ALibraryFileThatCantBeWrittenOpensForReadingWithItsNotice)
{
    addSong({.title = "Kept"});
    store->backupIfDue(dateFromSeconds(march5));
    store.reset();
    const auto support = dir / "Support";
    const auto file = support / "library.sqlite";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                           | std::filesystem::perms::others_read);
    const std::string bytes = test::readFile(file);
    const auto lastBackup = test::readFile(folder / "library-2026-03-05.sqlite");

    store = std::make_unique<LibraryStore>(support);
    EXPECT_TRUE(store->readOnly());
    const std::string notice = store->readOnlyNotice();
    EXPECT_NE(notice.find("Folvia may not write the library file \u201C" + file.string() + "\u201D"), std::string::npos)
        << notice;
    EXPECT_NE(notice.find("reading only"), std::string::npos) << notice;
    EXPECT_NE(notice.find("library-2026-03-05.sqlite"), std::string::npos) << notice;
    EXPECT_NE(notice.find("To put one back"), std::string::npos) << notice;
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));

    EXPECT_EQ(store->allTracks("").at(0).title, "Kept");
    EXPECT_EQ(store->damage(), std::nullopt);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"adding a song", [&] { addSong({.title = "New"}); }},
        {"a play", [&] { store->recordPlay(1, dateFromSeconds(march5)); }},
        {"a meta value", [&] { store->setMeta("x", "y"); }},
        {"an import run", [&] { store->beginImportRun("Dropped"); }},
    };
    expectEachRefused(changes, notice);
    store->backupIfDue(dateFromSeconds(march5 + 2 * 86400));
    EXPECT_EQ(files(), std::vector<std::string>{"library-2026-03-05.sqlite"});
    EXPECT_EQ(test::readFile(folder / "library-2026-03-05.sqlite"), lastBackup);
    store.reset();
    EXPECT_EQ(test::readFile(file), bytes);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));

    // Given back its write permission, it is a library like any other again.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    store = std::make_unique<LibraryStore>(support);
    EXPECT_FALSE(store->readOnly());
    addSong({.title = "New"});
    EXPECT_EQ(store->stats().trackCount, 2);
}
