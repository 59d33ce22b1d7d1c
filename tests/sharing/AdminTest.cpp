/*
 * Tests how sharing changes gain administrator rights, from the argument checks to the helper
 * itself. The checks in AdminVerbs are run against tables of accepted and refused input.
 * Admin::run is driven through a FakeRunner, which records each command and answers from a table,
 * so those tests raise no password prompt and change nothing on the machine. The last tests use
 * the real pieces: one parses the policy file, the other starts the helper binary without pkexec
 * and expects it to refuse.
 */
#include "sharing/Admin.h"
#include "sharing/AdminVerbs.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "sharing/FakeRunner.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using test::FakeRunner;

// An argument list, verb first, and whether AdminVerbs::refusal() should let it through.
struct VerbCase {
    std::vector<std::string> arguments;
    bool accepted;
};

TEST(AdminVerbs, acceptOnlyTheAppsOwnNamesAndPaths)
{
    // The test doesn't create this folder, so the accepted rows pass only while refusal() judges
    // the path as text. Existence, ownership and links are left to refuseFolder(), tested below.
    const std::string folder = "/home/ann/Music/Folvia";
    // Several rows sit on either side of a limit. A user name of 256 characters passes and one of
    // 257 doesn't. A numbered share runs from 2 to 999 without leading zeros, so "Folvia 2" and
    // "Folvia 999" pass while "Folvia 1", "Folvia 02" and "Folvia 1000" fail. The name with a zero
    // byte is built with an explicit length of 5, since a plain literal would be cut to "ann" and
    // be accepted.
    const std::vector<VerbCase> cases = {
        {{"share", "ann", folder, "Folvia"}, true},
        {{"share", "ann", folder, "Folvia 2"}, true},
        {{"share", "_svc-1", folder, "Folvia 999"}, true},
        {{"unshare", "ann", "Folvia 12"}, true},
        {{"unshare", "ann", "folvia 3"}, true},
        {{"never-sleep"}, true},
        {{"allow-sleep"}, true},
        // Any name a user database may hold gets through, directory accounts included: no shell
        // ever sees it, and the helper acts only for the name the database gives its caller.
        {{"share", "Ann", folder, "Folvia"}, true},
        {{"share", "first.last", folder, "Folvia"}, true},
        {{"unshare", "ann@example.org", "Folvia"}, true},
        {{"share", "ann smith", folder, "Folvia"}, true},
        {{"share", "ann;id", folder, "Folvia"}, true},
        {{"share", "$(id)", folder, "Folvia"}, true},
        {{"share", std::string(256, 'a'), folder, "Folvia"}, true},
        // Names no tool may be handed: an option, a path, control characters.
        {{"share", "-root", folder, "Folvia"}, false},
        {{"share", "--help", folder, "Folvia"}, false},
        {{"share", "ann/..", folder, "Folvia"}, false},
        {{"share", "ann\n", folder, "Folvia"}, false},
        {{"share", "ann\x7f", folder, "Folvia"}, false},
        {{"share", std::string("ann\0x", 5), folder, "Folvia"}, false},
        {{"share", "", folder, "Folvia"}, false},
        {{"share", std::string(257, 'a'), folder, "Folvia"}, false},
        // Share names other than the app's own.
        {{"share", "ann", folder, "Folvia2"}, false},
        {{"share", "ann", folder, "Folvib"}, false},
        {{"share", "ann", folder, "Folvia 1"}, false},
        {{"share", "ann", folder, "Folvia 02"}, false},
        {{"share", "ann", folder, "Folvia 1000"}, false},
        {{"share", "ann", folder, "Folvia; rm -rf /"}, false},
        {{"share", "ann", folder, "Folvia\"x"}, false},
        {{"share", "ann", folder, "Folvia $(id)"}, false},
        {{"share", "ann", folder, "Folvia\n2"}, false},
        {{"unshare", "ann", "homes"}, false},
        // Paths other than a music folder's.
        {{"share", "ann", "/home/ann/Music/Folvia/", "Folvia"}, false},
        {{"share", "ann", "/home/ann/Music/../../../etc/Folvia", "Folvia"}, false},
        {{"share", "ann", "/home/ann/./Folvia", "Folvia"}, false},
        {{"share", "ann", "/home//ann/Folvia", "Folvia"}, false},
        {{"share", "ann", "home/ann/Music/Folvia", "Folvia"}, false},
        {{"share", "ann", "/etc", "Folvia"}, false},
        {{"share", "ann", "/home/ann/Music/Folvia\n/etc/Folvia", "Folvia"}, false},
        {{"share", "ann", "/home/ann/Music/Fol via", "Folvia"}, false},
        {{"share", "ann", "/home/ann/$(id)/Folvia;", "Folvia"}, false},
        // Unknown verbs and wrong counts.
        {{}, false},
        {{"sh", "-c", "id"}, false},
        {{"share", "ann", folder}, false},
        {{"share", "ann", folder, "Folvia", "extra"}, false},
        {{"never-sleep", "now"}, false},
        {{"allow-sleep", "now"}, false},
        {{"unshare", "ann"}, false},
    };
    for (const VerbCase& c : cases) {
        // Brackets keep empty arguments and stray whitespace visible in a failure message: "share"
        // followed by an empty name prints as "[share] []".
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += "[" + a + "] ";
        // refusal() returns a reason when it refuses and nothing when it accepts, hence the
        // negation.
        EXPECT_EQ(!AdminVerbs::refusal(c.arguments).has_value(), c.accepted) << shown;
    }
}

