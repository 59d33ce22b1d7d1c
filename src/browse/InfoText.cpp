/*
 * Turns song records, counts and dates into the finished texts and label-value rows of the info
 * pane. The functions keep no state between calls; they build on one another, with dateTime(),
 * shortenedPath() and withCount() supplying pieces to the longer texts. A missing value mostly
 * becomes an empty string, which the pane recognises, while a few functions put a worded fallback
 * in its place. Numbers and dates follow the user's locale, but the wording is fixed English.
 */
#include "browse/InfoText.h"

#include "widgets/Format.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

namespace folvia::InfoText {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Only an unset value is empty; a stored 0 shows as "0".
QString number(const std::optional<int>& value) { return value ? QString::number(*value) : QString(); }

// Puts a count between two pieces of text with the locale's digit grouping, so 1210 reads "1,210"
// in US English. The caller supplies the spaces around it.
QString withCount(const QString& before, size_t n, const QString& after)
{
    return before + QLocale().toString(qulonglong(n)) + after;
}

const QString dot = QStringLiteral(" \u00B7 ");

}

QString sampleRate(int hertz)
{
    if (hertz < 1)
        return {};
    const double kHz = hertz / 1000.0;
    char digits[32];
    // 48000 gives exactly 48.0 and prints "48"; 44100 gives 44.1 and keeps its one decimal.
    if (kHz == std::round(kHz))
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(std::round(kHz)));
    else
        std::snprintf(digits, sizeof digits, "%.1f", kHz);
    return QString::fromLatin1(digits) + QStringLiteral(" kHz");
}

QString shortenedPath(const std::filesystem::path& path, const QString& home)
{
    const QString full = QString::fromStdString(path.string());
    // The slash belongs to the prefix so that only whole folder names match: with home "/home/me",
    // "/home/me/a.mp3" becomes "~/a.mp3" but "/home/me2/a.mp3" stays in full. The home folder
    // itself, without a trailing slash, also stays in full.
    const QString prefix = home + QLatin1Char('/');
    // An empty home would make the prefix a lone "/" and shorten every absolute path, hence the
    // first test.
    if (!home.isEmpty() && full.startsWith(prefix))
        return QStringLiteral("~/") + full.mid(prefix.size());
    return full;
}

QString shortenedPath(const std::filesystem::path& path) { return shortenedPath(path, QDir::homePath()); }

QString sourceKindName(SourceKind kind)
{
    switch (kind) {
    case SourceKind::musicApp: return QStringLiteral("Music app");
    case SourceKind::folder: return QStringLiteral("Folder");
    case SourceKind::drop: return QStringLiteral("Dropped in");
    case SourceKind::iCloud: return QStringLiteral("Folvia folder in iCloud");
    case SourceKind::phone: return QStringLiteral("Phone");
    }
    // Reached only by a value that matches none of the enumerators above.
    return QStringLiteral("Folder");
}

