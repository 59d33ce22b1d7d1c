/*
 * Asks the kernel about a path with a single statx and turns the reply into a FileFacts, or into
 * nothing when the call fails.
 */
#include "platform/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace folvia::platform {

namespace {

std::chrono::system_clock::time_point moment(const struct statx_timestamp& t)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

}

std::optional<FileFacts> FileFacts::read(const std::filesystem::path& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.size = int64_t(info.stx_size);
    facts.modified = moment(info.stx_mtime);
    // Not every file system records a birth time: without this bit the zero timestamp would read
    // as 1970, so created stays empty.
    if (info.stx_mask & STATX_BTIME)
        facts.created = moment(info.stx_btime);
    facts.volume = makedev(info.stx_dev_major, info.stx_dev_minor);
    facts.regular = S_ISREG(info.stx_mode);
    return facts;
}

}
