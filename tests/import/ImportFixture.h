#pragma once

#include "import/Importer.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace folvia::test {

// A library, a music folder and a folder of source files, all in one temporary folder.
struct ImportFixture : testing::Test {
    TempDir dir;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(dir / "Support");
    MusicStore music{dir / "Music"};
    std::filesystem::path sources = dir / "Sources";
    Importer importer{store, music};

    ImportFixture() { std::filesystem::create_directories(sources); }

    // An MP3 with these tags; `tone` changes the audio, so equal tones are one recording.
    std::filesystem::path song(const std::string& name, const std::string& title, const std::string& album,
                               int tone = 440, const std::string& artist = "Ann Lee");

    static ImportCandidate candidate(const std::filesystem::path& file, SourceKind kind = SourceKind::drop);
    std::vector<ImportCandidate> candidates(const std::vector<std::filesystem::path>& files,
                                            SourceKind kind = SourceKind::drop);

    // plan() then run() with a history run; returns the final progress.
    ImportProgress import(const std::vector<ImportCandidate>& items, std::optional<int64_t>* history = nullptr);

    std::vector<ImportEvent> events(int64_t run);
    int64_t count(const std::string& sql);
    // Every file under the music folder, relative to it (hidden ones included).
    std::vector<std::string> musicFiles();
};

// Makes a copy-protected M4A: an AAC file whose sample entry is renamed "drms".
void makeProtected(const std::filesystem::path& path);

}
