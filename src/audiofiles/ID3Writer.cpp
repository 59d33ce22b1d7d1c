/*
 * Edits the ID3v2 tag at the front of a song and, where there is one, the ID3v1 tag in its last
 * 128 bytes. write() reads the old tag into a list of frames, replaces the frames for the changed
 * values and serializes the list again. Tags of version 2.2 are converted to 2.4 on the way, while
 * 2.3 and 2.4 keep their version, which decides how sizes and text are encoded. A result that fits
 * the old tag's space is padded to the same length and written over it; a larger one means
 * rewriting the file with the audio moved.
 */
#include "audiofiles/ID3Writer.h"

#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "bytes/Bytes.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <map>

namespace folvia::ID3 {

namespace {

// Four bytes of 7 bits each: 2 to the power of 28, less 1.
constexpr uint32_t largestSyncsafe = 268435455;
// Room for later edits, added when the whole file has to be written anyway.
constexpr size_t rewritePadding = 2048;

bool isFrameIDChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Version 2.2 frame names and their four-letter successors. The year maps to TDRC, the 2.4 name,
// because upgraded tags are written as 2.4.
const std::map<std::string, std::string>& upgradedIDs()
{
    static const std::map<std::string, std::string> ids = {
        {"TT1", "TIT1"},
        {"TT2", "TIT2"},
        {"TT3", "TIT3"},
        {"TP1", "TPE1"},
        {"TP2", "TPE2"},
        {"TP3", "TPE3"},
        {"TP4", "TPE4"},
        {"TCM", "TCOM"},
        {"TXT", "TEXT"},
        {"TAL", "TALB"},
        {"TRK", "TRCK"},
        {"TPA", "TPOS"},
        {"TYE", "TDRC"},
        {"TCO", "TCON"},
        {"TEN", "TENC"},
        {"TCR", "TCOP"},
        {"TPB", "TPUB"},
        {"TBP", "TBPM"},
        {"TLA", "TLAN"},
        {"TLE", "TLEN"},
        {"TSS", "TSSE"},
        {"TOT", "TOAL"},
        {"TOA", "TOPE"},
        {"TOL", "TOLY"},
        {"TRC", "TSRC"},
        {"TCP", "TCMP"},
        {"TS2", "TSO2"},
        {"TSA", "TSOA"},
        {"TSC", "TSOC"},
        {"TSP", "TSOP"},
        {"TST", "TSOT"},
        {"TXX", "TXXX"},
        {"COM", "COMM"},
        {"ULT", "USLT"},
        {"WXX", "WXXX"},
        {"UFI", "UFID"},
        {"CNT", "PCNT"},
        {"POP", "POPM"},
        {"GP1", "GRP1"},
    };
    return ids;
}

// The body is a text encoding byte (0, Latin-1), the MIME type and its terminator, the picture
// type (3, front cover), an empty description's terminator, and the image.
std::string pictureFrame(const std::string& picture)
{
    std::string body(1, '\0');
    body += isPNG(picture) ? "image/png" : "image/jpeg";
    body += '\0';
    body += '\x03';
    body += '\0';
    body += picture;
    return body;
}

std::string serialize(const std::vector<Frame>& frames, int major)
{
    std::string out;
    for (const Frame& f : frames) {
        if (f.data.size() > largestSyncsafe)
            throw TagWriterError::unsupported("a tag larger than ID3 allows");
        out += f.id;
        // Version 2.4 stores frame sizes syncsafe, while 2.3 uses plain 32-bit numbers;
        // parseFrames() makes the same distinction.
        if (major == 4)
            out += syncsafeBytes(uint32_t(f.data.size()));
        else
            bytes::appendBE32(out, uint32_t(f.data.size()));
        out += f.flags;
        out += f.data;
    }
    return out;
}

void removeFrames(std::vector<Frame>& frames, const std::vector<std::string>& ids)
{
    std::erase_if(frames, [&](const Frame& f) { return std::find(ids.begin(), ids.end(), f.id) != ids.end(); });
}

// A new number keeps the total ("/12") the first old frame of its kind carried.
std::optional<std::string> numbered(std::optional<int> number, const std::string& id, const std::vector<Frame>& asRead)
{
    if (!number)
        return std::nullopt;
    if (*number < 1)
        return std::string();
    std::string old;
    for (const Frame& f : asRead) {
        if (f.id == id) {
            old = frameText(f.data);
            break;
        }
    }
    // Empty pieces are skipped, so a total is recognised only behind an old number: setting 5
    // turns "3/12" into "5/12", but "/12" into plain "5".
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= old.size()) {
        size_t slash = old.find('/', start);
        std::string piece = old.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string value = std::to_string(*number);
    if (pieces.size() >= 2)
        value += "/" + pieces[1];
    return value;
}

// ID3v1 text fields are exactly 30 bytes: longer text is cut and shorter text filled with zeros.
std::string latin1Field(const std::string& text)
{
    std::string bytes = QString::fromStdString(text).toLatin1().toStdString();
    bytes.resize(30, '\0');
    return bytes;
}

}

// Puts 7 bits in each byte and leaves the top bit clear, so 300 becomes 0, 0, 2, 44 (2 * 128 +
// 44). Values above largestSyncsafe would lose their high bits, so callers check first.
std::string syncsafeBytes(uint32_t n)
{
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// The size leaves out these 10 bytes. The flags are written as zero, so what follows must be plain
// frames and padding.
std::string tagHeader(int major, uint32_t size)
{
    std::string header = "ID3";
    header += char(major);
    header += '\0';
    header += '\0';
    header += syncsafeBytes(size);
    return header;
}

// Version 2.4 text is UTF-8 with encoding byte 3. Version 2.3 has no UTF-8, so its text is UTF-16
// with encoding byte 1 and a little-endian byte order mark; "A" is then stored as 41 00.
std::string textFrame(const std::string& text, int major)
{
    if (major == 4)
        return "\x03" + text;
    std::string body = "\x01\xFF\xFE";
    QString s = QString::fromStdString(text);
    for (QChar c : s) {
        body += char(c.unicode() & 0xFF);
        body += char(c.unicode() >> 8);
    }
    return body;
}

// Decodes by the encoding byte, with 0 and unknown values read as Latin-1. Text that doesn't
// decode comes back empty.
std::string frameText(const std::string& data)
{
    if (data.empty())
        return {};
    QByteArray rest(data.data() + 1, qsizetype(data.size() - 1));
    QString text;
    switch (uint8_t(data[0])) {
    case 3:
    case 2:
    case 1: {
        // Stateless makes a sequence cut off at the end count as an error. The conversion runs
        // when the result is assigned to text, so hasError() has to be asked afterwards.
        QStringDecoder decoder(data[0] == 3   ? QStringDecoder::Utf8
                               : data[0] == 2 ? QStringDecoder::Utf16BE
                                              : QStringDecoder::Utf16,
                               QStringDecoder::Flag::Stateless);
        text = decoder.decode(rest);
        if (decoder.hasError())
            return {};
        break;
    }
    default:
        text = QString::fromLatin1(rest);
    }
    // Ends at the first NUL, so of several values in a 2.4 frame the first is returned.
    qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.toStdString();
}

std::vector<Frame> parseFrames(const std::string& body, int major)
{
    std::vector<Frame> frames;
    bytes::ByteCursor frame(bytes::asBytes(body));
    // A zero byte where a name should start means padding, and the rest of the body is ignored.
    while (frame.remaining() >= 10 && body[frame.position()] != '\0') {
        std::string id(bytes::asText(*frame.take(4)));
        if (!std::all_of(id.begin(), id.end(), isFrameIDChar))
            throw TagWriterError::malformed("a frame with no name");
        auto sizeField = *frame.take(4);
        // The same bytes differ by version: 00 00 01 00 is 128 in 2.4 and 256 in 2.3.
        uint32_t size = major == 4 ? *bytes::syncsafe32Masked(sizeField, 0) : *bytes::be32(sizeField, 0);
        std::string flags(bytes::asText(*frame.take(2)));
        auto data = frame.take(size);
        if (!data)
            throw TagWriterError::malformed("a frame runs past the tag");
        frames.push_back({id, flags, std::string(bytes::asText(*data))});
    }
    return frames;
}

// Version 2.2 headers are 6 bytes, a three-letter name and a 24-bit size, with no flags. Names
// aren't checked here; upgrade() drops those it doesn't know.
std::vector<std::pair<std::string, std::string>> parseFrames22(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> frames;
    bytes::ByteCursor frame(bytes::asBytes(body));
    while (frame.remaining() >= 6 && body[frame.position()] != '\0') {
        std::string_view idBytes = bytes::asText(*frame.take(3));
        std::string id = QString::fromUtf8(idBytes.data(), 3).toStdString();
        auto data = frame.take(*frame.be24());
        if (!data)
            throw TagWriterError::malformed("a frame runs past the tag");
        frames.emplace_back(id, std::string(bytes::asText(*data)));
    }
    return frames;
}

std::vector<Frame> upgrade(const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::vector<Frame> out;
    for (const auto& [id, data] : frames) {
        if (id == "PIC") {
            // The shortest possible picture body: encoding, three format letters, picture type and
            // description terminator.
            if (data.size() < 6)
                continue;
            QString format = QString::fromUtf8(data.data() + 1, 3).toUpper();
            std::string body(1, data[0]);
            body += format == "PNG" ? "image/png" : "image/jpeg";
            body += '\0';
            // From byte 4 on, picture type, description and image are laid out as in APIC, so they
            // are copied together. What changes is the format code, which becomes a terminated
            // MIME type.
            body += data.substr(4);
            out.push_back({"APIC", std::string(2, '\0'), body});
            continue;
        }
        auto found = upgradedIDs().find(id);
        if (found != upgradedIDs().end())
            out.push_back({found->second, std::string(2, '\0'), data});
    }
    return out;
}

void write(const TagChanges& changes, const std::filesystem::path& song)
{
    // These defaults stand for a file without a tag: a new 2.4 tag, with the audio starting at
    // offset 0.
    int major = 4;
    uint64_t oldTagSize = 0;
    uint64_t fileSize = 0;
    std::vector<Frame> frames;
    std::optional<std::string> oldV1;
    {
        SongFile file(song, SongFile::Mode::read);
        fileSize = file.length();
        std::string header = file.read(10);
        // A size byte with its top bit set makes no tag: the audio identity counts those bytes
        // as audio, so they stay in the file behind the new tag, and the audio ID stays too.
        const bool tagged = header.size() == 10 && header.compare(0, 3, "ID3") == 0
                            && bytes::syncsafe32(bytes::asBytes(header), 6).has_value();
        if (tagged) {
            major = uint8_t(header[3]);
            if (major < 2 || major > 4)
                throw TagWriterError::unsupported("an ID3v2." + std::to_string(major) + " tag");
            // These bits stand for unsynchronisation, an extended header and a footer, each of
            // which changes the tag's layout in ways the frame parsers don't handle.
            if (uint8_t(header[5]) & 0xD0)
                throw TagWriterError::unsupported("an ID3 tag with unusual flags");
            uint32_t size = *bytes::syncsafe32Masked(bytes::asBytes(header), 6);
            // A tag said to be longer than the file would swallow the audio on a rewrite.
            if (uint64_t(size) > fileSize - 10)
                throw TagWriterError::malformed("a tag that runs past the end of the file");
            std::string body = file.read(size);
            if (body.size() < size)
                throw TagWriterError::malformed("a tag that runs past the end of the file");
            oldTagSize = uint64_t(size) + 10;
            if (major == 2) {
                // The frames are in 2.4 form from here on, so the version has to change with them.
                frames = upgrade(parseFrames22(body));
                major = 4;
            } else {
                frames = parseFrames(body, major);
            }
        }
        // An ID3v1 tag lies in the last 128 bytes, after the ID3v2 tag and the audio.
        if (fileSize >= 128 && fileSize - 128 >= oldTagSize)
            oldV1 = file.readAt(fileSize - 128, 128);
    }

    // Track and disc texts are worked out before the loop below removes the frames that hold the
    // old totals.
    const std::vector<Frame> asRead = frames;
    std::optional<std::string> track = numbered(changes.trackNumber, "TRCK", asRead);
    std::optional<std::string> disc = numbered(changes.discNumber, "TPOS", asRead);
    std::optional<std::string> year;
    if (changes.year)
        year = *changes.year < 1 ? std::string() : std::to_string(*changes.year);

    // The first name is the one written; the others are removed with it, so no date or time from
    // the old year is left beside the new one.
    std::vector<std::string> yearIDs = major == 4 ? std::vector<std::string>{"TDRC", "TYER", "TDAT", "TIME"}
                                                  : std::vector<std::string>{"TYER", "TDRC", "TDAT", "TIME"};
    const std::pair<const std::optional<std::string>*, std::vector<std::string>> owned[] = {
        {&changes.title, {"TIT2"}},
        {&changes.artist, {"TPE1"}},
        {&changes.albumArtist, {"TPE2"}},
        {&changes.album, {"TALB"}},
        {&changes.genre, {"TCON"}},
        {&year, yearIDs},
        {&track, {"TRCK"}},
        {&disc, {"TPOS"}},
    };
    for (const auto& [value, ids] : owned) {
        // An absent value leaves its frames alone; an empty one removes them and adds nothing.
        if (!*value)
            continue;
        removeFrames(frames, ids);
        if (!(*value)->empty())
            frames.push_back({ids.front(), std::string(2, '\0'), textFrame(**value, major)});
    }
    if (changes.artwork) {
        removeFrames(frames, {"APIC"});
        if (!changes.artwork->empty())
            frames.push_back({"APIC", std::string(2, '\0'), pictureFrame(*changes.artwork)});
    }

    std::string tag = serialize(frames, major);
    std::optional<std::string> v1 = oldV1 ? updatedID3v1(changes, *oldV1) : std::nullopt;
    if (oldTagSize != 0 && tag.size() + 10 <= oldTagSize) {
        // The zeros fill the old space exactly, so the audio doesn't move. With an old tag of 1010
        // bytes and 700 bytes of frames, the body grows to 1000, and parseFrames() later stops at
        // the first of the 300 zeros.
        tag.resize(size_t(oldTagSize - 10), '\0');
        std::vector<TagJournal::Patch> patches = {{0, tagHeader(major, uint32_t(tag.size())) + tag}};
        // The file keeps its length here, so the ID3v1 tag is still found at the same offset.
        if (v1)
            patches.push_back({fileSize - 128, *v1});
        TagWriter::overwrite(song, patches);
    } else {
        tag.append(rewritePadding, '\0');
        // Checked after the padding is added, because the header's size field counts it too.
        if (tag.size() > largestSyncsafe)
            throw TagWriterError::unsupported("a tag larger than ID3 allows");
        TagWriter::rewrite(song, tagHeader(major, uint32_t(tag.size())) + tag, oldTagSize, v1.value_or(""));
    }
}

// Takes the 128 bytes by value and answers the changed copy, or nothing when they don't start with
// "TAG" and so belong to the audio.
std::optional<std::string> updatedID3v1(const TagChanges& changes, std::string tag)
{
    if (tag.size() != 128 || tag.compare(0, 3, "TAG") != 0)
        return std::nullopt;
    auto put = [&](const std::optional<std::string>& text, size_t at) {
        if (text)
            tag.replace(at, 30, latin1Field(*text));
    };
    put(changes.title, 3);
    put(changes.artist, 33);
    put(changes.album, 63);
    if (changes.year) {
        if (*changes.year < 1) {
            tag.replace(93, 4, std::string(4, '\0'));
        } else {
            // Sixteen characters hold any int with its terminator. Years below 1000 get leading
            // zeros to fill the four bytes: 987 becomes "0987".
            char digits[16];
            std::snprintf(digits, sizeof digits, "%04d", *changes.year);
            tag.replace(93, 4, std::string(digits, 4));
        }
    }
    // A zero at byte 125 ends the comment early and makes byte 126 the track number, as in
    // ID3v1.1. Otherwise the comment uses both bytes, and writing a number would damage it. The
    // single byte limits the range, so 300 is stored as 255.
    if (changes.trackNumber && tag[125] == '\0')
        tag[126] = char(std::clamp(*changes.trackNumber, 0, 255));
    return tag;
}

}
