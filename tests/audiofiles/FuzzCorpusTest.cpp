// Replays the committed fuzz corpus through the fuzz targets' entry functions, so every
// input that once found a fault (and the seeds) runs in each test build.

#include "FuzzTargets.h"
#include "WriterFuzzTargets.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

void replay(const char* target, const std::function<int(const std::uint8_t*, std::size_t)>& entry)
{
    auto folder = std::filesystem::path(FOLVIA_FUZZ_CORPUS) / target;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        std::string bytes = folvia::test::readFile(e.path());
        SCOPED_TRACE(e.path().filename().string());
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 0);
}

}

TEST(FuzzCorpus, ID3v2) { replay("id3v2", folvia::fuzz::id3v2); }
TEST(FuzzCorpus, FlacMetadata) { replay("flac_metadata", folvia::fuzz::flacMetadata); }
TEST(FuzzCorpus, Mp4Atoms) { replay("mp4_atoms", folvia::fuzz::mp4Atoms); }
TEST(FuzzCorpus, PayloadRanges) { replay("payload_ranges", folvia::fuzz::payloadRanges); }

// The tag writers' own parsing of existing files.
TEST(FuzzCorpus, ID3Writer) { replay("id3_writer", folvia::fuzz::id3Writer); }
TEST(FuzzCorpus, FlacWriter) { replay("flac_writer", folvia::fuzz::flacWriter); }
TEST(FuzzCorpus, Mp4Index) { replay("mp4_index", folvia::fuzz::mp4Index); }
TEST(FuzzCorpus, FastStart) { replay("fast_start", folvia::fuzz::fastStart); }
