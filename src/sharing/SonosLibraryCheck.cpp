/*
 * Matches library songs with a player's index entries by path and sorts each song into found,
 * untagged, duplicates or missing. storePath() and matchKey() bring both sides to one spelling.
 * compare() settles the songs that have an entry in a first pass and holds back the others,
 * because a duplicate is known only by another copy that has an entry, and that copy may come
 * later in the library.
 */
#include "sharing/SonosLibraryCheck.h"

#include <QSet>

#include <unordered_map>

namespace folvia {

namespace {

QString matchKey(const QString& path)
{
    // Composed form lets an accented letter match whether it is stored as one character or two.
    // Paths that differ only in case share a key.
    return path.normalized(QString::NormalizationForm_C).toLower();
}

// Songs meet their other copies by the Filed Under artist, album and title: two songs called
// "Intro" on albums of the same name by different artists are not one song twice.
QString sameSongKey(const Track& song)
{
    return QString::fromStdString(song.groupArtist).toLower() + QChar(0) + QString::fromStdString(song.album).toLower()
           + QChar(0) + QString::fromStdString(song.title).toLower();
}

QChar smbCharacter(QChar c)
{
    switch (c.unicode()) {
    case 0xF020: return '"';
    case 0xF021: return '*';
    case 0xF022: return ':';
    case 0xF023: return '<';
    case 0xF024: return '>';
    case 0xF025: return '?';
    case 0xF026: return '\\';
    case 0xF027: return '|';
    default: return c;
    }
}

}

std::optional<QString> SonosLibraryCheck::storePath(const QString& uri, const QString& shareName)
{
    static const QString scheme = "x-file-cifs://";
    if (!uri.startsWith(scheme))
        return std::nullopt;
    // "nas/Music/Pop/a.mp3" with the share "music" gives "Pop/a.mp3".
    const QString rest = uri.mid(scheme.size());
    const qsizetype first = rest.indexOf('/');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = rest.indexOf('/', first + 1);
    if (second < 0)
        return std::nullopt;
    if (rest.mid(first + 1, second - first - 1).compare(shareName, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString path = rest.mid(second + 1);
    for (QChar& c : path)
        c = smbCharacter(c);
    return path.normalized(QString::NormalizationForm_C);
}

bool SonosLibraryCheck::sharesNameThisComputer(const std::vector<QString>& shares,
                                               const std::vector<std::string>& addresses)
{
    for (const QString& share : shares)
        for (const std::string& address : addresses)
            if (share.contains("/" + QString::fromStdString(address) + "/"))
                return true;
    return false;
}

SonosLibraryCheck SonosLibraryCheck::compare(const std::vector<Track>& songs, const std::vector<SonosTrack>& tracks,
                                             const QString& shareName, QDateTime now)
{
    SonosLibraryCheck check;
    check.checked = std::move(now);

    std::unordered_map<QString, const SonosTrack*> index;
    // Entries with the same key collapse into one, the last, so `stale` counts distinct paths. The
    // pointers lead into `tracks`, which outlives the index.
    for (const SonosTrack& track : tracks)
        if (auto path = storePath(track.uri, shareName))
            index[matchKey(*path)] = &track;

    QSet<QString> libraryKeys;
    QSet<QString> listed;
    std::vector<const Track*> provisional;
    for (const Track& song : songs) {
        const QString key = matchKey(QString::fromStdString(song.storePath));
        libraryKeys.insert(key);
        auto it = index.find(key);
        if (it == index.end()) {
            provisional.push_back(&song);
            continue;
        }
        listed.insert(sameSongKey(song));
        // A missing album counts against the player only when the song has one itself.
        const bool playerHasAlbum = it->second->album && !it->second->album->isEmpty();
        if (playerHasAlbum || song.album.empty())
            ++check.found;
        else
            check.untagged.push_back(song);
    }
    // Needs the keys of all songs, so it can't join the loop above.
    for (const auto& entry : index)
        if (!libraryKeys.contains(entry.first))
            ++check.stale;
    for (const Track* song : provisional) {
        // A song without an album has no album to be shown twice on.
        if (!song->album.empty() && listed.contains(sameSongKey(*song)))
            check.duplicates.push_back(*song);
        else
            check.missing.push_back(*song);
    }
    return check;
}

}
