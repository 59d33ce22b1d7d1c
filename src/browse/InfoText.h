#pragma once

#include "store/Date.h"
#include "store/Records.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace folvia {

// One labelled value of the info pane. An empty value means the song has none; the pane
// shows "—" for it.
struct InfoRowText {
    QString label;
    QString value;
    bool monospaced = false;

    bool operator==(const InfoRowText&) const = default;
};

// Every text the info pane shows, worked out apart from the widgets so each is checked once.
// Pure functions of their arguments and the user's locale; any thread.
namespace InfoText {

// --- One song -----------------------------------------------------------------------

// "44.1 kHz", "48 kHz"; a whole number of kHz has no decimal. Empty below 1 Hz.
QString sampleRate(int hertz);
// The path with the home folder written as "~" when it lies inside it; any other path in full.
QString shortenedPath(const std::filesystem::path& path, const QString& home);
QString shortenedPath(const std::filesystem::path& path);
QString sourceKindName(SourceKind kind);
// The moment as an abbreviated date and a short time: "Dec 16, 2026 at 8:12 AM".
QString dateTime(Date date);

// The lines under the title: the artist (the Filed Under artist when the artist is empty) and
// the album ("Unknown Album" when it is empty).
QString artistLine(const Track& track);
QString albumLine(const Track& track);

std::vector<InfoRowText> tagRows(const Track& track);
// The file's facts; "Last Played" only when the song has been played.
std::vector<InfoRowText> fileRows(const Track& track, const std::filesystem::path& musicRoot,
                                  std::optional<Date> lastPlayed);
std::vector<InfoRowText> identityRows(const Track& track);
std::vector<InfoRowText> sourceRows(const std::vector<TrackDetails::Source>& sources);

QString deletedNote(Date deleted);
// "Imported From" for one source, "Found As" for several.
QString sourcesTitle(size_t sources);
QString playlistsTitle(bool deleted);
QString playlistsText(const std::vector<std::string>& playlists);
// Whether a dropped picture can be written into the song's file: a song in the library whose
// file is an MP3, FLAC or M4A (the extension in any case).
bool takesDroppedArt(const Track& track, bool deleted);

// --- Several songs ------------------------------------------------------------------

// At most this many songs are listed; the rest are counted in moreLine().
constexpr size_t listedSongs = 40;

// "12 songs"
QString countLine(size_t songs);
// "3 albums · 1 hr 5 min · 48.2 MB · FLAC, MP3": albums told apart by Filed Under artist and
// album, the summed length and size, the distinct formats in plain string order.
QString summary(const std::vector<Track>& tracks);
// "Artist · Album · MP3", leaving out empty parts.
QString detailLine(const Track& track);
// "and 1,210 more" for songs beyond the listed ones; none when all are listed.
std::optional<QString> moreLine(size_t songs);

// --- Actions ------------------------------------------------------------------------

QString putBackTitle(size_t songs);
QString purgeTitle(size_t songs);
QString clearArtTitle(size_t songs);
QString clearArtHelp(size_t songs);
QString deleteTitle(size_t songs);
QString deleteHelp();

}

}
