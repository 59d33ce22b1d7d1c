#pragma once

#include "mediaserver/XML.h"
#include "store/Records.h"

#include <optional>
#include <string>
#include <string_view>

namespace folvia {

struct DLNAContainer;

// The DLNA facts of a song file: its MIME type and profile, the fourth field of a protocolInfo,
// the duration text, and the source protocols the ConnectionManager reports.
namespace DLNAMedia {

struct Kind {
    std::string mime;
    std::optional<std::string> profile;
    bool operator==(const Kind&) const = default;
};

// By the extension (any case) and, for MPEG-4 files, the exact format name and the bitrate.
Kind kind(std::string_view ext, std::string_view format, int bitrate);
// "DLNA.ORG_PN=<profile>;" when there is a profile, then OP=01 (byte ranges), CI=0 and the flags.
std::string features(const Kind& kind);
// "%d:%02d:%02d.%03d" of the seconds taken to the nearest millisecond. A negative, infinite,
// not-a-number or absurdly long length (a damaged tag) reads as 0.
std::string duration(double seconds);
// A damaged tag's length (negative, infinite, not a number, or over 10,000,000 seconds) as 0.
double saneSeconds(double seconds);
// A damaged tag's bitrate (kbit/s) or sample rate (Hz): beyond any real file's, or not positive, as 0.
int saneBitrate(int kbps);
int saneSampleRate(int hz);
// The ConnectionManager's SourceProtocolInfo: nine "http-get:*:<mime>:<features>" joined by ",".
const std::string& sourceProtocols();

}

// DIDL-Lite documents: one container element per container, one item element per song.
namespace DIDLWriter {

// The DIDL-Lite root element around the entries' texts.
std::string document(const std::vector<std::string>& entries);
// The root element's opening and closing tags, for a document written entry by entry.
std::string_view opening();
std::string_view closing();
std::string container(const DLNAContainer& container, std::string_view base, bool art);
std::string item(const Track& track, std::string_view id, std::string_view parentID, std::string_view base, bool art);
// The same item element appended to `out`.
void appendItem(std::string& out, const Track& track, std::string_view id, std::string_view parentID,
                std::string_view base, bool art);
// The large cover's and the thumbnail's albumArtURI elements for an art path ("/art/…jpg").
std::string art(std::string_view path, std::string_view base);
// "/art/" + encoded artist + "/" + encoded album + ".jpg".
std::string artPath(const std::string& artist, const std::string& album);
// The song's file extension as served: its store path's, in lower case, or "bin".
std::string mediaExtension(std::string_view storePath);
// base + "/media/" + row id + "." + extension.
std::string mediaURL(const Track& track, std::string_view base);

}

}