TEST(AdminVerbs, theFolderMustBeTheUsersOwnRealMusicFolder)
{
    test::TempDir home;
    // The temporary directory may itself be reached through a symbolic link. Without the canonical
    // form, the rows that should pass could be refused for that link.
    const fs::path real = fs::canonical(home.path());
    fs::create_directories(real / "Music" / "Folvia");
    fs::create_directories(real / "Elsewhere" / "Folvia");
    fs::create_directories(real / "Music" / "NotIt");
    // The target, Elsewhere/Folvia, is accepted under its direct path, so refusing Linked/Folvia
    // can only be due to the link on the way.
    fs::create_symlink(real / "Elsewhere", real / "Linked");
    // This folder has the right name and the right owner, which leaves its place outside the home
    // as the only ground for refusal.
    test::TempDir outside;
    fs::create_directories(outside / "Folvia");

    // The home is a field of its own so that a row can pair a good folder with a home that is too
    // wide.
    struct Case {
        fs::path path;
        uid_t uid;
        bool accepted;
        std::string home = {};  // the temporary home when empty
    };
    // The refused rows mostly change one thing from an accepted row, so a failure points at a
    // single rule. Adding 1 to the user id stands for another owner without needing a second
    // account.
    const std::vector<Case> cases = {
        {real / "Music" / "Folvia", getuid(), true},
        {real / "Music" / "Folvia", getuid(), false, "/"},        // a home of "/" holds every folder
        {real / "Music" / "Folvia", getuid(), false, "/tmp/.."},  // the same, by another name
        {real / "Elsewhere" / "Folvia", getuid(), true},
        {real / "Linked" / "Folvia", getuid(), false},                // through a symbolic link
        {real / "Music" / "Missing" / "Folvia", getuid(), false},     // not there
        {fs::canonical(outside.path()) / "Folvia", getuid(), false},  // outside the home folder
        {real / "Music" / "Folvia", getuid() + 1, false},             // someone else's
        {real / "Music" / "NotIt", getuid(), false},                  // not named Folvia
    };
    for (const Case& c : cases)
        EXPECT_EQ(!AdminVerbs::refuseFolder(c.path.string(), c.uid, c.home.empty() ? real.string() : c.home)
                       .has_value(),
                  c.accepted)
            << c.path << " in " << c.home;
}

