#pragma once

#include <optional>
#include <string>
#include <vector>

namespace folvia {

struct AudioTags;

// The tag fields to write into one song file. An absent field leaves that tag alone; an empty
// text, a number below 1 or empty picture bytes remove the tag. Texts are UTF-8.
struct TagChanges {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> albumArtist;
    std::optional<std::string> album;
    std::optional<std::string> genre;
    std::optional<int> year;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<std::string> artwork;  // PNG or JPEG bytes

    bool isEmpty() const;
    // Display names of the present fields, in the order the editor shows them.
    std::vector<std::string> fieldNames() const;

    // The changes that make a file carrying `file` say what the library's `record` says.
    // Texts are compared trimmed and under canonical equivalence; `artwork` stays absent.
    static TagChanges needed(const AudioTags& record, const AudioTags& file);

    // Field by field; texts under canonical equivalence, pictures byte for byte.
    bool operator==(const TagChanges& other) const;
};

}
