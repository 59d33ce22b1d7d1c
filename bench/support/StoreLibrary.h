#pragma once

// The store benchmark's made-up library: names in several scripts from a large vocabulary,
// albums added together with now and then a song joining an older album. Other benchmarks
// fill their libraries with it and plant the cases they look for on top.
#include "store/LibraryStore.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace folvia::bench {

inline const char* const words[] = {
    "Ångström", "Café", "Δέλτα", "東京", "Björk", "Sigur", "Rós", "Mötley", "Crüe", "Naïve", "Fjörð", "Señor",
    "Żółć", "Dvořák", "Çelik", "Łódź", "Москва", "Love", "Night", "Blue", "River", "Heart", "Golden", "Shadow",
    "Summer", "Dream", "Fire", "Stone", "Electric", "Velvet", "Silver", "Moon", "Ocean", "Garden", "Winter",
    "Thunder", "Crystal", "Wild", "Echo", "Paper", "Glass", "Neon", "Orchid", "Harbor", "Lantern", "Meadow",
    "Kingdom", "Mirror", "Saudade", "Ħelu", "Ünter", "Jalapeño", "Smörgås", "Kaffée", "Ψυχή", "Überall"};
constexpr int wordCount = int(std::size(words));

inline const char* const syllables[] = {"ka", "lo", "mi", "ré", "sun", "dar", "vé", "to", "rin", "bel", "ö", "qua",
                                        "zi", "nor", "ph", "el", "ast", "ñu", "gr", "ey", "mo", "tä", "lis", "cor"};
constexpr int syllableCount = int(std::size(syllables));

// A word of a large made-up vocabulary, or now and then one of the common words above.
inline std::string word(std::mt19937& random)
{
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
        return words[std::uniform_int_distribution<int>(0, wordCount - 1)(random)];
    std::string w;
    int n = std::uniform_int_distribution<int>(2, 4)(random);
    for (int i = 0; i < n; ++i)
        w += syllables[std::uniform_int_distribution<int>(0, syllableCount - 1)(random)];
    return w;
}

inline std::string phrase(std::mt19937& random, int minWords, int maxWords)
{
    int n = std::uniform_int_distribution<int>(minWords, maxWords)(random);
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ' ';
        text += word(random);
    }
    return text;
}

inline std::string hex32(uint64_t a, uint64_t b)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buffer;
}

struct GeneratedAlbum {
    std::string artist, title, genre;
    int year = 0;
};

// Fills `store` with `songs` songs in `albumCount` albums by `artistCount` artists with
// `genreCount` genres, in one transaction; returns the albums.
inline std::vector<GeneratedAlbum> fillStoreLibrary(LibraryStore& store, std::mt19937& random, int songs,
                                                    int albumCount, int artistCount, int genreCount)
{
    std::vector<std::string> artists, genres;
    for (int i = 0; i < artistCount; ++i)
        artists.push_back(phrase(random, 1, 3) + " " + std::to_string(i));
    for (int i = 0; i < genreCount; ++i)
        genres.push_back(phrase(random, 1, 2) + " " + std::to_string(i));
    std::vector<GeneratedAlbum> albums;
    for (int i = 0; i < albumCount; ++i)
        albums.push_back({artists[size_t(i % artistCount)], phrase(random, 1, 4) + " " + std::to_string(i),
                          genres[size_t(std::uniform_int_distribution<int>(0, genreCount - 1)(random))],
                          1960 + i % 60});

    auto guard = store.lock();
    store.database().transaction([&] {
        for (int i = 0; i < songs; ++i) {
            // Imports add an album's songs together; now and then a song joins an older album.
            int albumIndex = int(int64_t(i) * albumCount / songs);
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
                albumIndex = std::uniform_int_distribution<int>(0, albumCount - 1)(random);
            const GeneratedAlbum& album = albums[size_t(albumIndex)];
            LibraryStore::NewTrack t;
            t.audioID = hex32(random(), uint64_t(i));
            t.fileMD5 = hex32(uint64_t(i), random());
            t.storePath = album.artist + "/" + album.title + "/" + std::to_string(i) + ".mp3";
            t.tags.title = phrase(random, 1, 5);
            t.tags.artist = album.artist;
            t.tags.album = album.title;
            t.tags.genre = album.genre;
            t.tags.trackNumber = i % 12 + 1;
            t.tags.year = album.year;
            t.tags.duration = 180 + i % 120;
            t.groupArtist = album.artist;
            t.format = i % 3 ? "MP3" : "AAC";
            t.bitrate = 256;
            t.sampleRate = 44100;
            t.size = 5'000'000 + i;
            t.cloned = i % 4 == 0;
            t.dateAdded = dateFromSeconds(1'600'000'000 + i);
            store.insert(t, {SourceKind::folder, "/source/" + t.storePath, t.size, t.dateAdded, std::nullopt});
        }
    });
    return albums;
}

}
