/*
 * Applies an edit to a set of tags and can pull track and disc numbers out of a title. apply()
 * writes the edit's values first, then fills the gaps: numbers from the title, and last a fallback
 * year. leadingTrackNumber tries a disc-and-track pattern before a plain track number, and the
 * helpers reject matches whose number or remaining text doesn't qualify. tagsOf supplies the
 * starting tags from a library row.
 */
#include "tagedit/TagEdit.h"

#include <QRegularExpression>
#include <QString>

namespace folvia {

namespace {

// Spaces and tabs only: a title's line breaks are part of it.
QString trimSpacesTabs(QString text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Looks at the first code point, joining a surrogate pair if there is one, and counts every
// Unicode number character, not just ASCII digits.
bool beginsWithNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    const uint first = text.at(0).isHighSurrogate() && text.size() > 1
                           ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                           : text.at(0).unicode();
    return QChar::isNumber(char32_t(first));
}

// ASCII decimal digits only; anything else makes the pattern fail.
std::optional<int> asciiNumber(const QString& digits)
{
    // Nine digits reach at most 999,999,999, which fits an int; a tenth could overflow the sum
    // below.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The rest of a title after its number: it must hold something that is not itself a number.
std::optional<std::string> restOf(const QString& group)
{
    // Refusing a rest that starts with a number leaves ambiguous titles alone: "12 99 Balloons"
    // gives no track number.
    if (group.isEmpty() || beginsWithNumber(group))
        return std::nullopt;
    const QString rest = trimSpacesTabs(group);
    if (rest.isEmpty())
        return std::nullopt;
    return rest.toStdString();
}

}

bool TagEdit::isEmpty() const
{
    // The flag is cleared on a copy, so an edit that sets nothing else still counts as empty.
    TagEdit plain = *this;
    plain.numbersFromTitles = false;
    return plain == TagEdit{};
}

void TagEdit::apply(AudioTags& tags) const
{
    // Must be read before the texts are written, since the edit may fill the album and the step
    // below needs to know it was empty.
    const bool hadNoAlbum = tags.album.empty();
    const std::pair<const std::optional<std::string>*, std::string*> texts[] = {
        {&title, &tags.title}, {&artist, &tags.artist}, {&albumArtist, &tags.albumArtist}, {&album, &tags.album}, {&genre, &tags.genre}};
    for (const auto& [value, field] : texts) {
        // An absent value leaves the field alone, while a present one replaces it even when it is
        // an empty string.
        if (*value)
            *field = **value;
    }
    if (year)
        tags.year = *year;
    if (trackNumber)
        tags.trackNumber = *trackNumber;
    if (discNumber)
        tags.discNumber = *discNumber;
    // Applies only when this edit gives the song its first album and no track number is set. The
    // title used is the edited one: "1-05 Intro" becomes track 5, title "Intro", and disc 1 unless
    // a disc is already there.
    if (numbersFromTitles && hadNoAlbum && !tags.album.empty() && !tags.trackNumber) {
        if (auto leading = leadingTrackNumber(tags.title)) {
            tags.trackNumber = leading->number;
            tags.title = leading->title;
            if (leading->disc && !tags.discNumber)
                tags.discNumber = leading->disc;
        }
    }
    // Comes last, so a year already in the tags or set by the edit wins.
    if (yearIfMissing && !tags.year)
        tags.year = yearIfMissing;
}

std::optional<TagEdit::LeadingNumber> TagEdit::leadingTrackNumber(const std::string& title)
{
    static const QRegularExpression discAndTrack(QStringLiteral("^(\\d)-(\\d{2})(?:\\s*[-.\u2013_)]\\s*|\\s+)(.+)$"));
    static const QRegularExpression trackAlone(QStringLiteral("^(\\d{1,3})(?:\\s*[-.\u2013_)]\\s*|\\s+)(.+)$"));
    const QString text = QString::fromStdString(title);

    // A failed check here falls through to the plain pattern. "1-00 Intro" fails on track 0, then
    // fails again below because its rest, "00 Intro", starts with a number.
    if (const auto match = discAndTrack.match(text); match.hasMatch()) {
        const auto disc = asciiNumber(match.captured(1));
        const auto track = asciiNumber(match.captured(2));
        const auto rest = restOf(match.captured(3));
        if (disc && *disc > 0 && track && *track > 0 && rest)
            return LeadingNumber{disc, *track, *rest};
    }
    // At most three digits count and a separator must follow, so "1999 Live" doesn't match and
    // keeps its title.
    if (const auto match = trackAlone.match(text); match.hasMatch()) {
        const auto track = asciiNumber(match.captured(1));
        const auto rest = restOf(match.captured(2));
        if (track && *track >= 1 && rest)
            return LeadingNumber{std::nullopt, *track, *rest};
    }
    return std::nullopt;
}

// Starting from the row's values means that fields an edit doesn't touch are written back
// unchanged.
AudioTags tagsOf(const Track& track)
{
    AudioTags tags;
    tags.title = track.title;
    tags.artist = track.artist;
    tags.albumArtist = track.albumArtist;
    tags.album = track.album;
    tags.genre = track.genre;
    tags.trackNumber = track.trackNumber;
    tags.discNumber = track.discNumber;
    tags.year = track.year;
    tags.duration = track.duration;
    return tags;
}

}
