#include "store/DamagedLibrary.h"
#include "store/LibraryFixture.h"
#include "store/NumberText.h"
#include "support/Fixtures.h"

#include <algorithm>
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
        store = std::make_unique<MacLibraryStore>(dir / "Support");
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
