/*
 * Answers questions about the file system under a path through stat, statvfs, /proc and /dev. A
 * name takes several steps: the path gives a device number, the number finds a mount, and the
 * mount's source finds a label. A step that fails gives none rather than an exception, except that
 * a missing label falls back to the mount point's last component.
 */
#include "platform/Volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace folvia::platform::Volume {

namespace {

// mountinfo writes space, tab, newline and backslash as "\ooo".
std::string unescapeOctal(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs three characters after the backslash. "My\040Disk" becomes "My Disk": octal 040 is
        // 32, a space; the skip of 3 plus the loop's own step passes all four characters.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// udev writes unsafe label characters as "\xHH".
std::string unescapeHex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Same walk with two hex digits: "\x20" is four characters long and becomes one space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const std::string digits = text.substr(i + 2, 2);
            if (digits.size() == 2 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                out += char(std::stoi(digits, nullptr, 16));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct Mount {
    std::string point;
    std::string source;
};

// The last mount of the device in /proc/self/mountinfo (a later mount hides an earlier one).
std::optional<Mount> mountOf(dev_t device)
{
    std::ifstream in("/proc/self/mountinfo");
    std::optional<Mount> found;
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;)
            parts.push_back(part);
        // The third field is the device as "major:minor", such as "8:1", and the fifth the mount
        // point. Fields are split before unescaping, as an escaped space belongs to its field.
        if (parts.size() < 5 || parts[2] != wanted)
            continue;
        Mount mount{unescapeOctal(parts[4]), {}};
        // The number of optional fields before the "-" varies, so the source is found from the
        // dash: the file system type follows it, then the source.
        for (size_t i = 5; i + 2 < parts.size(); ++i) {
            if (parts[i] == "-") {
                mount.source = unescapeOctal(parts[i + 2]);
                break;
            }
        }
        found = mount;
    }
    return found;
}

std::optional<std::string> labelOf(const std::string& source)
{
    std::error_code error;
    // Sources such as "tmpfs" are no device path and have no label.
    if (source.empty() || source.front() != '/')
        return std::nullopt;
    const auto device = std::filesystem::canonical(source, error);
    if (error)
        return std::nullopt;
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from the iterator's error, so one dangling link doesn't end the search.
        std::error_code linkError;
        if (std::filesystem::canonical(it->path(), linkError) == device && !linkError)
            return unescapeHex(it->path().filename().string());
    }
    return std::nullopt;
}

}

std::optional<dev_t> identifier(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

std::optional<std::string> name(const std::filesystem::path& path)
{
    const auto device = identifier(path);
    if (!device)
        return std::nullopt;
    const auto mount = mountOf(*device);
    if (!mount)
        return std::nullopt;
    if (auto label = labelOf(mount->source))
        return label;
    // "/media/USB" gives "USB"; "/" has no last component and so no name.
    std::string last = std::filesystem::path(mount->point).filename().string();
    if (last.empty())
        return std::nullopt;
    return last;
}

std::optional<int64_t> availableBytes(const std::filesystem::path& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0 || info.f_frsize == 0)
        return std::nullopt;
    // Widened before multiplying: 2,000,000 free blocks of 4096 bytes make 8,192,000,000, too much
    // for 32 bits.
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

}
