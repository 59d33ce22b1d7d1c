/*
 * Checks how FileShare reads this computer's sharing and sleep state, and which commands it issues
 * to change them. Everything outside is replaced through a ShareSystem: a FakeRunner gives canned
 * answers and records the runs, while smb.conf and logind.conf live in a temporary folder. Most
 * status tests fill in the answers first, take a ShareStatus, then hand that snapshot to turnOn or
 * turnOff and compare the recorded arguments. The sleep tests go through the same ShareSystem,
 * where the desktop's name decides whether gsettings, logind or neither is consulted.
 */
#include "sharing/Admin.h"
#include "sharing/AdminVerbs.h"
#include "sharing/FileShare.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "sharing/FakeRunner.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using test::FakeRunner;

// Gives a listing of two shares. The parameters shape the first one, while "Other" stays writable
// and open to guests, so a test can tell whether the right record was picked.
QString userShares(const std::string& path, const std::string& acl = "Everyone:R,", const std::string& guest = "n")
{
    return QString::fromStdString("[folvia]\npath=" + path + "\ncomment=Folvia's music\nusershare_acl=" + acl
                                  + "\nguest_ok=" + guest + "\n\n[Other]\npath=/srv/other\ncomment=\nusershare_acl="
                                  + "Everyone:F,\nguest_ok=y\n");
}

// A computer with no SMB server, no network interfaces and no configuration files until a test
// writes them. Members initialise in order: `dir` must exist before `music` can take its canonical
// path.
struct FileShareStatus : testing::Test {
    test::TempDir dir;
    fs::path music = fs::canonical(dir.path()) / "Music" / "Folvia";
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    ShareSystem system;

    FileShareStatus()
    {
        fs::create_directories(music);
        // The same runner is shared, not copied, so answers a test adds later still reach
        // `system`.
        system.runner = runner;
        system.smbPort = 9;  // nothing listens on the discard port
        system.sambaConfig = dir / "smb.conf";
        system.logindConfigs = {dir / "logind.conf"};
        system.interfaces = [] { return std::vector<std::pair<std::string, std::string>>{}; };
        // Exit code 0 for the helper, so tests that turn a share on or off see the administrator's
        // step succeed.
        runner->answers["/usr/bin/pkexec " + Admin::helperPath()] = {0, "", ""};
    }
};

TEST(FileShare, readsUserSharesAndTheirAccess)
{
    const auto records = FileShare::parseUserShares(userShares("/home/ann/Music/Folvia"));
    ASSERT_EQ(records.size(), 2u);
    // 'O' is 79 and 'f' is 102, so "Other" comes first although the listing gives it second.
    EXPECT_EQ(records[0].record, "Other");  // sorted by name, code-point order
    EXPECT_FALSE(records[0].readOnly);
    EXPECT_TRUE(records[0].guest);
    EXPECT_EQ(records[1], (ShareRecord{"folvia", "folvia", "/home/ann/Music/Folvia", true, true, false}));

    // All the entries of an access list count, not just Everyone's: one F for ann makes the share
    // writable, while d, which denies her access, leaves it read-only.
    EXPECT_FALSE(FileShare::parseUserShares("[a]\npath=/x\nusershare_acl=Everyone:R,ann:F,\n")[0].readOnly);
    EXPECT_TRUE(FileShare::parseUserShares("[a]\npath=/x\nusershare_acl=Everyone:R,ann:d,\n")[0].readOnly);
}

