/*
 * Judges the genres of an album's songs and proposes one for the whole album. genres counts the
 * texts as stored, and suggested picks the most frequent, with the artist's other albums settling
 * ties. clearWinner is stricter: it answers only when the evidence points to a single genre, and
 * gives the reason in words. Both use genreName, so an ID3 number and the name it stands for can
 * lead to one answer.
 */
#include "cleanup/GenreAlbum.h"

#include "audiofiles/TagReader.h"
#include "store/Collation.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace folvia {

namespace {

std::string counted(int64_t number)
{
    return QLocale().toString(qlonglong(number)).toStdString();
}

}

std::string GenreAlbum::genreName(const std::string& genre)
{
    if (auto name = TagReader::id3v1Name(genre))
        return *name;
    return genre;
}

GenreAlbum::Kind GenreAlbum::kind() const
{
    // One song with a genre is enough for mixed; an album without songs counts as bare.
    const bool anyGenre = std::any_of(songs.begin(), songs.end(), [](const Song& s) { return !s.genre.empty(); });
    return anyGenre ? Kind::mixed : Kind::bare;
}

bool GenreAlbum::hasBareSongs() const
{
    return std::any_of(songs.begin(), songs.end(), [](const Song& s) { return s.genre.empty(); });
}

std::vector<GenreAlbum::GenreCount> GenreAlbum::genres() const
{
    std::map<std::string, int> counts;
    for (const Song& song : songs)
        ++counts[song.genre];
    std::vector<GenreCount> list;
    for (const auto& [name, songCount] : counts)
        list.push_back(GenreCount{name, songCount, 1});
    const QCollator collator = standardCollator();
    std::sort(list.begin(), list.end(), [&](const GenreCount& a, const GenreCount& b) {
        // Songs without a genre go last however many they are, so the first entry is a real genre
        // if there is one.
        if (a.name.empty() != b.name.empty())
            return b.name.empty();
        if (a.songs != b.songs)
            return a.songs > b.songs;
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });
    return list;
}

std::string GenreAlbum::dismissKey() const
{
    // Only the distinct texts count, with an empty genre as one of them. The key survives a change
    // in song numbers but not a new or vanished text, so a dismissal lapses when the mix changes.
    std::set<std::string> texts;
    for (const Song& song : songs)
        texts.insert(song.genre);
    std::string key = groupArtist + "\x1F" + album + "\x1E";
    bool first = true;
    for (const std::string& text : texts) {
        key += (first ? "" : "\x1F") + text;
        first = false;
    }
    return key;
}

std::optional<std::string> GenreAlbum::suggested() const
{
    std::vector<GenreCount> named = genres();
    named.erase(std::remove_if(named.begin(), named.end(), [](const GenreCount& g) { return g.name.empty(); }),
                named.end());
    if (named.empty()) {
        if (artistGenres.empty())
            return std::nullopt;
        return artistGenres.front().name;
    }
    // Songs of a genre on the artist's other albums, by its text exactly as the songs have it,
    // so an ID3 number never wins the tie.
    auto elsewhere = [&](const std::string& text) {
        for (const GenreCount& g : artistGenres) {
            if (g.name == text)
                return g.songs;
        }
        return 0;
    };
    const GenreCount* chosen = &named.front();
    for (const GenreCount& candidate : named) {
        // The list is sorted by song count, so the first lower count ends the tie. With Pop 5,
        // Rock 5 and Jazz 2, and elsewhere Rock 20 and Pop 3, Rock replaces Pop and Jazz is never
        // weighed.
        if (candidate.songs != named.front().songs)
            break;
        if (elsewhere(candidate.name) > elsewhere(chosen->name))
            chosen = &candidate;
    }
    return genreName(chosen->name);
}

std::optional<GenreAlbum::Winner> GenreAlbum::clearWinner() const
{
    std::set<std::string> names;
    for (const Song& song : songs) {
        if (!song.genre.empty())
            names.insert(genreName(song.genre));
    }
    // Names are compared after genreName, so "17" beside "Rock" is one name if id3v1Name turns the
    // number into "Rock". Two real names give no winner, however uneven their counts.
    if (names.size() == 1) {
        const std::string winner = *names.begin();
        int exact = 0;
        std::set<std::string> numbers;  // the texts standing for the winner: ID3 numbers
        for (const Song& song : songs) {
            if (song.genre == winner)
                ++exact;
            else if (!song.genre.empty())
                numbers.insert(song.genre);
        }
        // No numbers means the songs with a genre spell it exactly as the winner, so exact is at
        // least 1 here.
        if (numbers.empty()) {
            const std::string reason =
                exact == 1 ? "the album's other song" : "the album's other " + counted(exact) + " songs";
            return Winner{winner, reason};
        }
        std::string reason;
        for (const std::string& number : numbers)
            reason += (reason.empty() ? "" : ", ") + ("\u201C" + number + "\u201D");
        return Winner{winner, reason + " is ID3's number for " + winner};
    }
    // The artist's other albums count only when this one has no genre at all and they agree on a
    // single one. A compilation is excluded, even if artistGenres holds one entry.
    if (names.empty() && !isCompilation && artistGenres.size() == 1) {
        const GenreCount& only = artistGenres.front();
        const std::string reason = only.albums == 1 ? "another album by " + groupArtist
                                                    : "all " + counted(only.albums) + " other albums by " + groupArtist;
        return Winner{only.name, reason};
    }
    return std::nullopt;
}

}
