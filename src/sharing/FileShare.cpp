/*
 * Takes a snapshot of how Samba shares a folder and when the computer sleeps, and makes the
 * changes the app offers for both. status() is the reading path: it runs net and gsettings, reads
 * the Samba and logind configuration, tries the SMB port and gathers the answers in one
 * ShareStatus. turnOn and turnOff work from a snapshot the caller already holds, so status() has
 * to come first. sleepKeeper picks the branch for sleepMinutes, keptAwake, neverSleep and
 * allowSleep, so a new SleepKeeper value needs an answer in all four. Nothing is cached between
 * calls, and both reading and changing block the calling thread.
 */
#include "sharing/FileShare.h"

#include "sharing/Admin.h"
#include "sharing/AdminVerbs.h"
#include "sharing/SharingLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace folvia::FileShare {

namespace {

// The path as one text to compare by: symbolic links resolved where the folder exists, "."
// and ".." removed, names in precomposed form.
QString comparable(const std::string& path)
{
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and only tidies the rest, so a
    // share whose folder is gone can still be compared.
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error)
        resolved = fs::path(path).lexically_normal();
    std::string text = resolved.string();
    // "/data/music/" and "/data/music" have to compare equal. The size check leaves the root
    // folder "/" as it is.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // An accented letter can be stored as one code point or as a letter plus a combining mark;
    // without one form the same folder name could compare unequal.
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

std::string currentUser()
{
    // The account database is asked first, by user id, so the environment can't change the name;
    // USER only serves an id that has no entry.
    if (const passwd* entry = getpwuid(getuid()))
        return entry->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}

// Only a completed TCP connection is tested and nothing is sent, so true means that something
// listens on the port, not that it speaks SMB.
bool accepts(const std::string& host, uint16_t port)
{
    // SOCK_CLOEXEC keeps the descriptor out of commands that another thread may start while the
    // connection is being tried.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes numeric IPv4 only, so a host name such as "localhost" gives false. The &&
    // keeps connect from running with an address that wasn't parsed.
    bool ok = inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1
              && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// "900", "uint32 900" or "'suspend'": gsettings' printed values.
QString gsettingsValue(const QString& printed)
{
    QString value = printed.trimmed();
    // The type prefix goes before the quotes are looked at: "uint32 900" becomes "900", and
    // "'suspend'" passes here and loses its quotes below.
    if (value.startsWith("uint32 "))
        value = value.mid(7);
    // The size check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

// None means gsettings gave no answer, which callers keep apart from a value that was read.
std::optional<QString> gsettingsGet(CommandRunner& runner, const char* key)
{
    const CommandResult result = runner.run(gsettings, {"get", powerSchema, key});
    if (result.status != 0)
        return std::nullopt;
    return gsettingsValue(result.output);
}

// Changes GNOME's power settings, the user's own: no password.
void changeGnomeSleep(CommandRunner& runner, const std::vector<std::string>& args)
{
    const CommandResult result = runner.run(gsettings, args);
    // A refusal becomes Admin::Failure, the type neverSleep also throws for a desktop it can't
    // change, with the tool's own error text where there is some.
    if (result.status != 0) {
        const QString message = result.error.trimmed();
        throw Admin::Failure(message.isEmpty() ? "The sleep setting couldn't be changed." : message.toStdString());
    }
}

// logind's idle action and its delay, from the configuration and its drop-ins in order.
std::optional<int> logindSleepMinutes(const std::vector<fs::path>& configs)
{
    // The files are listed in the order they apply, and the reading below lets each later setting
    // replace an earlier one, so the order of this list decides the result.
    std::vector<fs::path> files;
    for (const fs::path& place : configs) {
        std::error_code error;
        if (fs::is_directory(place, error)) {
            std::vector<fs::path> dropIns;
            // With the error argument, a folder that can't be opened yields no entries instead of
            // throwing.
            for (const auto& entry : fs::directory_iterator(place, error))
                if (entry.path().extension() == ".conf")
                    dropIns.push_back(entry.path());
            // Directory iteration has no defined order. Sorting makes "20-b.conf" apply after
            // "10-a.conf", as its name asks.
            std::sort(dropIns.begin(), dropIns.end());
            files.insert(files.end(), dropIns.begin(), dropIns.end());
        } else if (fs::is_regular_file(place, error)) {
            files.push_back(place);
        }
    }
    // No file at all means the setting is unknown; 0 would claim that the computer never sleeps.
    if (files.empty())
        return std::nullopt;
    // These hold until a file sets them. If only IdleAction=suspend is set, the delay stays 1800
    // seconds and the result is 30 minutes.
    QString action = "ignore";
    int seconds = 30 * 60;
    for (const fs::path& file : files) {
        QFile in(QString::fromStdString(file.string()));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // Starts afresh for each file, so a section left open at the end of one file doesn't reach
        // into the next.
        bool inLogin = false;
        for (const QString& raw : QString::fromUtf8(in.readAll()).split('\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith('['))
                inLogin = line == "[Login]";
            if (!inLogin || line.startsWith('#') || !line.contains('='))
                continue;
            const QString key = line.section('=', 0, 0).trimmed();
            const QString value = line.section('=', 1).trimmed();
            if (key == "IdleAction") {
                action = value;
            } else if (key == "IdleActionSec") {
                // Takes one whole number with an optional unit: "15min" gives 900 seconds, "2h"
                // gives 7200 and "900" stays 900. A value in another form leaves the delay as it
                // was.
                static const QRegularExpression timespan("^(\\d+)\\s*(s|sec|m|min|h)?$");
                const auto match = timespan.match(value);
                if (match.hasMatch()) {
                    const int n = match.captured(1).toInt();
                    const QString unit = match.captured(2);
                    seconds = unit.startsWith('m') ? n * 60 : unit == "h" ? n * 3600
                                                                          : n;
                }
            }
        }
    }
    // Switching off counts as sleeping too, since the share can't be reached after either. Any
    // other action, such as "ignore", gives 0 for never.
    static const QStringList sleeping = {"suspend", "hibernate", "hybrid-sleep", "suspend-then-hibernate", "poweroff",
                                         "halt"};
    if (!sleeping.contains(action) || seconds <= 0)
        return 0;
    // Rounds down but not below 1: 45 seconds must not become 0, which callers read as never.
    return std::max(1, seconds / 60);
}

}

// Works line by line: a "[name]" header opens a record, and the key lines after it fill the newest
// record until the next header.
std::vector<ShareRecord> parseUserShares(const QString& text)
{
    std::vector<ShareRecord> records;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']') && line.size() > 2) {
            ShareRecord record;
            record.record = line.mid(1, line.size() - 2).toStdString();
            record.smbName = record.record;
            record.shared = true;
            // Read-only holds until an access entry grants more; nothing below sets it back to
            // true, so the order of the entries doesn't matter.
            record.readOnly = true;
            records.push_back(record);
            continue;
        }
        // Key lines before the first header belong to no record, and back() must not be called on
        // an empty list.
        if (records.empty() || !line.contains('='))
            continue;
        ShareRecord& record = records.back();
        const QString key = line.section('=', 0, 0);
        // Takes everything after the first "=", so a folder such as "/data/a=b" keeps its whole
        // name.
        const QString value = line.section('=', 1);
        if (key == "path") {
            record.path = value.toStdString();
        } else if (key == "guest_ok") {
            record.guest = value.compare("y", Qt::CaseInsensitive) == 0;
        } else if (key == "usershare_acl") {
            // "Everyone:R," or "S-1-1-0:F,": R reads, D denies, F gives full access.
            for (const QString& entry : value.split(',', Qt::SkipEmptyParts)) {
                // Takes the text after the last colon: "Everyone:R,S-1-1-0:F," gives R, which
                // changes nothing, and then F, which clears readOnly.
                const QString access = entry.section(':', -1).trimmed().toUpper();
                if (access != "R" && access != "D")
                    record.readOnly = false;
            }
        }
    }
    // A fixed order keeps two snapshots of the same shares equal and decides which share status()
    // finds first.
    std::stable_sort(records.begin(), records.end(),
                     [](const ShareRecord& a, const ShareRecord& b) { return a.record < b.record; });
    return records;
}

std::vector<ShareRecord> shareRecords(CommandRunner& runner)
{
    const CommandResult result = runner.run(net, {"usershare", "info"});
    // A failed command gives the same empty list as a computer without shares; only the debug log
    // tells them apart.
    if (result.status != 0) {
        qCDebug(lcSharing) << "net usershare info:" << result.status << result.error.trimmed();
        return {};
    }
    return parseUserShares(result.output);
}

std::vector<std::string> configuredShares(const fs::path& config)
{
    QFile in(QString::fromStdString(config.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    std::vector<std::string> names;
    for (const QString& raw : QString::fromUtf8(in.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']') && line.size() > 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // Only "global" is left out, in any case. Special sections such as "homes" stay in,
            // because their names are taken as well.
            if (name.compare("global", Qt::CaseInsensitive) != 0)
                names.push_back(name.toStdString());
        }
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> systemInterfaces()
{
    // getifaddrs lists one entry per address, so an interface with two IPv4 addresses appears
    // twice here.
    std::vector<std::pair<std::string, std::string>> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null check has to come before the family
        // is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            out.emplace_back(entry->ifa_name, text);
    }
    // The names and addresses were copied into strings above, so nothing in the result points into
    // the freed list.
    freeifaddrs(list);
    return out;
}

std::vector<std::string> preferredAddresses(std::vector<std::pair<std::string, std::string>> interfaces)
{
    // These are prefixes, not whole names: "docker" covers docker0, while "br-" with its hyphen
    // leaves a bridge called br0 in.
    static const std::vector<std::string> skipped = {"lo", "tun", "tap", "wg", "docker", "br-", "virbr", "veth",
                                                     "vnet", "lxc", "podman", "zt", "tailscale"};
    static const std::vector<std::string> preferred = {"en", "eth", "wl"};
    auto startsWithAny = [](const std::string& name, const std::vector<std::string>& prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
    };
    std::erase_if(interfaces, [&](const auto& entry) {
        return startsWithAny(entry.first, skipped) || entry.second.rfind("169.254.", 0) == 0
               || entry.second.rfind("127.", 0) == 0;
    });
    // From wlp2s0, usb0, docker0 and enp3s0, docker0 is already gone and the order becomes enp3s0,
    // wlp2s0, usb0. The stable sort keeps several addresses of one interface in their given order.
    std::stable_sort(interfaces.begin(), interfaces.end(), [&](const auto& a, const auto& b) {
        const bool aFirst = startsWithAny(a.first, preferred), bFirst = startsWithAny(b.first, preferred);
        if (aFirst != bFirst)
            return aFirst;
        return a.first < b.first;
    });
    std::vector<std::string> out;
    for (const auto& entry : interfaces)
        out.push_back(entry.second);
    return out;
}

SleepKeeper sleepKeeper(const ShareSystem& system)
{
    // "ubuntu:GNOME" splits into two names and the second one matches. Any list with names but
    // neither GNOME nor Unity falls through to desktop.
    const QStringList names = QString::fromStdString(system.desktop).split(':', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return SleepKeeper::logind;
    for (const QString& name : names)
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0 || name.compare("Unity", Qt::CaseInsensitive) == 0)
            return SleepKeeper::gnome;
    return SleepKeeper::desktop;
}

std::optional<int> sleepMinutes(const ShareSystem& system)
{
    switch (sleepKeeper(system)) {
    case SleepKeeper::gnome: {
        auto type = gsettingsGet(*system.runner, "sleep-inactive-ac-type");
        if (!type)
            return std::nullopt;
        // With these types the computer doesn't suspend, so the timeout, which may still hold a
        // number, isn't asked for.
        if (*type == "nothing" || *type == "blank")
            return 0;
        auto timeout = gsettingsGet(*system.runner, "sleep-inactive-ac-timeout");
        bool ok = false;
        // ok stays false when there was no answer and turns false when the text isn't a number, so
        // both cases end as none.
        const int seconds = timeout ? timeout->toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        // 1200 seconds give 20 minutes and 30 seconds give 1; a timeout of 0 means never.
        return seconds <= 0 ? 0 : std::max(1, seconds / 60);
    }
    case SleepKeeper::logind:
        return logindSleepMinutes(system.logindConfigs);
    case SleepKeeper::desktop:
        break;
    }
    return std::nullopt;
}

bool keptAwake(const ShareSystem& system)
{
    switch (sleepKeeper(system)) {
    case SleepKeeper::gnome:
        // An empty optional compares unequal to the text, so a failed read counts as not kept
        // awake. "blank" doesn't count either, although sleepMinutes gives 0 for it.
        return gsettingsGet(*system.runner, "sleep-inactive-ac-type") == QString("nothing");
    case SleepKeeper::logind:
        // Only the presence of the drop-in is tested, not its contents, and a lookup that fails
        // counts as absent instead of throwing.
        return std::any_of(system.logindConfigs.begin(), system.logindConfigs.end(), [](const fs::path& place) {
            std::error_code error;
            return fs::exists(place / AdminVerbs::keepAwakeDropIn, error);
        });
    case SleepKeeper::desktop:
        break;
    }
    return false;
}

ShareStatus status(const fs::path& root, const ShareSystem& system)
{
    ShareStatus status;
    status.userName = currentUser();
    const std::vector<ShareRecord> records = shareRecords(*system.runner);
    const QString folder = comparable(root.string());
    for (const ShareRecord& record : records) {
        // Names are stored lower-cased because newShareName looks them up that way; the two have
        // to change together.
        status.namesInUse.insert(QString::fromStdString(record.smbName).toLower().toStdString());
        // If several shares point at the folder, the first by name is kept. A record without a
        // path is never the folder's share.
        if (!status.share && !record.path.empty() && comparable(record.path) == folder)
            status.share = record;
    }
    // Names from the Samba configuration count as taken too, so that a new user share doesn't
    // clash with one of them.
    for (const std::string& name : configuredShares(system.sambaConfig))
        status.namesInUse.insert(QString::fromStdString(name).toLower().toStdString());
    status.fileSharingOn = accepts(system.smbHost, system.smbPort);
    status.storeWritable = access(root.c_str(), W_OK) == 0;
    status.addresses = preferredAddresses(system.interfaces ? system.interfaces() : systemInterfaces());
    status.sleepMinutes = sleepMinutes(system);
    status.keptAwake = keptAwake(system);
    status.desktopKeepsSleep = sleepKeeper(system) == SleepKeeper::desktop;
    return status;
}

std::string newShareName(const std::set<std::string>& namesInUse)
{
    auto free = [&](const std::string& name) {
        return !namesInUse.count(QString::fromStdString(name).toLower().toStdString());
    };
    if (free("Folvia"))
        return "Folvia";
    // With "folvia" and "folvia 2" in use this gives "Folvia 3". The set is finite, so the loop
    // ends.
    for (int n = 2;; ++n)
        if (free("Folvia " + std::to_string(n)))
            return "Folvia " + std::to_string(n);
}

void turnOn(const fs::path& root, const ShareStatus& current, CommandRunner& runner)
{
    std::error_code error;
    // Hands the helper an absolute path without symbolic links; if the folder can't be resolved,
    // the path goes as it was given.
    fs::path folder = fs::canonical(root, error);
    if (error)
        folder = root;
    // Reusing the existing share's name sets that share again; a fresh name would add a second
    // share of the same folder.
    const std::string name = current.share ? current.share->record : newShareName(current.namesInUse);
    Admin::run(runner, {std::string(AdminVerbs::share), current.userName, folder.string(), name});
}

void turnOff(const ShareStatus& current, CommandRunner& runner)
{
    // Returning here spares the user a password prompt when there is nothing to remove.
    if (!current.share)
        return;
    Admin::run(runner, {std::string(AdminVerbs::unshare), current.userName, current.share->record});
}

void neverSleep(const ShareSystem& system)
{
    switch (sleepKeeper(system)) {
    case SleepKeeper::gnome:
        changeGnomeSleep(*system.runner, {"set", powerSchema, "sleep-inactive-ac-type", "nothing"});
        return;
    case SleepKeeper::logind:
        Admin::run(*system.runner, {std::string(AdminVerbs::neverSleep)});
        return;
    case SleepKeeper::desktop:
        break;
    }
    // Only the desktop case leaves the switch without returning, so this is reached for it alone.
    throw Admin::Failure("This desktop keeps its own sleep setting, which Folvia can't change: in the desktop's "
                         "power settings, keep this computer from sleeping while it's plugged in.");
}

void allowSleep(const ShareSystem& system)
{
    switch (sleepKeeper(system)) {
    case SleepKeeper::gnome:
        // The value that neverSleep replaced isn't kept anywhere, so this goes back to the
        // schema's default and not to an earlier choice of the user.
        changeGnomeSleep(*system.runner, {"reset", powerSchema, "sleep-inactive-ac-type"});
        return;
    case SleepKeeper::logind:
        Admin::run(*system.runner, {std::string(AdminVerbs::allowSleep)});
        return;
    // neverSleep changes nothing under such a desktop, so there is nothing to undo and no error to
    // raise.
    case SleepKeeper::desktop:
        break;
    }
}

void makeStoreWritable(const fs::path& root)
{
    // Replaces the whole mode, so extra rights such as group writing are dropped as well. Files
    // and folders inside keep theirs.
    fs::permissions(root, fs::perms(0755), fs::perm_options::replace);
}

}