TEST(Admin, runsTheHelperThroughPkexecAndReadsItsOutcome)
{
    // The result the fake pkexec gives, and what the caller of Admin::run should see for it.
    struct Case {
        CommandResult result;
        std::string outcome;  // "ok", "cancelled", or the failure's text
    };
    // Status 126 means the prompt was dismissed and becomes Cancelled; the other non-zero statuses
    // here become a Failure. Its text is the error output with surrounding whitespace trimmed, so
    // " \n\t" trims to nothing and gives the general message, as empty output does. With status 0,
    // text on stderr is ignored.
    const std::vector<Case> cases = {
        {{0, "", "warning on stderr"}, "ok"},
        {{126, "", "Error executing command as another user: Request dismissed"}, "cancelled"},
        {{127, "", "  Error executing command as another user: Not authorized\n"},
         "Error executing command as another user: Not authorized"},
        {{1, "", "Samba refused to share the music folder.\n"}, "Samba refused to share the music folder."},
        {{1, "", " \n\t"}, "The command failed."},
        {{-1, "", ""}, "The command failed."},
    };
    for (const Case& c : cases) {
        FakeRunner runner;
        // FakeRunner looks answers up by the tool and its first argument, which for pkexec is the
        // helper's path. The verb isn't part of the key.
        runner.answers["/usr/bin/pkexec " + Admin::helperPath()] = c.result;
        // Stays "ok" unless an exception replaces it, because run() reports success just by
        // returning.
        std::string outcome = "ok";
        try {
            Admin::run(runner, {"unshare", "ann", "Folvia"});
        } catch (const Admin::Cancelled&) {
            outcome = "cancelled";
        } catch (const Admin::Failure& failure) {
            outcome = failure.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        // Has to be an ASSERT: the next lines index the first run, which would be out of bounds if
        // nothing had run.
        ASSERT_EQ(runner.runs().size(), 1u);
        EXPECT_EQ(runner.runs()[0].tool, "/usr/bin/pkexec");
        EXPECT_EQ(runner.runs()[0].args, (std::vector<std::string>{Admin::helperPath(), "unshare", "ann", "Folvia"}));
    }
}

TEST(Admin, refusesWhatTheHelperWouldRefuseWithoutAPrompt)
{
    FakeRunner runner;
    EXPECT_THROW(Admin::run(runner, {"share", "ann", "/tmp/x; rm -rf ~", "Folvia"}), Admin::Failure);
    // The exception alone proves little, since the fake answers unknown commands with status 1,
    // which would raise a Failure too. The empty record shows that the refusal came before pkexec
    // was started.
    EXPECT_TRUE(runner.runs().empty());
}

TEST(Admin, saysWhatIsNotInstalledAndHowToInstallIt)
{
    // The tools reported as missing, the phrases the message must hold, and those it must leave
    // out.
    struct Case {
        std::set<std::string> missing;
        std::vector<std::string> says;
        std::vector<std::string> doesNotSay;
    };
    const std::string pkexecInstall = "“sudo apt-get install pkexec”";
    const std::string helperInstall = "“sudo cmake --install build/release --component sharing-helper”";
    const std::vector<Case> cases = {
        {{Admin::pkexec}, {"pkexec, which isn't installed", pkexecInstall}, {helperInstall}},
        {{Admin::helperPath()}, {"Folvia's sharing helper isn't installed", helperInstall}, {pkexecInstall}},
        {{Admin::pkexec, Admin::helperPath()}, {pkexecInstall, helperInstall}, {}},
    };
    for (const Case& c : cases) {
        FakeRunner runner;
        // Makes installed() return false for these exact paths.
        runner.missing = c.missing;
        // What running a missing pkexec gives.
        runner.answers["/usr/bin/pkexec " + Admin::helperPath()] = {-1, "", "execvp: No such file or directory"};
        // If nothing is thrown this stays empty, and the searches for expected phrases below fail.
        std::string message;
        try {
            Admin::run(runner, {"never-sleep"});
        } catch (const Admin::Failure& failure) {
            message = failure.what();
        }
        for (const std::string& words : c.says)
            EXPECT_NE(message.find(words), std::string::npos) << message;
        // With one piece missing, the message mustn't tell the user to install the other one as
        // well.
        for (const std::string& words : c.doesNotSay)
            EXPECT_EQ(message.find(words), std::string::npos) << message;
        // The missing pieces must be noticed beforehand through installed(), not by trying the
        // command.
        EXPECT_TRUE(runner.runs().empty());
    }
}

// The policy installed with the helper: every verb asks for an administrator's password, at
// the verb's own prompt, and the share prompt says what sharing changes besides the share.
TEST(SharingHelper, everyVerbHasAnAdministratorPolicy)
{
    QFile file(FOLVIA_HELPER_POLICY);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::map<std::string, std::map<std::string, std::string>> actions;  // argv1 -> element -> text
    // Gathers the action being read. It is emptied at the action's start tag and filed under its
    // verb at the end tag, so values can't leak from one action into the next.
    std::map<std::string, std::string> current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("action")) {
            current.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("annotate")) {
            const std::string key = xml.attributes().value("key").toString().toStdString();
            // readElementText() also consumes the end tag, so the loop goes on after the whole
            // element.
            current[key] = xml.readElementText().toStdString();
        } else if (xml.isStartElement()) {
            const std::string name = xml.name().toString().toStdString();
            // The rfind from position 0 is a prefix test: it picks up allow_any, allow_inactive
            // and allow_active, but not their parent element.
            if (name == "message" || name.rfind("allow_", 0) == 0)
                current[name] = xml.readElementText().toStdString();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
            // An action without the argv1 annotation lands under the empty string, where no verb
            // finds it.
            actions[current["org.freedesktop.policykit.exec.argv1"]] = current;
        }
    }
    // atEnd() is also true after a parse error, so a malformed policy would otherwise end the loop
    // quietly with only some actions read.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    for (std::string_view verb :
         {AdminVerbs::share, AdminVerbs::unshare, AdminVerbs::neverSleep, AdminVerbs::allowSleep}) {
        // Checked with count() first, because the operator[] that follows would add an empty
        // action for a missing verb.
        ASSERT_TRUE(actions.count(std::string(verb))) << verb;
        auto& action = actions[std::string(verb)];
        EXPECT_EQ(action["org.freedesktop.policykit.exec.path"], Admin::helperPath());
        // An absent element reads as an empty string and fails here too. The exact value matters:
        // "auth_admin_keep" would let one password cover later requests for a while.
        for (const char* who : {"allow_any", "allow_inactive", "allow_active"})
            EXPECT_EQ(action[who], "auth_admin") << verb << " " << who;
        EXPECT_FALSE(action["message"].empty());
    }
    const std::string shareMessage = actions["share"]["message"];
    for (const char* change : {"installs Samba's server", "whenever this computer starts", "“sambashare” group",
                               "removes the share only"})
        EXPECT_NE(shareMessage.find(change), std::string::npos) << change;
}

TEST(SharingHelper, refusesHostileArgumentsAndRunsOnlyThroughPkexec)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // The first three rows weren't started by pkexec either, yet each expects its own message. The
    // helper therefore has to check its arguments before it checks how it was started.
    const std::vector<Case> cases = {
        {{"share", "ann", "/home/ann/Music/Folvia", "Folvia; reboot"}, "That isn't a share name of Folvia's."},
        {{"share", "-o", "/home/ann/Music/Folvia", "Folvia"}, "That isn't a user name."},
        {{"sh", "-c", "id"}, "Unknown verb."},
        // Good arguments, but not started by pkexec: nothing runs.
        {{"unshare", "ann", "Folvia"}, "This helper runs only through pkexec."},
    };
    for (const Case& c : cases) {
        std::string output;
        // Status 2 is expected for every refusal, so only the text tells the reasons apart.
        EXPECT_EQ(test::runProgram(FOLVIA_HELPER_BINARY, c.arguments, &output), 2);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

}
}
