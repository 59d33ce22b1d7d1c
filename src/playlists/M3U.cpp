#include "playlists/M3U.h"

#include "platform/AtomicFile.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace folvia::M3U {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Decodes the UTF-8 sequence at `at`; returns the code point and its length in bytes.
// A malformed byte reads as U+FFFD of length 1, which no caller takes for white space.
std::pair<char32_t, size_t> decodeAt(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
                                  : (lead >> 4) == 0xE   ? 3
                                  : (lead >> 3) == 0x1E  ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size())
        return {U'\uFFFD', 1};
    if (length == 1)
        return {lead, 1};
    char32_t cp = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {U'\uFFFD', 1};
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    return {cp, length};
}

// Where the code point that ends just before `end` starts.
size_t previousStart(std::string_view text, size_t end)
{
    size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

bool isSpaceOrTab(char32_t cp)
{
    return cp == U'\t' || QChar::category(cp) == QChar::Separator_Space;
}

// Trims tabs and the Unicode space separators, not line breaks.
std::string_view trimSpaces(std::string_view text)
{
    size_t start = 0;
    while (start < text.size()) {
        auto [cp, length] = decodeAt(text, start);
        if (!isSpaceOrTab(cp))
            break;
        start += length;
    }
    size_t end = text.size();
    while (end > start) {
        size_t at = previousStart(text, end);
        auto [cp, length] = decodeAt(text, at);
        if (at + length != end || !isSpaceOrTab(cp))
            break;
        end = at;
    }
    return text.substr(start, end - start);
}

// Length of the line break starting at `at`, or 0. The breaks are LF, VT, FF, CR, CR LF,
// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
size_t lineBreakAt(std::string_view text, size_t at)
{
    switch (text[at]) {
    case '\n':
    case '\v':
    case '\f':
        return 1;
    case '\r':
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    default:
        break;
    }
    std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        if (size_t length = lineBreakAt(text, at)) {
            if (at > start)
                lines.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// A number as the C library's strtod reads it in the C locale, the whole text and nothing
// else: optional sign, decimal or "0x" hexadecimal digits, fraction, exponent, infinity, NaN.
std::optional<double> parseNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.front() == '+' || text.front() == '-')
            return std::nullopt;
        format = std::chars_format::hex;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// A length in seconds from an "#EXTINF:" field; anything that is not a finite, positive
// number is unknown (0), so no infinite or NaN length reaches the library.
double readDuration(std::string_view field)
{
    auto value = parseNumber(field);
    if (!value || !std::isfinite(*value) || *value < 0)
        return 0;
    return *value;
}

struct Pending {
    std::optional<std::string> md5;
    std::optional<std::string> audioID;
    std::string artist;
    std::string title;
    double duration = 0;
};

// "#EXTINF:" seconds "," artist " - " title. The first comma always ends the seconds, even
// when they are left out ("#EXTINF:,Blue" is a title without a length).
void readInfo(std::string_view value, Pending& pending)
{
    if (value.empty())
        return;
    size_t comma = value.find(',');
    pending.duration = readDuration(value.substr(0, comma));
    if (comma == std::string_view::npos)
        return;
    std::string_view info = value.substr(comma + 1);
    if (info.empty())
        return;
    size_t dash = info.find(" - ");
    // The writer always puts " - " between artist and title; with an empty title the line's
    // trailing space is trimmed away, leaving " -" at the very end.
    if (dash == std::string_view::npos && info.ends_with(" -"))
        dash = info.size() - 2;
    if (dash == std::string_view::npos) {
        pending.title = std::string(info);
        return;
    }
    pending.artist = std::string(info.substr(0, dash));
    pending.title = std::string(info.substr(std::min(dash + 3, info.size())));
}

std::optional<std::string_view> valueAfter(std::string_view line, std::string_view prefix)
{
    if (!line.starts_with(prefix))
        return std::nullopt;
    return trimSpaces(line.substr(prefix.size()));
}

// Every line break the reader knows becomes one space (CR LF counts as one break), so a
// written name or title can never end its line early.
std::string flatten(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (size_t length = lineBreakAt(text, at)) {
            out += ' ';
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string secondsText(double duration)
{
    // llround is only defined inside the range of a 64-bit integer; a length beyond it is
    // as unknown as none.
    if (!(duration > 0) || !(duration < 9.0e18))
        return "-1";
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(std::llround(duration)));
    return std::string(buffer, end);
}

std::string pathLine(const PlaylistEntry& entry, const std::filesystem::path& storeRoot)
{
    std::string path = entry.track
                           ? (storeRoot / std::filesystem::path(entry.track->storePath).relative_path()).string()
                           : entry.path;
    std::string line = flatten(path);
    if (trimSpaces(line).empty())
        line = flatten(entry.displayTitle());
    if (trimSpaces(line).empty())
        return std::string(noPathLine);
    // A line starting with "#" is a comment to every reader; "./" names the same file.
    if (trimSpaces(line).starts_with('#'))
        line = "./" + std::string(trimSpaces(line));
    return line;
}

}

bool looksLikePlaylist(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        auto [cp, length] = decodeAt(text, at);
        if (cp != U'\uFEFF' && !QChar::isSpace(cp))
            break;
        at += length;
    }
    return text.substr(at).starts_with("#EXTM3U");
}

Parsed parse(std::string_view text, const std::string& fallbackName)
{
    // Files saved by many Windows editors begin with a byte-order mark; left in place it
    // would make "#EXTM3U" read as a path.
    while (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());

    Parsed parsed{fallbackName, std::nullopt, {}};
    Pending pending;
    for (std::string_view raw : splitLines(text)) {
        std::string_view line = trimSpaces(raw);
        if (line.empty())
            continue;
        if (!line.starts_with('#')) {
            std::string path = line == noPathLine ? std::string() : std::string(line);
            parsed.entries.push_back(Entry{std::move(path), std::move(pending.md5), std::move(pending.audioID),
                                           std::move(pending.artist), std::move(pending.title), pending.duration});
            pending = Pending{};
        } else if (auto value = valueAfter(line, "#PLAYLIST:")) {
            parsed.name = std::string(*value);
        } else if (auto value = valueAfter(line, "#FOLVIA-UUID:")) {
            parsed.uuid = std::string(*value);
        } else if (auto value = valueAfter(line, "#FOLVIA-MD5:")) {
            pending.md5 = std::string(*value);
        } else if (auto value = valueAfter(line, "#FOLVIA-AUDIO-ID:")) {
            pending.audioID = std::string(*value);
        } else if (auto value = valueAfter(line, "#EXTINF:")) {
            readInfo(*value, pending);
        }
    }
    if (parsed.name.empty())
        parsed.name = fallbackName;
    return parsed;
}

std::string render(const std::string& name, const std::string& uuid, const std::vector<PlaylistEntry>& entries,
                   const std::filesystem::path& storeRoot)
{
    std::string text = "#EXTM3U\n#PLAYLIST:" + flatten(name) + "\n#FOLVIA-UUID:" + uuid + "\n";
    for (const auto& entry : entries) {
        double duration = entry.track ? entry.track->duration : entry.duration;
        std::string artist = entry.artist;
        if (entry.track)
            artist = entry.track->artist.empty() ? entry.track->groupArtist : entry.track->artist;
        text += "#EXTINF:" + secondsText(duration) + "," + flatten(artist) + " - " + flatten(entry.displayTitle()) + "\n";
        if (entry.fileMD5)
            text += "#FOLVIA-MD5:" + *entry.fileMD5 + "\n";
        if (entry.audioID)
            text += "#FOLVIA-AUDIO-ID:" + *entry.audioID + "\n";
        text += pathLine(entry, storeRoot) + "\n";
    }
    return text;
}

void save(const std::filesystem::path& path, std::string_view text)
{
    platform::writeFileAtomically(path, text);
}

}
