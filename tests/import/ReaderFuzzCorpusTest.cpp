// Replays the committed fuzz corpus of the import sources' readers through the fuzz targets'
// entry functions, so every input that once found a fault (and the seeds) runs in each test build.

#include "ReaderFuzzTargets.h"

#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(ReaderFuzzCorpus, M3U) { folvia::test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "m3u", folvia::fuzz::m3u); }
TEST(ReaderFuzzCorpus, PlaylistFile)
{
    folvia::test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "playlist_file", folvia::fuzz::playlistFile);
}
TEST(ReaderFuzzCorpus, MusicAppLibrary)
{
    folvia::test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "music_app_library", folvia::fuzz::musicAppLibrary);
}
TEST(ReaderFuzzCorpus, PhoneReport)
{
    folvia::test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "phone_report", folvia::fuzz::phoneReport);
}