TEST_F(FileShareStatus, findsTheMusicFoldersShareThroughLinksAndUnicodeForms)
{
    // The folder reached through a symbolic link, and listed with a decomposed "é".
    const fs::path accented = fs::canonical(dir.path()) / "Musique\xC3\xA9" / "Folvia";
    // On disk the é is the bytes C3 A9, in the listing it is 65 CC 81. Comparing the paths byte by
    // byte would miss the share, as would comparing them without resolving the link.
    fs::create_directories(accented);
    fs::create_symlink(fs::canonical(dir.path()) / "Musique\xC3\xA9", dir / "Link");
    const std::string decomposed = (fs::canonical(dir.path()) / "Musique"
                                                                "e\xCC\x81"
                                    / "Folvia")
                                       .string();
    runner->answers["/usr/bin/net usershare"] = {0, userShares(decomposed), ""};
    // Names from smb.conf count as taken too, lower-cased, except [global], which holds settings
    // and is no share.
    test::writeFile(system.sambaConfig, "[global]\nworkgroup = X\n[Printers]\n[FOLVIA 2]\npath=/srv\n");

    const ShareStatus status = FileShare::status(dir / "Link" / "Folvia", system);
    ASSERT_TRUE(status.share);
    EXPECT_EQ(status.share->record, "folvia");
    EXPECT_EQ(status.namesInUse, (std::set<std::string>{"folvia", "other", "printers", "folvia 2"}));
    EXPECT_FALSE(status.fileSharingOn);
    EXPECT_TRUE(status.storeWritable);
    // "folvia" comes from the listing and "folvia 2" from smb.conf, so the first free number is 3.
    EXPECT_EQ(FileShare::newShareName(status.namesInUse), "Folvia 3");
}

TEST_F(FileShareStatus, aFailedListingGivesNoShareAndANewShareIsFolvia)
{
    // Exit code 255 is what makes the store count as not writable; the test above gets the
    // opposite from exit code 0. The folder asked about doesn't exist either, and status must
    // still return normally.
    runner->answers["/usr/bin/net usershare"] = {255, "", "net usershare: cannot open usershare directory"};
    const ShareStatus status = FileShare::status(dir / "missing" / "Folvia", system);
    EXPECT_FALSE(status.share);
    EXPECT_TRUE(status.namesInUse.empty());
    EXPECT_FALSE(status.storeWritable);

    // With no share in the status, turnOn has to choose a name itself, and with no names in use
    // that is plain "Folvia".
    FileShare::turnOn(music, status, *runner);
    ASSERT_EQ(runner->adminRuns().size(), 1u);
    EXPECT_EQ(runner->adminRuns()[0], (std::vector<std::string>{"share", status.userName, music.string(), "Folvia"}));
}

TEST_F(FileShareStatus, turningOnAgainResetsTheExistingShareByItsName)
{
    runner->answers["/usr/bin/net usershare"] = {0, userShares(music.string(), "Everyone:F,"), ""};
    const ShareStatus status = FileShare::status(music, system);
    ASSERT_TRUE(status.share);
    EXPECT_FALSE(status.share->readOnly);
    // Both calls get the status taken before either ran. The name must come from its record,
    // "folvia": a newly chosen one would be "Folvia 2" and leave the writable share in place.
    FileShare::turnOn(music, status, *runner);
    FileShare::turnOff(status, *runner);
    EXPECT_EQ(runner->adminRuns(), (std::vector<std::vector<std::string>>{
                                       {"share", status.userName, music.string(), "folvia"},
                                       {"unshare", status.userName, "folvia"}}));
}

TEST(FileShare, newShareNamesSkipNamesInUseInAnyCase)
{
    // Names in use are passed in lower case, as status gives them, so the candidate has to be
    // folded before it is looked up. Numbering starts at 2.
    EXPECT_EQ(FileShare::newShareName({}), "Folvia");
    EXPECT_EQ(FileShare::newShareName({"music"}), "Folvia");
    EXPECT_EQ(FileShare::newShareName({"folvia"}), "Folvia 2");
    EXPECT_EQ(FileShare::newShareName({"folvia", "folvia 2"}), "Folvia 3");
}

TEST_F(FileShareStatus, seesAnSMBServerAcceptingOnThisComputer)
{
    // This server speaks no SMB: accepting a connection is enough to count as file sharing being
    // on.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    system.smbPort = server.serverPort();
    EXPECT_TRUE(FileShare::status(music, system).fileSharingOn);
    // The port is now closed, so the second status must probe again and not reuse the first
    // result.
    server.close();
    EXPECT_FALSE(FileShare::status(music, system).fileSharingOn);
}

