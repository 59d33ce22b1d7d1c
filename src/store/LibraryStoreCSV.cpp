#include "store/LibraryStore.h"

#include "platform/AtomicFile.h"
#include "store/NumberText.h"

#include <QChar>

namespace folvia {

namespace {

const char* const headers[] = {
    "Path",
    "Title",
    "Artist",
    "Album Artist",
    "Album",
    "Genre",
    "Filed Under",
    "Compilation",
    "Track",
    "Disc",
    "Year",
    "Duration (s)",
    "Format",
    "Bitrate (kbps)",
    "Sample Rate (Hz)",
    "Size (bytes)",
    "Date Added",
    "Plays",
    "Last Played",
    "Playlists",
    "Imported From",
    "Audio ID",
    "File MD5",
};

// A typical row: paths, names, digests and numbers.
constexpr size_t bytesPerSongEstimate = 320;

// Every song in filing order, with its playlists and sources gathered by the same statement.
// NOT INDEXED: walking idx_tracks_group for the first two sort keys fetches the rows in random
// order, which costs far more than one scan and one sort of the whole table.
const std::string selection =
    "SELECT t.store_path, t.title, t.artist, t.album_artist, t.album, t.genre, t.group_artist,\n"
    "t.compilation, t.track_number, t.disc_number, t.year, t.duration, t.format, t.bitrate,\n"
    "t.sample_rate, t.size, t.date_added, t.play_count, t.last_played,\n"
    "(SELECT group_concat(name, ' | ') FROM\n"
    "(SELECT DISTINCT p.name FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id\n"
    "WHERE i.track_id = t.id ORDER BY p.name)),\n"
    "(SELECT group_concat(path, ' | ') FROM\n"
    "(SELECT path FROM sources WHERE track_id = t.id ORDER BY seen)),\n"
    "t.audio_id, t.file_md5\n"
    "FROM tracks t NOT INDEXED\n"
    "ORDER BY t.group_artist, t.album, COALESCE(t.disc_number, 1), COALESCE(t.track_number, 0), t.title";

// The Unicode White_Space characters.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar starting at `at`; malformed bytes read as themselves and never as white space.
char32_t scalarAt(std::string_view text, size_t at, size_t* length)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t count = lead < 0x80 ? 1 : lead >= 0xF0 ? 4
                                 : lead >= 0xE0   ? 3
                                 : lead >= 0xC0   ? 2
                                                  : 1;
    if (at + count > text.size())
        count = 1;
    *length = count;
    if (count == 1)
        return lead < 0x80 ? lead : 0xFFFD;
    char32_t c = lead & (0x7F >> count);
    for (size_t i = 1; i < count; ++i)
        c = (c << 6) | (byte(at + i) & 0x3F);
    return c;
}

// The start of the scalar that ends at `end`.
size_t scalarStartBefore(std::string_view text, size_t end)
{
    size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// A scalar that joins the character before it (combining marks, joiners, variation selectors).
bool extendsCharacter(char32_t c)
{
    if (c == 0x200D || c == 0x200C)
        return true;
    auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// Whether the text's first or last character (a whole character, marks included) is white space.
bool hasEdgeWhiteSpace(std::string_view text)
{
    size_t length = 0;
    if (isWhiteSpace(scalarAt(text, 0, &length)))
        return true;
    size_t end = text.size();
    for (;;) {
        size_t start = scalarStartBefore(text, end);
        char32_t c = scalarAt(text, start, &length);
        if (start == 0 || !extendsCharacter(c))
            return isWhiteSpace(c);
        end = start;
    }
}

bool needsQuotes(std::string_view field)
{
    if (field.empty())
        return false;
    for (size_t i = 0; i < field.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        switch (c) {
        case ',':
        case '"':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return true;
        case 0xC2:  // U+0085
            if (i + 1 < field.size() && static_cast<unsigned char>(field[i + 1]) == 0x85)
                return true;
            break;
        case 0xE2:  // U+2028, U+2029
            if (i + 2 < field.size() && static_cast<unsigned char>(field[i + 1]) == 0x80 && (static_cast<unsigned char>(field[i + 2]) == 0xA8 || static_cast<unsigned char>(field[i + 2]) == 0xA9))
                return true;
            break;
        default:
            break;
        }
    }
    return hasEdgeWhiteSpace(field);
}

void appendField(std::string& out, std::string_view field)
{
    if (!needsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

}

std::string LibraryStore::csvField(std::string_view field)
{
    std::string out;
    appendField(out, field);
    return out;
}

LibraryStore::LibraryCSV LibraryStore::libraryCSV()
{
    auto guard = lock();
    LibraryCSV csv;
    std::string& out = csv.text;
    // Growing a text of tens of megabytes by doubling touches every page several times over;
    // one allocation near the final size is much cheaper.
    auto songs = db.query("SELECT COUNT(*) FROM tracks", {},
                          [](const SQLiteDatabase::Row& row) { return row.int64(0); });
    out.reserve(size_t(songs.empty() ? 0 : songs.front()) * bytesPerSongEstimate + 512);
    for (const char* header : headers) {
        if (!out.empty())
            out += ',';
        appendField(out, header);
    }
    out += "\r\n";

    db.stepAll(selection, {}, [&](const SQLiteDatabase::Row& row) {
        auto text = [&](int column) { appendField(out, row.text(column)); };
        auto integer = [&](int column) { appendField(out, decimalText(row.int64(column))); };
        auto optionalInteger = [&](int column) {
            if (!row.isNull(column))
                integer(column);
        };
        auto positive = [&](int column) {
            if (row.int64(column) > 0)
                integer(column);
        };
        auto date = [&](int column) {
            if (!row.isNull(column))
                appendField(out, iso8601(dateFromSeconds(row.real(column))));
        };
        auto next = [&] { out += ','; };

        for (int column = 0; column <= 6; ++column) {
            text(column);
            next();
        }
        if (row.int64(7) != 0)
            out += "Yes";
        next();
        optionalInteger(8);
        next();
        optionalInteger(9);
        next();
        optionalInteger(10);
        next();
        appendField(out, fixedText(row.real(11), 3));
        next();
        text(12);
        next();
        positive(13);
        next();
        positive(14);
        next();
        integer(15);
        next();
        date(16);
        next();
        integer(17);
        next();
        date(18);
        next();
        text(19);
        next();
        text(20);
        next();
        text(21);
        next();
        text(22);
        out += "\r\n";
        ++csv.songs;
    });
    return csv;
}

void LibraryStore::writeCSVFile(const std::filesystem::path& file, std::string_view text)
{
    std::string bytes = "\xEF\xBB\xBF";
    bytes.reserve(bytes.size() + text.size());
    bytes += text;
    platform::writeFileAtomically(file, bytes);
}

}
