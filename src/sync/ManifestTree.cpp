/*
 * Builds the rows of a library browser and carries clicks on them back into the rules. rebuild
 * hands the library and query to one of three views, whose Nodes copy the artists, albums and
 * songs they stand for, so a tree doesn't point back into the library. flatten then walks that
 * tree and asks isOpen which rows to go down into. tickState, toggle and shownAndTicked work from
 * each row's songs, while apply writes the widest rule that touches nothing hidden by the filter.
 */
#include "sync/ManifestTree.h"

#include "store/Collation.h"

#include <QString>

#include <algorithm>

namespace folvia::ManifestTree {

namespace {

// Compatibility decomposition splits an accented letter into its base and a combining mark; the
// marks are dropped and the case folded. "É" becomes E plus U+0301, then "e", so it matches a
// query of "e".
QString folded(const std::string& text)
{
    const QString decomposed = qstringFromUtf8(text).normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

Node songRow(const ManifestLibrary::Song& song, std::optional<std::string> subtitle)
{
    Node node;
    node.id = SongID{song.id};
    node.title = song.title.empty() ? "Untitled" : song.title;
    node.subtitle = std::move(subtitle);
    // A leaf lists itself among its songs, so tickState and shownAndTicked need no special case
    // for song rows.
    node.songs = {song};
    node.song = song;
    return node;
}

// A value in only means that a filter matched just those songs; without it the row stands for the
// whole album.
Node albumRow(const ManifestLibrary::Album& album, std::optional<std::string> subtitle,
              const std::optional<std::vector<ManifestLibrary::Song>>& only)
{
    Node node;
    node.id = album.key;
    node.title = ManifestLibrary::albumTitle(album.key.title);
    node.subtitle = std::move(subtitle);
    node.songs = only ? *only : album.songs;
    for (const auto& song : node.songs)
        node.children.push_back(songRow(song, std::nullopt));
    // total counts the whole album even when fewer songs are shown. With 3 of 10 matching, total
    // is 10 and full is false; with all 10 matching, full is true and apply can use a single album
    // rule.
    node.total = int(album.songs.size());
    node.full = node.songs.size() == album.songs.size();
    node.opensForFilter = only.has_value();
    node.album = album;
    return node;
}

std::vector<ManifestLibrary::Song> songsTitled(const ManifestLibrary::Album& album, const std::string& q)
{
    std::vector<ManifestLibrary::Song> songs;
    for (const auto& song : album.songs) {
        if (contains(song.title, q))
            songs.push_back(song);
    }
    return songs;
}

std::vector<Node> artistsView(const ManifestLibrary& library, const std::string& q)
{
    std::vector<Node> rows;
    for (const auto& artist : library.artists) {
        Node node;
        node.id = ArtistID{artist.name};
        node.title = artist.name;
        node.total = artist.songCount();
        node.artist = artist;
        // A match on the artist's name keeps all the albums whole. Otherwise each album is tried
        // by its title first, then cut down to the songs whose titles match.
        if (q.empty() || contains(artist.name, q)) {
            for (const auto& album : artist.albums)
                node.children.push_back(albumRow(album, std::nullopt, std::nullopt));
            node.full = true;
            node.opensForFilter = false;
        } else {
            bool whole = true;
            for (const auto& album : artist.albums) {
                if (contains(ManifestLibrary::albumTitle(album.key.title), q)) {
                    node.children.push_back(albumRow(album, std::nullopt, std::nullopt));
                    continue;
                }
                // One album not matched by title makes the artist partial, even if all its songs
                // match, so apply goes down to the albums instead of setting a rule for the
                // artist.
                whole = false;
                auto songs = songsTitled(album, q);
                if (!songs.empty())
                    node.children.push_back(albumRow(album, std::nullopt, songs));
            }
            if (node.children.empty())
                continue;
            node.full = whole;
            node.opensForFilter = true;
        }
        // Gathered from the children, so these are only the songs shown, and the artist's tick
        // follows the filter.
        for (const auto& child : node.children)
            node.songs.insert(node.songs.end(), child.songs.begin(), child.songs.end());
        rows.push_back(std::move(node));
    }
    return rows;
}

std::vector<Node> albumsView(const ManifestLibrary& library, const std::string& q)
{
    std::vector<const ManifestLibrary::Album*> albums;
    for (const auto& artist : library.artists)
        for (const auto& album : artist.albums)
            albums.push_back(&album);
    const QCollator collator = standardCollator();
    // A stable sort leaves albums with equal titles, such as two called "Greatest Hits", in the
    // library's artist order.
    std::stable_sort(albums.begin(), albums.end(), [&](const auto* a, const auto* b) {
        return collator.compare(qstringFromUtf8(ManifestLibrary::albumTitle(a->key.title)),
                                qstringFromUtf8(ManifestLibrary::albumTitle(b->key.title)))
               < 0;
    });
    std::vector<Node> rows;
    for (const auto* album : albums) {
        if (q.empty() || contains(ManifestLibrary::albumTitle(album->key.title), q) || contains(album->key.artist, q)) {
            rows.push_back(albumRow(*album, album->key.artist, std::nullopt));
            continue;
        }
        auto songs = songsTitled(*album, q);
        if (!songs.empty())
            rows.push_back(albumRow(*album, album->key.artist, songs));
    }
    return rows;
}

std::vector<Node> songsView(const ManifestLibrary& library, const std::string& q)
{
    std::vector<const ManifestLibrary::Song*> songs;
    for (const auto& song : library.songs()) {
        if (q.empty() || contains(song.title, q) || contains(song.artist, q) || contains(song.album.title, q))
            songs.push_back(&song);
    }
    const QCollator collator = standardCollator();
    // The pointers refer to the library's own songs, which must stay in place until the rows are
    // built from them below.
    std::stable_sort(songs.begin(), songs.end(), [&](const auto* a, const auto* b) {
        return collator.compare(qstringFromUtf8(a->title), qstringFromUtf8(b->title)) < 0;
    });
    std::vector<Node> rows;
    for (const auto* song : songs)
        rows.push_back(songRow(*song, song->artist + " \u00B7 " + ManifestLibrary::albumTitle(song->album.title)));
    return rows;
}

}

const std::vector<BrowseMode>& allBrowseModes()
{
    static const std::vector<BrowseMode> modes{BrowseMode::artists, BrowseMode::albums, BrowseMode::songs};
    return modes;
}

std::string text(BrowseMode mode)
{
    switch (mode) {
    case BrowseMode::artists:
        return "Artists";
    case BrowseMode::albums:
        return "Albums";
    case BrowseMode::songs:
        return "Songs";
    }
    return "Artists";
}

// The inverse of text(): the match is exact, so "Albums" is found and "albums" gives none.
std::optional<BrowseMode> browseMode(const std::string& value)
{
    for (BrowseMode mode : allBrowseModes()) {
        if (text(mode) == value)
            return mode;
    }
    return std::nullopt;
}

std::string query(const std::string& filter)
{
    QString text = qstringFromUtf8(filter);
    // Separator_Space also covers the no-break space. Line breaks are neither, so they stay.
    auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && horizontal(text[first]))
        ++first;
    while (last > first && horizontal(text[last - 1]))
        --last;
    return text.mid(first, last - first).toStdString();
}

bool contains(const std::string& text, const std::string& q)
{
    return folded(text).contains(folded(q));
}

std::vector<Node> rebuild(const ManifestLibrary& library, BrowseMode mode, const std::string& q)
{
    switch (mode) {
    case BrowseMode::artists:
        return artistsView(library, q);
    case BrowseMode::albums:
        return albumsView(library, q);
    case BrowseMode::songs:
        return songsView(library, q);
    }
    return {};
}

bool isOpen(const Node& node, const OpenState& state)
{
    if (state.filtering) {
        // Under a filter, flipped lists the rows that differ from their default. A row with
        // opensForFilter set closes when it is in the set, and one without it opens. A null set
        // counts as empty.
        const bool flipped = state.flipped && state.flipped->contains(node.id);
        return node.opensForFilter != flipped;
    }
    return state.expanded && state.expanded->contains(node.id);
}

// The pointers lead into nodes, so the rows hold only while that tree is neither changed nor
// destroyed.
std::vector<std::pair<const Node*, int>> flatten(const std::vector<Node>& nodes, int level, const OpenState& state)
{
    std::vector<std::pair<const Node*, int>> rows;
    for (const auto& node : nodes) {
        rows.emplace_back(&node, level);
        if (!node.children.empty() && isOpen(node, state)) {
            auto below = flatten(node.children, level + 1, state);
            rows.insert(rows.end(), below.begin(), below.end());
        }
    }
    return rows;
}

// Judges only the songs the row shows: an artist narrowed to 3 songs, all ticked, gives all
// whatever the hidden ones are. Songs added by playlists or favorites don't count, since ruleFor
// leaves them out.
Tick tickState(const Node& node, const ManifestRules& rules)
{
    size_t ticked = 0;
    for (const auto& song : node.songs)
        ticked += rules.ruleFor(song) ? 1 : 0;
    if (node.songs.empty() || ticked == 0)
        return Tick::none;
    return ticked == node.songs.size() ? Tick::all : Tick::some;
}

// An artist or album rule also reaches songs the filter hides, so it is used only for a full row.
// A partial row passes the value to its children, down to single songs if need be.
void apply(const Node& node, bool value, ManifestRules& rules)
{
    if (node.song)
        rules.setSong(*node.song, value);
    else if (node.full && node.artist)
        rules.setArtist(*node.artist, value);
    else if (node.full && node.album)
        rules.setAlbum(*node.album, value);
    else
        for (const auto& child : node.children)
            apply(child, value, rules);
}

void toggle(const Node& node, ManifestRules& rules)
{
    apply(node, tickState(node, rules) != Tick::all, rules);
}

std::pair<int, int> shownAndTicked(const std::vector<Node>& tree, const ManifestRules& rules)
{
    int shown = 0;
    int ticked = 0;
    // A top-level row already holds the songs of its children; going down the tree as well would
    // count them twice.
    for (const auto& node : tree) {
        for (const auto& song : node.songs) {
            ++shown;
            ticked += rules.ruleFor(song) ? 1 : 0;
        }
    }
    return {shown, ticked};
}

}
