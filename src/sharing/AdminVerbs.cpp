/*
 * Checks an administrator request for sharing and builds the arguments of the command that shares
 * the folder. `refusal` looks at the texts alone, so it can run before anything is started, while
 * `refuseFolder` and `refuseHome` also ask the file system. These three return the reason as a
 * message, and an empty optional means that the check passed.
 */
#include "sharing/AdminVerbs.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace folvia::AdminVerbs {

bool validUserName(std::string_view name)
{
    if (name.empty() || name.size() > 256 || name[0] == '-')
        return false;
    // Unsigned, because where char is signed the bytes of “é” would be negative and count as
    // control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/')
            return false;
    return true;
}

std::optional<std::string> refuseHome(const std::string& home)
{
    char real[PATH_MAX];
    if (home.empty() || !realpath(home.c_str(), real))
        return "The user's home folder can't be found.";
    // The resolved path is compared, so a home given as “/.” or as a link to the root is caught
    // too.
    if (std::string_view(real) == "/")
        return "The user's home folder is the whole file system (“/”), so no music folder in it can be shared.";
    return std::nullopt;
}

bool validShareName(std::string_view name)
{
    constexpr std::string_view base = "folvia";
    auto isBase = [&](std::string_view text) {
        if (text.size() != base.size())
            return false;
        // Setting bit 0x20 lowers an ASCII letter: “F” (0x46) becomes “f” (0x66).
        for (size_t i = 0; i < text.size(); ++i)
            if (char(text[i] | 0x20) != base[i])
                return false;
        return true;
    };
    if (isBase(name))
        return true;
    // The shortest numbered name, “Folvia 2”, has two characters more than the base. This length
    // check also ensures that `number` below has a first character to read.
    if (name.size() < base.size() + 2 || !isBase(name.substr(0, base.size())) || name[base.size()] != ' ')
        return false;
    std::string_view number = name.substr(base.size() + 1);
    // Without leading zeros each number has one spelling, so “Folvia 02” is refused.
    if (number.size() > 3 || number[0] == '0')
        return false;
    for (char c : number)
        if (c < '0' || c > '9')
            return false;
    return number != "1";
}

bool validFolderText(std::string_view path)
{
    if (path.size() < 2 || path.size() > 4096 || path[0] != '/')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    // Walks the path one component at a time: “/home/ann/Folvia” gives “home”, “ann” and “Folvia”.
    // A trailing slash leaves an empty last component and is refused.
    std::string_view rest = path.substr(1);
    std::string_view last;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        last = part;
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    // Unlike the share name, the folder name must match in letter case.
    return last == "Folvia";
}

std::vector<std::string> userShareArguments(const std::string& name, const std::string& folder)
{
    // Each entry is one whole argument, so the space in “Folvia's music” needs no quoting.
    return {"usershare", "add", name, folder, "Folvia's music", "Everyone:R", "guest_ok=n"};
}

std::optional<std::string> refusal(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return "No verb was given.";
    const std::string& verb = arguments[0];
    auto count = [&](size_t n) -> std::optional<std::string> {
        // The list also holds the verb, so “share” with its 3 arguments has 4 entries. The callers
        // test this before they index into the list.
        if (arguments.size() != n + 1)
            return "“" + verb + "” takes " + std::to_string(n) + " arguments.";
        return std::nullopt;
    };
    if (verb == share) {
        if (auto wrong = count(3))
            return wrong;
        if (!validUserName(arguments[1]))
            return "That isn't a user name.";
        if (!validFolderText(arguments[2]))
            return "That isn't the music folder.";
        if (!validShareName(arguments[3]))
            return "That isn't a share name of Folvia's.";
        return std::nullopt;
    }
    if (verb == unshare) {
        if (auto wrong = count(2))
            return wrong;
        if (!validUserName(arguments[1]))
            return "That isn't a user name.";
        if (!validShareName(arguments[2]))
            return "That isn't a share name of Folvia's.";
        return std::nullopt;
    }
    if (verb == neverSleep || verb == allowSleep)
        return count(0);
    return "Unknown verb.";
}

std::optional<std::string> refuseFolder(const std::string& path, uid_t uid, const std::string& home)
{
    if (!validFolderText(path))
        return "That isn't the music folder.";
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return "The music folder can't be found.";
    // From here on `path` is known to equal its resolved form, so it can be compared with the
    // resolved home below.
    if (path != real)
        return "The music folder's path must not go through a symbolic link.";
    struct stat info {};
    if (lstat(real, &info) != 0 || !S_ISDIR(info.st_mode))
        return "The music folder isn't a folder.";
    if (info.st_uid != uid)
        return "The music folder belongs to another user.";
    if (auto why = refuseHome(home))
        return why;
    char realHome[PATH_MAX];
    if (!realpath(home.c_str(), realHome))
        return "The user's home folder can't be found.";
    // The slash keeps a sibling with the same beginning out: for the home “/home/ann”,
    // “/home/anna/Folvia” doesn't match “/home/ann/”.
    const std::string inside = std::string(realHome) + "/";
    if (path.compare(0, inside.size(), inside) != 0)
        return "The music folder must be inside the user's home folder.";
    return std::nullopt;
}

}
