// folvia-sharing-helper: the one program Folvia runs as root, through pkexec. It accepts only
// the verbs of AdminVerbs.h with arguments that pass their checks, and runs fixed commands for
// each, never a shell. Exit statuses: 0 done, 1 a command failed (its error text on standard
// error), 2 refused. It never exits with 126 or 127, which pkexec keeps for a dismissed or
// refused password prompt.

#include "sharing/AdminVerbs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using folvia::AdminVerbs::refusal;
using folvia::AdminVerbs::refuseFolder;

constexpr const char* sambaGroup = "sambashare";

struct Caller {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};

int refuse(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

// Runs `argv` (argv[0] an absolute path) and waits; as the caller with the Samba group added
// when `asCaller` is given. Answers the exit status, or -1.
int runFixed(const std::vector<std::string>& argv, const Caller* asCaller = nullptr)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (asCaller) {
            const group* samba = getgrnam(sambaGroup);
            if (initgroups(asCaller->name.c_str(), asCaller->gid) != 0)
                _exit(1);
            if (samba) {
                std::vector<gid_t> groups(NGROUPS_MAX);
                int n = getgroups(int(groups.size()), groups.data());
                if (n < 0)
                    _exit(1);
                groups.resize(size_t(n));
                groups.push_back(samba->gr_gid);
                if (setgroups(groups.size(), groups.data()) != 0)
                    _exit(1);
            }
            if (setgid(asCaller->gid) != 0 || setuid(asCaller->uid) != 0)
                _exit(1);
            setenv("HOME", asCaller->home.c_str(), 1);
            setenv("USER", asCaller->name.c_str(), 1);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        // Standard output goes to standard error, so the app sees one text for a failure.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::vector<char*> raw;
        for (const std::string& a : argv)
            raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        execve(raw[0], raw.data(), environ);
        std::fprintf(stderr, "%s couldn't be run: %s\n", raw[0], std::strerror(errno));
        _exit(1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0;
}

int shareFolder(const Caller& caller, const std::string& folder, const std::string& name)
{
    if (auto why = refuseFolder(folder, caller.uid, caller.home))
        return refuse(*why);
    if (!exists("/usr/sbin/smbd")) {
        if (!exists("/usr/bin/apt-get"))
            return fail("Samba's server isn't installed: install the “samba” package.");
        setenv("DEBIAN_FRONTEND", "noninteractive", 1);
        if (runFixed({"/usr/bin/apt-get", "install", "-y", "samba"}) != 0)
            return fail("Samba's server couldn't be installed.");
    }
    if (runFixed({"/usr/bin/systemctl", "enable", "--now", "smbd"}) != 0)
        return fail("Samba's server couldn't be started.");
    if (!getgrnam(sambaGroup))
        return fail("The “sambashare” group is missing; Samba's server package makes it.");
    // gpasswd, not usermod: it finds directory accounts too, not only those in /etc/passwd.
    if (runFixed({"/usr/bin/gpasswd", "-a", caller.name, sambaGroup}) != 0)
        return fail("The account couldn't join the “sambashare” group.");
    std::vector<std::string> add = {"/usr/bin/net"};
    for (const std::string& argument : folvia::AdminVerbs::userShareArguments(name, folder))
        add.push_back(argument);
    if (runFixed(add, &caller) != 0)
        return fail("Samba refused to share the music folder.");
    return 0;
}

int unshareFolder(const Caller& caller, const std::string& name)
{
    if (runFixed({"/usr/bin/net", "usershare", "delete", name}, &caller) != 0)
        return fail("Samba couldn't stop sharing the music folder.");
    return 0;
}

std::string keepAwakeFile()
{
    return std::string(folvia::AdminVerbs::logindDropIns) + "/" + folvia::AdminVerbs::keepAwakeDropIn;
}

void reloadLogind()
{
    runFixed({"/usr/bin/systemctl", "kill", "--signal=HUP", "systemd-logind"});
}

// logind's idle action off through a drop-in of ours, which overrides an idle suspend set in
// logind's own configuration. Desktops with their own power settings are changed by the app
// in the user's settings, without this helper.
int keepAwake()
{
    mkdir(folvia::AdminVerbs::logindDropIns, 0755);
    const std::string file = keepAwakeFile();
    const std::string temporary = file + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail("The sleep setting couldn't be written.");
    const std::string text = "[Login]\nIdleAction=ignore\n";
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return fail("The sleep setting couldn't be written.");
    }
    reloadLogind();
    return 0;
}

// Takes keepAwake's drop-in away, so logind's own idle setting holds again.
int allowSleep()
{
    if (unlink(keepAwakeFile().c_str()) != 0 && errno != ENOENT)
        return fail("The sleep setting couldn't be removed.");
    reloadLogind();
    return 0;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto why = refusal(arguments))
        return refuse(*why);
    if (geteuid() != 0)
        return refuse("This helper runs only through pkexec.");
    const char* callerUID = std::getenv("PKEXEC_UID");
    if (!callerUID || !*callerUID)
        return refuse("This helper runs only through pkexec.");
    char* end = nullptr;
    unsigned long uid = std::strtoul(callerUID, &end, 10);
    const passwd* entry = *end == '\0' ? getpwuid(uid_t(uid)) : nullptr;
    if (!entry)
        return refuse("The user who asked can't be found.");
    Caller caller{entry->pw_uid, entry->pw_gid, entry->pw_name, entry->pw_dir};
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    umask(022);

    const std::string& verb = arguments[0];
    if (verb == folvia::AdminVerbs::neverSleep)
        return keepAwake();
    if (verb == folvia::AdminVerbs::allowSleep)
        return allowSleep();
    if (arguments[1] != caller.name)
        return refuse("A user may only share their own music.");
    if (verb == folvia::AdminVerbs::share)
        return shareFolder(caller, arguments[2], arguments[3]);
    return unshareFolder(caller, arguments[2]);
}
