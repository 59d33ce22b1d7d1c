/*
 * Turns playlists, entries and songs into the texts, orders and groups that the playlist widgets
 * show. The functions work on what they are given and return new values, leaving their inputs
 * unchanged. Matched entries take artist, length and album from the library song, unmatched ones
 * fall back to what the entry itself remembers, and the search and the summary line both build on
 * that rule.
 */
#include "playlists/ui/PlaylistTexts.h"

#include "browse/AlbumOrder.h"
#include "store/Collation.h"
#include "widgets/Format.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <map>

namespace folvia::PlaylistTexts {

namespace {

QString originText(PlaylistOrigin origin)
{
    switch (origin) {
    case PlaylistOrigin::musicApp: return QStringLiteral("from the Music app");
    case PlaylistOrigin::phone: return QStringLiteral("from iPhone");
    case PlaylistOrigin::computer:
    case PlaylistOrigin::file: break;
    }
    // An empty text means there is no origin to mention; subtitle() and summary() then leave out
    // the separator too.
    return {};
}

const QString dot = QString::fromUtf8(" \u00B7 ");

}

const std::vector<PlaylistSort>& allSorts()
{
    // This list fills the sort menu and is what sortFromRaw() searches, so an order left out here
    // could be neither chosen nor restored.
    static const std::vector<PlaylistSort> sorts{PlaylistSort::changed, PlaylistSort::name, PlaylistSort::songs};
    return sorts;
}

QString rawValue(PlaylistSort sort)
{
    // PlaylistsView also stores these texts in the settings. Changing one makes a saved choice
    // unknown, and it then reads as the default order.
    switch (sort) {
    case PlaylistSort::changed: return QStringLiteral("Recently Changed");
    case PlaylistSort::name: return QStringLiteral("Name");
    case PlaylistSort::songs: return QStringLiteral("Most Songs");
    }
    return {};
}

PlaylistSort sortFromRaw(const QString& raw)
{
    for (PlaylistSort sort : allSorts())
        if (rawValue(sort) == raw)
            return sort;
    return PlaylistSort::changed;
}

std::vector<PlaylistSummary> shown(const std::vector<PlaylistSummary>& playlists, const QString& filter,
                                   PlaylistSort sort)
{
    std::vector<PlaylistSummary> list;
    for (const auto& playlist : playlists)
        if (filter.isEmpty() || Names::contains(qstringFromUtf8(playlist.name), filter))
            list.push_back(playlist);
    switch (sort) {
    case PlaylistSort::changed:
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
        break;
    case PlaylistSort::name: {
        // The collator is made once for the whole sort, not for each comparison.
        const QCollator collator = standardCollator();
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
            return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
        });
        break;
    }
    case PlaylistSort::songs:
        // Counts 5, 9, 5 come out as 9, 5, 5, with the two fives in the order they came in.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.trackCount > b.trackCount; });
        break;
    }
    return list;
}

QString subtitle(const PlaylistSummary& playlist)
{
    QString text = Format::count(playlist.trackCount, QStringLiteral("song"));
    if (QString origin = originText(playlist.origin); !origin.isEmpty())
        text += dot + origin;
    return text;
}

QString exportFileName(const std::string& name)
{
    return qstringFromUtf8(name).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".m3u8");
}

std::string artist(const PlaylistEntry& entry)
{
    if (entry.track)
        return entry.track->artist.empty() ? entry.track->groupArtist : entry.track->artist;
    return entry.artist;
}

double length(const PlaylistEntry& entry) { return entry.track ? entry.track->duration : entry.duration; }

QString summary(const std::vector<PlaylistEntry>& entries, PlaylistOrigin origin)
{
    double total = 0;
    // Unmatched entries still add their remembered length: entries of 200 and 100 seconds in the
    // library and one of 60 outside it give a total of 360 and one missing.
    int64_t missing = 0;
    for (const auto& entry : entries) {
        total += length(entry);
        if (!entry.track)
            ++missing;
    }
    QStringList parts{Format::count(int64_t(entries.size()), QStringLiteral("song")), Format::length(total)};
    if (missing > 0)
        parts << QLocale().toString(qlonglong(missing)) + QStringLiteral(" not in the library");
    if (QString from = originText(origin); !from.isEmpty())
        parts << from;
    return parts.join(dot);
}

bool matches(const PlaylistEntry& entry, const QString& search)
{
    const QString part = Names::folded(search);
    // Both sides are folded the same way, the search text just once. The album is tested for
    // matched entries alone, as it is read from the library song.
    auto holds = [&](const std::string& text) { return Names::folded(qstringFromUtf8(text)).contains(part); };
    return holds(entry.displayTitle()) || holds(artist(entry)) || (entry.track && holds(entry.track->album));
}

std::vector<PlaylistEntry> filtered(const std::vector<PlaylistEntry>& entries, const QString& search)
{
    if (search.isEmpty())
        return entries;
    std::vector<PlaylistEntry> kept;
    for (const auto& entry : entries)
        if (matches(entry, search))
            kept.push_back(entry);
    return kept;
}

std::vector<std::vector<Track>> albumGroups(const std::vector<Track>& songs)
{
    std::vector<std::vector<Track>> groups;
    std::map<std::string, size_t> byKey;
    for (const auto& song : songs) {
        // The separator keeps different pairs apart: without it, artist "AB" with album "C" and
        // artist "A" with album "BC" would share a key.
        const std::string key = song.groupArtist + '\x1F' + song.album;
        // groups.size() is the index the next group will get, and emplace keeps the old index for
        // a known key. Songs of albums X, Y, X get indexes 0, 1, 0, so X holds two songs and Y
        // one.
        auto [at, added] = byKey.emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(song);
    }
    return groups;
}

std::vector<int64_t> songsToAdd(const std::vector<Track>& group, const std::set<int64_t>& inPlaylist)
{
    std::vector<int64_t> ids;
    for (const auto& song : group)
        if (!inPlaylist.contains(song.id))
            ids.push_back(song.id);
    return ids;
}

}
