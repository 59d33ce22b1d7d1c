// Replays the committed fuzz corpus through the fuzz targets' entry functions, so every
// input that once found a fault (and the seeds) runs in each test build.

#include "FuzzTargets.h"
#include "WriterFuzzTargets.h"

#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

void replay(const char* target, const std::function<int(const std::uint8_t*, std::size_t)>& entry)
{
    folvia::test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, target, entry);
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
