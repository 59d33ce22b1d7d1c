#pragma once

#include "store/LibraryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace folvia::test {

// Leaves a library in `support` whose file opens but fails SQLite's quick check, as one on a
// bad disk sector would: a table of filler rows, written out and closed, then the first cell
// pointers of one of its pages overwritten. Nothing read at opening lies on that page.
inline void makeDamagedLibrary(const std::filesystem::path& support)
{
    const std::filesystem::path file = support / "library.sqlite";
    {
        LibraryStore store(support);
        auto guard = store.lock();
        store.database().execute(
            "CREATE TABLE filler(x);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO filler SELECT randomblob(1000) FROM n;");
    }
    const auto size = std::filesystem::file_size(file);
    constexpr std::uintmax_t page = 4096;
    ASSERT_GT(size, 40 * page);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff((size / page - 5) * page + 8));
    out.write("\xff\xff\xff\xff", 4);
    ASSERT_TRUE(out.good());
}

}
