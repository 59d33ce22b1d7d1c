#pragma once

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace folvia::test {

// Feeds every file of the committed corpus folder `corpus`/`target` to a fuzz target's entry
// function; a crash or a broken invariant ends the test run, an empty folder fails the test.
inline void replayFuzzCorpus(const std::filesystem::path& corpus, const char* target,
                             const std::function<int(const std::uint8_t*, std::size_t)>& entry)
{
    const auto folder = corpus / target;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        const std::string bytes = readFile(e.path());
        SCOPED_TRACE(e.path().filename().string());
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 0);
}

}
