/*
 * Compares a library record with the tags a song file carries and keeps, field by field, only what
 * has to be written to make them agree. An absent optional means no change, while a present empty
 * text or 0 means removal, so the two are kept apart throughout. Text is compared in composed
 * Unicode form, but the record's own spelling is what gets written.
 */
#include "audiofiles/TagChanges.h"

#include "audiofiles/AudioTags.h"

#include <QString>

namespace folvia {

namespace {

// Brings two ways of writing an accented letter together: "e" followed by U+0301 becomes the
// single U+00E9.
QString canonical(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so testing `a` covers `b` too; equal bytes skip the
    // normalising.
    return !a || *a == *b || canonical(*a) == canonical(*b);
}

// QString::trimmed drops what QChar::isSpace counts: the Unicode space separators, tab,
// U+000A..U+000D, U+0085 and the line and paragraph separators.
std::optional<std::string> textChange(const std::string& record, const std::string& file)
{
    QString wanted = QString::fromStdString(record).trimmed();
    QString carried = QString::fromStdString(file).trimmed();
    if (wanted.normalized(QString::NormalizationForm_C) == carried.normalized(QString::NormalizationForm_C))
        return std::nullopt;
    // Trimmed but not normalised; a blank record against a file that has text gives "", which
    // removes the tag.
    return wanted.toStdString();
}

// A record without a number counts as 0: against a file with 7 it gives 0, which removes the tag,
// and against a file with no number it gives nothing.
std::optional<int> numberChange(std::optional<int> record, std::optional<int> file)
{
    int wanted = record.value_or(0);
    if (!file)
        return wanted != 0 ? std::optional<int>(wanted) : std::nullopt;
    return wanted != *file ? std::optional<int>(wanted) : std::nullopt;
}

}

bool TagChanges::isEmpty() const
{
    return !title && !artist && !albumArtist && !album && !genre && !year && !trackNumber && !discNumber
           && !artwork;
}

std::vector<std::string> TagChanges::fieldNames() const
{
    std::vector<std::string> names;
    auto add = [&](bool present, const char* name) {
        if (present)
            names.emplace_back(name);
    };
    add(title.has_value(), "Title");
    add(artist.has_value(), "Artist");
    add(albumArtist.has_value(), "Album Artist");
    add(album.has_value(), "Album");
    add(genre.has_value(), "Genre");
    add(year.has_value(), "Year");
    add(trackNumber.has_value(), "Track");
    add(discNumber.has_value(), "Disc");
    add(artwork.has_value(), "Art");
    return names;
}

TagChanges TagChanges::needed(const AudioTags& record, const AudioTags& file)
{
    TagChanges changes;
    changes.title = textChange(record.title, file.title);
    changes.artist = textChange(record.artist, file.artist);
    changes.albumArtist = textChange(record.albumArtist, file.albumArtist);
    changes.album = textChange(record.album, file.album);
    changes.genre = textChange(record.genre, file.genre);
    changes.year = numberChange(record.year, file.year);
    changes.trackNumber = numberChange(record.trackNumber, file.trackNumber);
    changes.discNumber = numberChange(record.discNumber, file.discNumber);
    return changes;
}

bool TagChanges::operator==(const TagChanges& other) const
{
    return sameText(title, other.title) && sameText(artist, other.artist)
           && sameText(albumArtist, other.albumArtist) && sameText(album, other.album)
           && sameText(genre, other.genre) && year == other.year && trackNumber == other.trackNumber
           && discNumber == other.discNumber && artwork == other.artwork;
}

}