TEST(FileShare, keepsTheAddressesAPlayerCanUseWiredAndWirelessFirst)
{
    const std::vector<std::pair<std::string, std::string>> interfaces = {
        {"docker0", "172.17.0.1"}, {"wlp2s0", "192.168.1.30"}, {"tun0", "10.8.0.2"}, {"eth0", "169.254.3.3"}, {"virbr0", "192.168.122.1"}, {"enp3s0", "192.168.1.20"}, {"zz9", "10.1.1.1"}, {"lo", "127.0.0.1"}, {"enp3s0", "192.168.5.5"}, {"veth12", "10.0.0.9"}, {"br-1a", "172.18.0.1"}};
    // Loopback, container, bridge and tunnel interfaces drop out by name, and eth0 by its
    // link-local 169.254 address. Wired enp3s0 keeps both its addresses, wireless wlp2s0 follows,
    // and the unknown zz9 is kept but comes last.
    EXPECT_EQ(FileShare::preferredAddresses(interfaces),
              (std::vector<std::string>{"192.168.1.20", "192.168.5.5", "192.168.1.30", "10.1.1.1"}));
}

TEST_F(FileShareStatus, readsTheSleepSettingFromTheDesktopElseFromLogind)
{
    struct Case {
        std::string desktop;                 // XDG_CURRENT_DESKTOP
        std::optional<std::string> type;     // gsettings' answer; none when the schema is missing
        std::optional<std::string> timeout;  // gsettings' answer
        std::optional<std::string> logind;   // logind.conf; none when there is none
        // 0 means the computer doesn't go to sleep by itself; none means the setting couldn't be
        // determined.
        std::optional<int> minutes;
        // True for an explicit choice to stay awake, not for every 0: a timeout of 0 or a
        // commented-out IdleAction leaves it false.
        bool keptAwake = false;
    };
    const std::string suspend = "[Login]\nIdleAction=suspend\nIdleActionSec=15min\n";
    // Seconds become whole minutes, rounded down: 1200 gives 20, and "uint32 90", with the type
    // gsettings may print, gives 1. Hibernating counts as sleeping, and without an IdleActionSec
    // logind's default of 30 minutes applies.
    const std::vector<Case> cases = {
        {"GNOME", "'suspend'", "1200", std::nullopt, 20},
        {"ubuntu:GNOME", "'suspend'", "uint32 90", std::nullopt, 1},
        {"GNOME", "'nothing'", "1200", std::nullopt, 0, true},
        {"GNOME", "'suspend'", "0", std::nullopt, 0},
        {"GNOME", "'suspend'", "soon", std::nullopt, std::nullopt},
        // GNOME's own setting decides, not logind's.
        {"GNOME", std::nullopt, std::nullopt, suspend, std::nullopt},
        {"", std::nullopt, std::nullopt, suspend, 15},
        {"", std::nullopt, std::nullopt, "[Login]\n#IdleAction=suspend\n", 0},
        {"", std::nullopt, std::nullopt, "[Login]\nIdleAction=hibernate\n", 30},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // KDE and Xfce suspend by their own settings, whatever GNOME's schema or logind say.
        {"KDE", "'suspend'", "1200", "[Login]\n", std::nullopt},
        {"XFCE", std::nullopt, std::nullopt, "[Login]\n", std::nullopt},
    };
    for (const Case& c : cases) {
        runner->answers.clear();
        system.desktop = c.desktop;
        if (c.type)
            runner->answers["/usr/bin/gsettings get sleep-inactive-ac-type"] = {0, QString::fromStdString(*c.type + "\n"), ""};
        if (c.timeout)
            runner->answers["/usr/bin/gsettings get sleep-inactive-ac-timeout"] = {0, QString::fromStdString(*c.timeout), ""};
        // A file left by the case before would leak into this one: the row with no logind.conf
        // would find the hibernate setting and report 30 instead of none.
        fs::remove(system.logindConfigs[0]);
        if (c.logind)
            test::writeFile(system.logindConfigs[0], *c.logind);
        const std::string shown = c.desktop + " " + c.type.value_or("-") + " " + c.logind.value_or("-");
        EXPECT_EQ(FileShare::sleepMinutes(system), c.minutes) << shown;
        EXPECT_EQ(FileShare::keptAwake(system), c.keptAwake) << shown;
    }

    // The helper's drop-in, later than logind's own setting, overrides it, and can be undone.
    system.desktop = "";
    const fs::path dropIns = dir / "logind.conf.d";
    // An entry can be a file or a folder of drop-ins, and later entries win: the 15 minutes from
    // logind.conf give way to "ignore", hence 0.
    system.logindConfigs = {dir / "logind.conf", dropIns};
    test::writeFile(dir / "logind.conf", suspend);
    fs::create_directories(dropIns);
    test::writeFile(dropIns / AdminVerbs::keepAwakeDropIn, "[Login]\nIdleAction=ignore\n");
    EXPECT_EQ(FileShare::sleepMinutes(system), 0);
    EXPECT_TRUE(FileShare::keptAwake(system));
}

