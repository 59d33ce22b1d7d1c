/*
 * Makes a uniquely named folder and deletes it with its contents on destruction. Clean-up reports
 * to an error_code, since an exception leaving a destructor would end the program.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace folvia::test {

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's in this buffer, so afterwards it holds the real
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "folvia-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder on its next increment, so the permissions must be added
        // before that.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

}
