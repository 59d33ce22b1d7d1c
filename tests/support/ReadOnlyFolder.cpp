/*
 * Picks the way to block writes by the effective user id: chmod for ordinary users, a bind mount
 * for root. mounted_ and ok_ record how far the constructor got, and release() undoes just that,
 * so calling it again from the destructor does nothing.
 */
#include "support/ReadOnlyFolder.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace folvia::test {

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder))
{
    if (geteuid() != 0) {
        ok_ = ::chmod(folder_.c_str(), 0555) == 0;
        if (!ok_)
            why_ = "can't take the write permission of " + folder_.string() + ": " + std::strerror(errno);
        return;
    }
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = std::string("running as root, and a read-only bind mount isn't allowed here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
    // Linux ignores the read-only flag while a bind mount is being made, so it takes this second,
    // remounting call.
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why_ = std::string("running as root, and the bind mount can't be made read-only: ") + std::strerror(errno);
        release();
        return;
    }
    ok_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() { release(); }

void ReadOnlyFolder::release()
{
    // mounted_ is tested before ok_ because a failed remount leaves a mount to undo while ok_ is
    // still false.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
    } else if (ok_) {
        ::chmod(folder_.c_str(), 0755);
    }
    ok_ = false;
}

}
