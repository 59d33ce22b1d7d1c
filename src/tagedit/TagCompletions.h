#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// What the tag editor completes names from: the library's songs grouped by artist, album
// artist, album, genre and year, with names ranked by how many songs carry them (most first,
// equal totals by code point). Built once per library version; immutable, so any view may read
// it.
class TagCompletions {
public:
    // One group of songs that agree on the five values.
    struct Row {
        std::string artist;
        std::string albumArtist;
        std::string album;
        std::string genre;
        std::optional<int> year;
        int64_t count = 0;
        bool operator==(const Row&) const = default;
    };

    TagCompletions() = default;
    explicit TagCompletions(std::vector<Row> rows);

    const std::vector<Row>& rows() const { return rows_; }
    // Artist and album artist names (a row whose artist is its album artist counts once).
    const std::vector<std::string>& artists() const { return artists_; }
    const std::vector<std::string>& genres() const { return genres_; }
    const std::vector<std::string>& albums() const { return albums_; }

    // The albums of an artist (as artist or album artist, ignoring case), ranked.
    std::vector<std::string> albums(const std::string& artist) const;
    // The album to complete `typed` with: the artist's first, then the whole library's; never
    // an album that only equals what was typed.
    std::optional<std::string> album(const std::string& typed, const std::string& artist) const;
    // The year the library gives an album of this artist most often; the earlier of equals.
    std::optional<int> year(const std::string& album, const std::string& artist) const;

    // The first name of `names` that `typed` begins, ignoring case and diacritics, and that is
    // longer than what was typed.
    static std::optional<std::string> firstCompleting(const std::vector<std::string>& names, const std::string& typed);
    // Where a name's part matching `typed` ends (in UTF-16 units of `name`), the comparison
    // anchored at the start and ignoring case and diacritics; none when `name` does not begin
    // with `typed`.
    static std::optional<qsizetype> matchEnd(const QString& name, const QString& typed);

private:
    static std::vector<std::string> ranked(const std::map<std::string, int64_t>& totals);

    std::vector<Row> rows_;
    std::vector<std::string> artists_;
    std::vector<std::string> genres_;
    std::vector<std::string> albums_;
};

}
