/*
 * Makes small audio files, turns them into import candidates, runs whole imports and reads back
 * what they left. A test usually goes from song() through candidates() to import(), then checks
 * the database with events() and count() and the music folder with musicFiles(). These methods
 * share one store, music folder and importer, so several imports in a test add up.
 */
#include "ImportFixture.h"

#include <algorithm>

namespace folvia::test {

std::filesystem::path ImportFixture::song(const std::string& name, const std::string& title, const std::string& album,
                                          int tone, const std::string& artist)
{
    const auto path = sources / name;
    std::filesystem::create_directories(path.parent_path());
    // The tone sets the volume, not the pitch: 440 becomes "volume=0.440000".
    makeAudio(path, 0.5,
              {"-af", "volume=" + std::to_string(tone / 1000.0), "-metadata", "title=" + title, "-metadata",
               "album=" + album, "-metadata", "artist=" + artist, "-id3v2_version", "3"});
    return path;
}

ImportCandidate ImportFixture::candidate(const std::filesystem::path& file, SourceKind kind)
{
    ImportCandidate c;
    c.url = file;
    c.kind = kind;
    return c;
}

std::vector<ImportCandidate> ImportFixture::candidates(const std::vector<std::filesystem::path>& files, SourceKind kind)
{
    std::vector<ImportCandidate> list;
    for (const auto& file : files)
        list.push_back(candidate(file, kind));
    return list;
}

ImportProgress ImportFixture::import(const std::vector<ImportCandidate>& items, std::optional<int64_t>* history)
{
    const int64_t run = store->beginImportRun("Test");
    if (history)
        *history = run;
    const ImportPlan plan = importer.plan(items);
    return importer.run(plan, run, {});
}

std::vector<ImportEvent> ImportFixture::events(int64_t run)
{
    LibraryStore::ImportEventFilter filter;
    filter.run = run;
    // Every outcome is put in, so the run alone decides which events come back.
    for (auto outcome : allImportOutcomes())
        filter.outcomes.insert(outcome);
    return store->importEvents(filter);
}

int64_t ImportFixture::count(const std::string& sql)
{
    auto guard = store->lock();
    // The SQL must give at least one row, as a COUNT does, because front() needs one.
    return store->database().query(sql, {}, [](const SQLiteDatabase::Row& row) { return row.int64(0); }).front();
}

std::vector<std::string> ImportFixture::musicFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    // A missing folder sets the error and gives an empty list instead of throwing.
    for (std::filesystem::recursive_directory_iterator it(music.root, error), end; !error && it != end; ++it) {
        if (it->is_regular_file())
            files.push_back(std::filesystem::relative(it->path(), music.root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void makeProtected(const std::filesystem::path& path)
{
    makeAudio(path, 0.5, {"-c:a", "aac", "-b:a", "64k"});
    std::string bytes = readFile(path);
    const auto at = bytes.find("mp4a");
    ASSERT_NE(at, std::string::npos);
    // Both names have four bytes, so the sizes and offsets stored in the file stay right.
    bytes.replace(at, 4, "drms");
    writeFile(path, bytes);
}

}