QString dateTime(Date date)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale;
    // The locale's long date without its weekday and with the month's short name: "Dec 16, 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes out the weekday with the comma and spaces after it: "dddd, MMMM d, yyyy" becomes "MMMM
    // d, yyyy". Three or more d's are required, so the day of the month, "d" or "dd", survives. A
    // locale that puts the weekday last leaves a space behind, which trimmed() removes below.
    format.remove(QRegularExpression(QStringLiteral("d{3,4}[,\\s]*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(when.date(), format.trimmed()) + QStringLiteral(" at ")
           + locale.toString(when.time(), QLocale::ShortFormat);
}

QString artistLine(const Track& track) { return text(track.artist.empty() ? track.groupArtist : track.artist); }

QString albumLine(const Track& track)
{
    return track.album.empty() ? QStringLiteral("Unknown Album") : text(track.album);
}

// Shows the tags as stored: a song without an artist has an empty Artist row here, although
// artistLine() would show its groupArtist. All the rows are present whatever the song lacks.
std::vector<InfoRowText> tagRows(const Track& track)
{
    return {
        {QStringLiteral("Title"), text(track.title)},
        {QStringLiteral("Artist"), text(track.artist)},
        {QStringLiteral("Album Artist"), text(track.albumArtist)},
        {QStringLiteral("Album"), text(track.album)},
        {QStringLiteral("Filed Under"), text(track.groupArtist)},
        {QStringLiteral("Genre"), text(track.genre)},
        {QStringLiteral("Year"), number(track.year)},
        {QStringLiteral("Track"), number(track.trackNumber)},
        {QStringLiteral("Disc"), number(track.discNumber)},
    };
}

std::vector<InfoRowText> fileRows(const Track& track, const std::filesystem::path& musicRoot,
                                  std::optional<Date> lastPlayed)
{
    QString size = Format::bytes(track.size);
    if (track.cloned)
        size += QStringLiteral(" (a clone: shares its blocks with the original)");
    std::vector<InfoRowText> rows{
        {QStringLiteral("Kind"), text(track.format)},
        {QStringLiteral("Bitrate"), track.bitrate < 1 ? QString() : QString::number(track.bitrate) + QStringLiteral(" kbps")},
        {QStringLiteral("Sample Rate"), sampleRate(track.sampleRate)},
        {QStringLiteral("Length"), Format::time(track.duration)},
        {QStringLiteral("Size"), size},
        {QStringLiteral("Where"), shortenedPath(musicRoot / track.storePath)},
        {QStringLiteral("Added"), dateTime(track.dateAdded)},
        {QStringLiteral("Plays"), track.playCount < 1 ? QStringLiteral("None") : QLocale().toString(track.playCount)},
    };
    // Added after the fixed rows, so it is the last one and the others keep their places whether
    // or not it is there.
    if (lastPlayed)
        rows.push_back({QStringLiteral("Last Played"), dateTime(*lastPlayed)});
    return rows;
}

// The third value marks the row as monospaced. A song without an MD5 keeps its row, with an empty
// value.
std::vector<InfoRowText> identityRows(const Track& track)
{
    return {
        {QStringLiteral("Audio ID"), text(track.audioID), true},
        {QStringLiteral("File MD5"), text(track.fileMD5.value_or(std::string())), true},
    };
}

std::vector<InfoRowText> sourceRows(const std::vector<TrackDetails::Source>& sources)
{
    std::vector<InfoRowText> rows;
    for (const auto& source : sources)
        rows.push_back({sourceKindName(source.kind), shortenedPath(source.path)});
    return rows;
}

QString deletedNote(Date deleted)
{
    return QStringLiteral("Deleted ") + dateTime(deleted)
           + QStringLiteral(". It's out of the library, and off phones at their next sync.");
}

QString sourcesTitle(size_t sources)
{
    // Zero sources also read "Found As", since only exactly one takes the other title.
    return sources == 1 ? QStringLiteral("Imported From") : QStringLiteral("Found As");
}

QString playlistsTitle(bool deleted)
{
    return deleted ? QStringLiteral("Was in Playlists") : QStringLiteral("In Playlists");
}

QString playlistsText(const std::vector<std::string>& playlists)
{
    QStringList names;
    for (const auto& name : playlists)
        names << text(name);
    return names.join(QStringLiteral(", "));
}

bool takesDroppedArt(const Track& track, bool deleted)
{
    if (deleted)
        return false;
    // extension() keeps the leading dot, so "Song.MP3" gives ".mp3" after lowering. Only the
    // file's name is examined, not its contents.
    const QString extension = text(std::filesystem::path(track.storePath).extension().string()).toLower();
    return extension == QStringLiteral(".mp3") || extension == QStringLiteral(".flac") || extension == QStringLiteral(".m4a");
}

QString countLine(size_t songs) { return Format::count(int64_t(songs), QStringLiteral("song")); }

QString summary(const std::vector<Track>& tracks)
{
    std::set<std::string> albums;
    std::set<std::string> formats;
    double duration = 0;
    int64_t size = 0;
    for (const auto& track : tracks) {
        // The separator keeps the two names apart: without it, "AB" with "C" and "A" with "BC"
        // would count as the same album. Songs with an empty album count as one album for each
        // groupArtist.
        albums.insert(track.groupArtist + '\x1F' + track.album);
        formats.insert(track.format);
        duration += track.duration;
        size += track.size;
    }
    QStringList formatNames;
    // The set has already removed duplicates and put the names in byte order, so the line doesn't
    // depend on the order of the songs.
    for (const auto& format : formats)
        formatNames << text(format);
    return QStringList{Format::count(int64_t(albums.size()), QStringLiteral("album")), Format::length(duration),
                       Format::bytes(size), formatNames.join(QStringLiteral(", "))}
        .join(dot);
}

QString detailLine(const Track& track)
{
    QStringList parts;
    // Uses the bare album rather than albumLine(), so a song without one loses that part instead
    // of reading "Unknown Album".
    for (const QString& part : {artistLine(track), text(track.album), text(track.format)}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(dot);
}

std::optional<QString> moreLine(size_t songs)
{
    // This test also keeps the unsigned subtraction below from wrapping around. With 1250 songs,
    // 1250 - 40 leaves "and 1,210 more"; with exactly 40 there is no line.
    if (songs <= listedSongs)
        return std::nullopt;
    return withCount(QStringLiteral("and "), songs - listedSongs, QStringLiteral(" more"));
}

QString putBackTitle(size_t songs)
{
    // One song needs no number; every other count is written out, so 3 gives "Put Back 3 Songs".
    // The other action titles choose their wording the same way, and zero takes the plural form.
    return songs == 1 ? QStringLiteral("Put Back") : withCount(QStringLiteral("Put Back "), songs, QStringLiteral(" Songs"));
}

QString purgeTitle(size_t songs)
{
    return songs == 1 ? QStringLiteral("Delete Permanently\u2026")
                      : withCount(QStringLiteral("Delete "), songs, QStringLiteral(" Permanently\u2026"));
}

QString clearArtTitle(size_t songs)
{
    return songs == 1 ? QStringLiteral("Clear Album Art")
                      : withCount(QStringLiteral("Clear Album Art from "), songs, QStringLiteral(" Songs"));
}

QString clearArtHelp(size_t songs)
{
    return songs == 1 ? QStringLiteral("Takes the art out of this song's file")
                      : QStringLiteral("Takes the art out of these songs' files \u2014 and an album's saved art, when they're all of it");
}

QString deleteTitle(size_t songs)
{
    return songs == 1 ? QStringLiteral("Delete") : withCount(QStringLiteral("Delete "), songs, QStringLiteral(" Songs"));
}

QString deleteHelp()
{
    return QStringLiteral("Out of the library at once, into Deleted Songs \u2014 put back from there");
}

}