TEST_F(FileShareStatus, keepsAwakeWhereTheDesktopDecidesAndUndoesIt)
{
    struct Case {
        std::string desktop;
        std::vector<std::string> neverSleep;  // the gsettings arguments, or the helper's verb
        std::vector<std::string> allowSleep;
    };
    const std::vector<Case> cases = {
        {"GNOME", {"set", FileShare::powerSchema, "sleep-inactive-ac-type", "nothing"}, {"reset", FileShare::powerSchema, "sleep-inactive-ac-type"}},
        {"", {"never-sleep"}, {"allow-sleep"}},
    };
    for (const Case& c : cases) {
        auto fresh = std::make_shared<FakeRunner>();
        // Both routes would succeed here, so the recorded arguments alone show which one the
        // desktop's name selected.
        fresh->answers["/usr/bin/pkexec " + Admin::helperPath()] = {0, "", ""};
        fresh->answers["/usr/bin/gsettings set sleep-inactive-ac-type"] = {0, "", ""};
        fresh->answers["/usr/bin/gsettings reset sleep-inactive-ac-type"] = {0, "", ""};
        system.runner = fresh;
        system.desktop = c.desktop;
        FileShare::neverSleep(system);
        FileShare::allowSleep(system);
        std::vector<std::vector<std::string>> done;
        // A pkexec run has the helper's path as its first argument; dropping it leaves the verb to
        // compare.
        for (const FakeRunner::Run& run : fresh->runs())
            done.push_back(run.tool == "/usr/bin/pkexec" ? std::vector<std::string>(run.args.begin() + 1, run.args.end())
                                                         : run.args);
        // Comparing the whole list also proves that neither call ran anything more.
        EXPECT_EQ(done, (std::vector<std::vector<std::string>>{c.neverSleep, c.allowSleep})) << c.desktop;
    }

    // Under a desktop that keeps its own setting, nothing is changed and the failure says why.
    auto fresh = std::make_shared<FakeRunner>();
    system.runner = fresh;
    system.desktop = "KDE";
    try {
        FileShare::neverSleep(system);
        ADD_FAILURE() << "kept awake under KDE";
    } catch (const Admin::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("can't change"), std::string::npos) << failure.what();
    }
    // Unlike neverSleep, allowSleep has nothing to undo here and must return without throwing.
    FileShare::allowSleep(system);
    // Checked before status is called, since status uses the same runner and may add runs of its
    // own.
    EXPECT_TRUE(fresh->runs().empty());
    const ShareStatus status = FileShare::status(music, system);
    EXPECT_TRUE(status.desktopKeepsSleep);
    EXPECT_FALSE(status.sleepMinutes);
}

}
}
