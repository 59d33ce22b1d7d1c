/*
 * Maps enum cases to their stored words and back, sums up an album from its songs, and hashes the
 * record types. Each enum has one table, built on first use, which serves its list of cases and
 * both directions of the mapping. The hashes mix in the fields that the types' equality compares,
 * so equal records hash alike.
 */
#include "store/Records.h"

#include <algorithm>

namespace folvia {

namespace {

// Two parallel lists. An enum's numeric value is the index of its word, so both lists must follow
// the order in which the enum declares its cases; a case without a word makes at() throw
// std::out_of_range.
template <typename Enum>
struct Words {
    std::vector<Enum> cases;
    std::vector<const char*> words;

    std::string word(Enum e) const { return words.at(size_t(e)); }
    // The match is exact, including case: "Year" gives AlbumSort::year, "year" gives nothing.
    std::optional<Enum> from(const std::string& w) const
    {
        for (size_t i = 0; i < words.size(); ++i)
            if (w == words[i])
                return cases[i];
        return std::nullopt;
    }
};

const Words<SourceKind>& sourceKinds()
{
    // A function-local static is built once, on the first call, even with several threads, and
    // lasts to the end of the program. That is why allSourceKinds can hand out a reference into
    // it.
    static const Words<SourceKind> w{
        {SourceKind::musicApp, SourceKind::folder, SourceKind::drop, SourceKind::iCloud, SourceKind::phone},
        {"musicApp", "folder", "drop", "iCloud", "phone"}};
    return w;
}

const Words<AlbumSort>& albumSorts()
{
    // Views store these words as the user's choice, so a changed word would no longer be
    // recognized in what is already stored.
    static const Words<AlbumSort> w{{AlbumSort::year, AlbumSort::title, AlbumSort::added}, {"Year", "Title", "Added"}};
    return w;
}

const Words<ImportEvent::Outcome>& outcomes()
{
    using O = ImportEvent::Outcome;
    static const Words<O> w{{O::added, O::alreadyHad, O::deleted, O::protectedFile, O::failed, O::skipped},
                            {"added", "alreadyHad", "deleted", "protected", "failed", "skipped"}};
    return w;
}

// Distinct values sorted by their characters, joined with ", ".
std::string joinFormats(std::vector<std::string> formats)
{
    // std::unique drops only equal neighbors, so the sort must come first: MP3, FLAC, MP3 becomes
    // "FLAC, MP3".
    std::sort(formats.begin(), formats.end());
    formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
    std::string joined;
    for (const auto& f : formats) {
        if (&f != &formats.front())
            joined += ", ";
        joined += f;
    }
    return joined;
}

}

const std::vector<SourceKind>& allSourceKinds() { return sourceKinds().cases; }
std::string sourceKindWord(SourceKind kind) { return sourceKinds().word(kind); }
std::optional<SourceKind> sourceKindFromWord(const std::string& word) { return sourceKinds().from(word); }

const std::vector<AlbumSort>& allAlbumSorts() { return albumSorts().cases; }
std::string albumSortWord(AlbumSort sort) { return albumSorts().word(sort); }
std::optional<AlbumSort> albumSortFromWord(const std::string& word) { return albumSorts().from(word); }

const std::vector<ImportEvent::Outcome>& allImportOutcomes() { return outcomes().cases; }
std::string importOutcomeWord(ImportEvent::Outcome outcome) { return outcomes().word(outcome); }
std::optional<ImportEvent::Outcome> importOutcomeFromWord(const std::string& word) { return outcomes().from(word); }

// Artist and title come from the first song alone, so the songs must all belong to one album. An
// empty list leaves every field at its default.
AlbumSummary::AlbumSummary(const std::vector<Track>& tracks)
{
    if (tracks.empty())
        return;
    artist = tracks.front().groupArtist;
    title = tracks.front().album;
    std::vector<std::string> allFormats;
    // Path and date start from the first song because the defaults would spoil the comparisons: an
    // empty path is smaller than any other and would win the minimum, and the default date would
    // win over dates before 1970.
    artPath = tracks.front().storePath;
    dateAdded = tracks.front().dateAdded;
    for (const auto& t : tracks) {
        // Songs without a year are passed over: none, 1998 and 2004 give 2004.
        if (t.year && (!year || *t.year > *year))
            year = t.year;
        ++trackCount;
        duration += t.duration;
        size += t.size;
        allFormats.push_back(t.format);
        dateAdded = std::max(dateAdded, t.dateAdded);
        artPath = std::min(artPath, t.storePath);
    }
    formats = joinFormats(std::move(allFormats));
}

}

using namespace folvia;

// Every field of Track is mixed in, as equality compares them all. A field added to one belongs in
// the other. Two copies of a song that differ only in playCount are therefore different keys.
size_t std::hash<Track>::operator()(const Track& t) const noexcept
{
    size_t h = 0;
    hashCombine(h, t.id);
    hashCombine(h, t.audioID);
    hashCombine(h, t.storePath);
    hashCombine(h, t.title);
    hashCombine(h, t.artist);
    hashCombine(h, t.albumArtist);
    hashCombine(h, t.album);
    hashCombine(h, t.genre);
    hashCombine(h, t.groupArtist);
    hashCombine(h, t.trackNumber);
    hashCombine(h, t.discNumber);
    hashCombine(h, t.year);
    hashCombine(h, t.duration);
    hashCombine(h, t.format);
    hashCombine(h, t.bitrate);
    hashCombine(h, t.sampleRate);
    hashCombine(h, t.size);
    hashCombine(h, t.cloned);
    // The tick count stands in for the date, because std::hash is not something to rely on for a
    // time point.
    hashCombine(h, t.dateAdded.time_since_epoch().count());
    hashCombine(h, t.playCount);
    hashCombine(h, t.fileMD5);
    return h;
}

size_t std::hash<AlbumSummary>::operator()(const AlbumSummary& a) const noexcept
{
    size_t h = 0;
    hashCombine(h, a.artist);
    hashCombine(h, a.title);
    hashCombine(h, a.year);
    hashCombine(h, a.trackCount);
    hashCombine(h, a.duration);
    hashCombine(h, a.size);
    hashCombine(h, a.formats);
    hashCombine(h, a.dateAdded.time_since_epoch().count());
    hashCombine(h, a.artPath);
    return h;
}

// hashCombine depends on order, so 2 albums with 10 songs and 10 albums with 2 songs are mixed
// differently.
size_t std::hash<ArtistSummary>::operator()(const ArtistSummary& a) const noexcept
{
    size_t h = 0;
    hashCombine(h, a.name);
    hashCombine(h, a.albumCount);
    hashCombine(h, a.trackCount);
    return h;
}

size_t std::hash<GenreSummary>::operator()(const GenreSummary& g) const noexcept
{
    size_t h = 0;
    hashCombine(h, g.name);
    hashCombine(h, g.trackCount);
    return h;
}

// The kind is mixed in with the name, so an artist and a genre both called "Blues" are separate
// keys.
size_t std::hash<AlbumFilter>::operator()(const AlbumFilter& f) const noexcept
{
    size_t h = 0;
    hashCombine(h, int(f.kind));
    hashCombine(h, f.name);
    return h;
}
