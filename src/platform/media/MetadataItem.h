#pragma once

// Metadata items as the desktop media framework hands them out: one item per tag value, each
// with an identifier naming its format and key, and a string, number or data value.
//
// Identifiers are "<space>/<key>": "id3/TPE1" for an ID3v2 frame, "itsk/<key>" for an iTunes
// item (bytes outside printable ASCII percent-encoded, so "©nam" is "itsk/%A9nam"),
// "mdta/<key>" for a QuickTime metadata key, and "common/<key>" for the format-independent
// keys that an item of any format may also answer to.

#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvia::platform {

struct MetadataItem {
    std::string identifier;
    std::string commonIdentifier;  // "" when the item has no format-independent meaning
    std::optional<std::string> stringValue;
    std::optional<std::int64_t> numberValue;
    std::optional<bytes::Bytes> dataValue;
    std::string dataType;  // "UTF-8", "integer", "float", "JPEG", "PNG", "BMP", "raw"

    bool operator==(const MetadataItem&) const = default;
};

// The items answering to `identifier`, either as their own or as their common identifier,
// in the order given.
std::vector<const MetadataItem*> itemsWithIdentifier(const std::vector<MetadataItem>& items,
                                                     std::string_view identifier);

// Percent-encodes the bytes of a key outside printable ASCII (and "%" itself).
std::string encodeKey(bytes::ByteSpan key);

namespace MetadataIdentifier {
inline constexpr std::string_view commonTitle = "common/title";
inline constexpr std::string_view commonArtist = "common/artist";
inline constexpr std::string_view commonAlbumName = "common/albumName";
inline constexpr std::string_view commonCreationDate = "common/creationDate";
inline constexpr std::string_view commonArtwork = "common/artwork";

inline constexpr std::string_view iTunesSongName = "itsk/%A9nam";
inline constexpr std::string_view iTunesArtist = "itsk/%A9ART";
inline constexpr std::string_view iTunesAlbumArtist = "itsk/aART";
inline constexpr std::string_view iTunesAlbum = "itsk/%A9alb";
inline constexpr std::string_view iTunesUserGenre = "itsk/%A9gen";
inline constexpr std::string_view iTunesPredefinedGenre = "itsk/gnre";
inline constexpr std::string_view iTunesTrackNumber = "itsk/trkn";
inline constexpr std::string_view iTunesDiscNumber = "itsk/disk";
inline constexpr std::string_view iTunesReleaseDate = "itsk/%A9day";
inline constexpr std::string_view iTunesCoverArt = "itsk/covr";

inline constexpr std::string_view id3Title = "id3/TIT2";
inline constexpr std::string_view id3LeadPerformer = "id3/TPE1";
inline constexpr std::string_view id3Band = "id3/TPE2";
inline constexpr std::string_view id3AlbumTitle = "id3/TALB";
inline constexpr std::string_view id3ContentType = "id3/TCON";
inline constexpr std::string_view id3TrackNumber = "id3/TRCK";
inline constexpr std::string_view id3PartOfASet = "id3/TPOS";
inline constexpr std::string_view id3RecordingTime = "id3/TDRC";
inline constexpr std::string_view id3Year = "id3/TYER";
inline constexpr std::string_view id3AttachedPicture = "id3/APIC";

inline constexpr std::string_view quickTimeTitle = "mdta/com.apple.quicktime.title";
inline constexpr std::string_view quickTimeArtist = "mdta/com.apple.quicktime.artist";
inline constexpr std::string_view quickTimeAlbum = "mdta/com.apple.quicktime.album";
inline constexpr std::string_view quickTimeGenre = "mdta/com.apple.quicktime.genre";
inline constexpr std::string_view quickTimeYear = "mdta/com.apple.quicktime.year";
inline constexpr std::string_view quickTimeCreationDate = "mdta/com.apple.quicktime.creationdate";
inline constexpr std::string_view quickTimeArtwork = "mdta/com.apple.quicktime.artwork";
}

}
