/*
 * Turns the nodes of the content tree into text IDs and reads those IDs back. Names travel as
 * unpadded base64url, which has no slash, so an ID can be split on '/' without escapes. parse is
 * the one reader: parent and canonical both go through it, and both answer with the prefixes that
 * id writes. No table of IDs is kept, so a change to a prefix or to the order of the parts must be
 * made in id, parse and parent together.
 */
#include "mediaserver/ContentDirectory.h"

#include <QByteArray>
#include <QString>

#include <charconv>

namespace folvia {

namespace {

// The order must be that of the Top enumerators, because rawValue uses an enumerator as an index
// here and top turns an index back into an enumerator.
constexpr std::array<std::string_view, 7> topNames = {"artists", "albums", "songs", "genres", "playlists", "recent", "years"};

bool isBase64URL(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An optional sign and one or more digits whose value fits 64 bits; nothing else.
std::optional<int64_t> decimal(std::string_view text)
{
    size_t first = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        first = 1;
    // Refuses empty text and a lone sign, which also makes the front() below valid.
    if (first == text.size())
        return std::nullopt;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // from_chars reads a minus sign but not a plus sign, so only the plus is taken off: "+07" is
    // read as "07" and gives 7.
    if (text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// Empty parts are kept, so there is at least one part even for empty text, and parse can read p[0]
// unchecked. "ar//al/QQ" gives four parts, the second one empty. The views point into the caller's
// text and must not outlive it.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

}

const std::array<ContentDirectory::Top, 7>& ContentDirectory::tops()
{
    static const std::array<Top, 7> all = {Top::artists, Top::albums, Top::songs, Top::genres,
                                           Top::playlists, Top::recent, Top::years};
    return all;
}

std::string_view ContentDirectory::rawValue(Top top)
{
    return topNames[size_t(top)];
}

std::optional<ContentDirectory::Top> ContentDirectory::top(std::string_view raw)
{
    for (size_t i = 0; i < topNames.size(); ++i)
        if (topNames[i] == raw)
            return Top(i);
    return std::nullopt;
}

ContentDirectory::Node ContentDirectory::Node::topList(Top top)
{
    Node n;
    n.kind = Kind::top;
    n.list = top;
    return n;
}

ContentDirectory::Node ContentDirectory::Node::artistNode(std::string artist)
{
    Node n;
    n.kind = Kind::artist;
    n.artist = std::move(artist);
    return n;
}

ContentDirectory::Node ContentDirectory::Node::artistSongs(std::string artist)
{
    Node n;
    n.kind = Kind::artistSongs;
    n.artist = std::move(artist);
    return n;
}

// via is the list the album was reached through; none means through its artist. Which genre or
// year it was is not kept in the node but travels beside it as the place.
ContentDirectory::Node ContentDirectory::Node::album(std::optional<Top> via, std::string artist, std::string title)
{
    Node n;
    n.kind = Kind::album;
    n.via = via;
    n.artist = std::move(artist);
    n.title = std::move(title);
    return n;
}

ContentDirectory::Node ContentDirectory::Node::genreNode(std::string genre)
{
    Node n;
    n.kind = Kind::genre;
    n.genre = std::move(genre);
    return n;
}

ContentDirectory::Node ContentDirectory::Node::playlist(int64_t id)
{
    Node n;
    n.kind = Kind::playlist;
    n.number = id;
    return n;
}

ContentDirectory::Node ContentDirectory::Node::year(int64_t year)
{
    Node n;
    n.kind = Kind::year;
    n.number = year;
    return n;
}

// An empty name would leave an empty part, so it becomes "~", which is outside the base64url
// alphabet and cannot be mistaken for an encoded name. "AB" becomes "QUI", its trailing '='
// dropped.
std::string ContentDirectory::encode(std::string_view name)
{
    if (name.empty())
        return "~";
    const QByteArray bytes = QByteArray(name.data(), qsizetype(name.size()))
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return bytes.toStdString();
}

std::optional<std::string> ContentDirectory::decode(std::string_view part)
{
    if (part == "~")
        return std::string();
    size_t core = part.size();
    while (core > 0 && part[core - 1] == '=')
        --core;
    const size_t padding = part.size() - core;
    // Padding is optional, but when present it must fill the text to a multiple of four: "QUI" and
    // "QUI=" both give "AB", while "QUI==" is refused. A single character after the groups of four
    // holds six bits, less than a byte, so that length is refused too.
    if (padding > 2 || (padding > 0 && part.size() % 4 != 0) || core % 4 == 1)
        return std::nullopt;
    for (size_t i = 0; i < core; ++i)
        if (!isBase64URL(part[i]))
            return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(part.data(), qsizetype(core)),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Invalid UTF-8 becomes U+FFFD: a name read from an ID is always text.
    return QString::fromUtf8(decoded.decoded).toStdString();
}

// place matters only for an album reached through a genre or a year. A genre is a plain name that
// is encoded here; a year is number text that goes in as it stands.
std::string ContentDirectory::id(const Node& node, const std::optional<std::string>& place)
{
    switch (node.kind) {
    case Node::Kind::root:
        return "0";
    case Node::Kind::top:
        return std::string(rawValue(node.list));
    case Node::Kind::artist:
        return "ar/" + encode(node.artist);
    case Node::Kind::artistSongs:
        return "ar/" + encode(node.artist) + "/all";
    case Node::Kind::genre:
        return "ge/" + encode(node.genre);
    case Node::Kind::playlist:
        return "pl/" + std::to_string(node.number);
    case Node::Kind::year:
        return "yr/" + std::to_string(node.number);
    case Node::Kind::album: {
        const std::string names = encode(node.artist) + "/" + encode(node.title);
        if (!node.via)
            return "ar/" + encode(node.artist) + "/al/" + encode(node.title);
        switch (*node.via) {
        case Top::genres:
            return "ge/" + encode(place.value_or(std::string())) + "/" + names;
        case Top::years:
            return "yr/" + place.value_or(std::string("0")) + "/" + names;
        case Top::recent:
            return "rc/" + names;
        // These four share one form, which parse reads back as Top::albums, so an album made with
        // Top::songs does not come back with the same via.
        case Top::albums:
        case Top::artists:
        case Top::songs:
        case Top::playlists:
            return "al/" + names;
        }
    }
    }
    return "0";
}

std::optional<ContentDirectory::Parsed> ContentDirectory::parse(std::string_view text)
{
    if (text == "0")
        return Parsed{Node::root(), std::nullopt};
    if (const auto t = top(text))
        return Parsed{Node::topList(*t), std::nullopt};
    const std::vector<std::string_view> p = split(text);
    const size_t n = p.size();
    // Decodes the parts at the given positions, all or nothing: one bad name refuses the whole ID.
    // The number of parts must be checked before the call, since the positions are not.
    const auto names = [&](std::initializer_list<size_t> which) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> out;
        for (size_t i : which) {
            auto name = decode(p[i]);
            if (!name)
                return std::nullopt;
            out.push_back(std::move(*name));
        }
        return out;
    };
    const std::string_view p0 = p[0];
    if (p0 == "ar") {
        if (n == 2) {
            if (auto d = names({1}))
                return Parsed{Node::artistNode((*d)[0]), std::nullopt};
        } else if (n == 3 && p[2] == "all") {
            if (auto d = names({1}))
                return Parsed{Node::artistSongs((*d)[0]), std::nullopt};
        } else if (n == 4 && p[2] == "al") {
            if (auto d = names({1, 3}))
                return Parsed{Node::album(std::nullopt, (*d)[0], (*d)[1]), std::nullopt};
        }
    } else if (p0 == "al" || p0 == "rc") {
        if (n == 3)
            if (auto d = names({1, 2}))
                return Parsed{Node::album(p0 == "al" ? Top::albums : Top::recent, (*d)[0], (*d)[1]), std::nullopt};
    } else if (p0 == "ge") {
        if (n == 2) {
            if (auto d = names({1}))
                return Parsed{Node::genreNode((*d)[0]), std::nullopt};
        } else if (n == 4) {
            // The genre in part 1 becomes the place; the album's artist and title are parts 2 and
            // 3.
            if (auto d = names({1, 2, 3}))
                return Parsed{Node::album(Top::genres, (*d)[1], (*d)[2]), (*d)[0]};
        }
    } else if (p0 == "pl") {
        if (n == 2)
            if (auto number = decimal(p[1]))
                return Parsed{Node::playlist(*number), std::nullopt};
    } else if (p0 == "yr") {
        if (n == 2) {
            if (auto number = decimal(p[1]))
                return Parsed{Node::year(*number), std::nullopt};
        } else if (n == 4 && decimal(p[1])) {
            // The year was checked as a number but is kept as written, so a place may be "+1999";
            // parent and canonical turn it into plain digits.
            if (auto d = names({2, 3}))
                return Parsed{Node::album(Top::years, (*d)[0], (*d)[1]), std::string(p[1])};
        }
    }
    return std::nullopt;
}

// An ID that cannot be read gets the root as its parent, and the root gets "-1", the UPnP value
// for no parent. The answer is built from the parsed node, so it is in canonical form even when
// the given ID is not: "yr/+1999/QQ/Qg" has the parent "yr/1999".
std::string ContentDirectory::parent(std::string_view text)
{
    const auto parsed = parse(text);
    if (!parsed)
        return "0";
    const Node& node = parsed->node;
    switch (node.kind) {
    case Node::Kind::root:
        return "-1";
    case Node::Kind::top:
        return "0";
    case Node::Kind::artist:
        return "artists";
    case Node::Kind::artistSongs:
        return "ar/" + encode(node.artist);
    case Node::Kind::genre:
        return "genres";
    case Node::Kind::playlist:
        return "playlists";
    case Node::Kind::year:
        return "years";
    case Node::Kind::album:
        if (!node.via)
            return "ar/" + encode(node.artist);
        switch (*node.via) {
        case Top::genres:
            return "ge/" + encode(parsed->place.value_or(std::string()));
        case Top::years: {
            const auto year = parsed->place ? decimal(*parsed->place) : std::nullopt;
            return "yr/" + std::to_string(year.value_or(0));
        }
        case Top::albums:
        case Top::songs:
        case Top::playlists:
        case Top::recent:
        case Top::artists:
            return std::string(rawValue(*node.via));
        }
    }
    return "0";
}

// Reads the ID and writes it again, so that different spellings of one object come out the same:
// "ar/QQ==" becomes "ar/QQ".
std::optional<std::string> ContentDirectory::canonical(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    // id encodes names and prints numbers afresh but copies a year's place as text, so that text
    // is brought to plain digits first.
    if (parsed->node.kind == Node::Kind::album && parsed->node.via == Top::years && parsed->place)
        parsed->place = std::to_string(decimal(*parsed->place).value_or(0));
    return id(parsed->node, parsed->place);
}

}
