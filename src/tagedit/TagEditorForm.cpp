/*
 * Turns a selection of songs into editable field texts, and the texts back into the TagEdit that
 * saving would make. load fills original_ with the values the songs share, marks the disagreeing
 * fields in mixed_ and starts draft_ as a copy. setText changes the draft and, for album and
 * artist fields, may fill in the year or split a number off the title. edit works out the
 * difference between draft and original afresh on each call, and canSave, albumNote and filedUnder
 * build on it.
 */
#include "tagedit/TagEditorForm.h"

#include "cleanup/Cleaner.h"

#include <QLocale>
#include <QString>

#include <charconv>

namespace folvia {

namespace {

using Field = TagEditorForm::Field;

// Spaces and tabs only.
std::string trimSpacesTabs(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    // Without this return, text of blanks alone would pass npos to substr, which throws
    // std::out_of_range.
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// White space and line breaks.
std::string trimAll(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// An absent number becomes empty text, the same form a cleared field has, so the two compare equal
// in edit and albumChanged.
std::string decimal(std::optional<int> number) { return number ? std::to_string(*number) : std::string(); }

}

std::string& TagEditorForm::Draft::text(Field field)
{
    switch (field) {
    case Field::title:
        return title;
    case Field::artist:
        return artist;
    case Field::albumArtist:
        return albumArtist;
    case Field::album:
        return album;
    case Field::genre:
        return genre;
    case Field::year:
        return year;
    case Field::track:
        return track;
    case Field::disc:
        break;
    }
    return disc;
}

// The non-const overload just picks a member and writes nothing, so casting const away changes no
// draft.
const std::string& TagEditorForm::Draft::text(Field field) const { return const_cast<Draft*>(this)->text(field); }

TagEditorForm::Number TagEditorForm::number(const std::string& text)
{
    std::string value = trimSpacesTabs(text);
    if (value.empty())
        return Remove{};
    // The sign is taken off before the digit check, so "+7" reads as 7, while "+" alone or "+-5"
    // is Invalid.
    const bool negative = value.front() == '-';
    if (value.front() == '+' || value.front() == '-')
        value.erase(0, 1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return Invalid{};
    int64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // Digits too many for int64_t end here as Invalid instead of wrapping round.
    if (error != std::errc() || end != value.data() + value.size())
        return Invalid{};
    if (negative)
        n = -n;
    if (n < 0 || n > 9999)
        return Invalid{};
    // Reached by "0", "000" and "-0" alike; "-5" and "10000" were turned away by the range check
    // above.
    if (n == 0)
        return Remove{};
    return int(n);
}

TagEditorForm::TagEditorForm(std::vector<Track> tracks) : tracks_(std::move(tracks)) {}

void TagEditorForm::load(const std::vector<bool>& compilationFlags, TagCompletions completions)
{
    original_ = Draft{};
    mixed_.clear();
    // Collects the distinct values of one field. One value goes into original_; several leave its
    // text empty and mark the field mixed, which tells "they disagree" from "none has a value".
    // With no songs, neither happens.
    auto shared = [&](Field field, auto valueOf) {
        std::set<std::string> values;
        for (const Track& track : tracks_)
            values.insert(valueOf(track));
        if (values.size() == 1)
            original_.text(field) = *values.begin();
        else if (values.size() > 1)
            mixed_.insert(field);
    };
    shared(Field::title, [](const Track& t) { return t.title; });
    shared(Field::artist, [](const Track& t) { return t.artist; });
    shared(Field::albumArtist, [](const Track& t) { return t.albumArtist; });
    shared(Field::album, [](const Track& t) { return t.album; });
    shared(Field::genre, [](const Track& t) { return t.genre; });
    shared(Field::year, [](const Track& t) { return decimal(t.year); });
    shared(Field::track, [](const Track& t) { return decimal(t.trackNumber); });
    shared(Field::disc, [](const Track& t) { return decimal(t.discNumber); });
    const std::set<bool> flags(compilationFlags.begin(), compilationFlags.end());
    if (flags.size() == 1)
        original_.compilation = *flags.begin();
    draft_ = original_;
    // A year filled in for the previous draft must not pass for an automatic one in the new draft.
    filledYear_.reset();
    completions_ = std::move(completions);
    loaded_ = true;
}

void TagEditorForm::setText(Field field, const std::string& text)
{
    std::string& value = draft_.text(field);
    // Unchanged text stops here, so setting a field to what it already holds doesn't run
    // albumChanged again.
    if (value == text)
        return;
    value = text;
    if (field == Field::album || field == Field::artist || field == Field::albumArtist)
        albumChanged();
}

void TagEditorForm::setCompilation(std::optional<bool> value) { draft_.compilation = value; }

void TagEditorForm::albumChanged()
{
    if (!loaded_)
        return;
    // Looks up a year only if no song had one at load and the field is empty or still holds the
    // last automatic year. If 1998 was filled in and the album then changes to one without a known
    // year, the field empties again; a typed 2001 stays.
    if (original_.year.empty() && !isMixed(Field::year) && (draft_.year.empty() || draft_.year == filledYear_)) {
        const std::optional<int> year = albumYear();
        draft_.year = decimal(year);
        filledYear_ = year ? std::optional(draft_.year) : std::nullopt;
    }
    // The title is split only for a single song that came with neither album nor track number.
    if (several() || !original_.album.empty() || !original_.track.empty())
        return;
    const auto leading = TagEdit::leadingTrackNumber(original_.title);
    if (!leading)
        return;
    // The song's own disc wins over the title's: "1-05 Intro" gives disc 1 to a song without one,
    // but a song on disc 2 keeps 2.
    const std::string disc = !original_.disc.empty() ? original_.disc : decimal(leading->disc);
    const std::string number = std::to_string(leading->number);
    if (!trimSpacesTabs(draft_.album).empty()) {
        // Splits only while title and track are untouched, so typed values survive. "05 Intro"
        // becomes title "Intro" and track "5".
        if (draft_.title == original_.title && draft_.track.empty()) {
            draft_.title = leading->title;
            draft_.track = number;
            draft_.disc = disc;
        }
    } else if (draft_.title == leading->title && draft_.track == number) {
        // The album was emptied while title and track still hold the split values, so the split is
        // undone and "05 Intro" returns.
        draft_.title = original_.title;
        draft_.track.clear();
        draft_.disc = original_.disc;
    }
}

bool TagEditorForm::numberInvalid(Field field) const { return std::holds_alternative<Invalid>(number(draft_.text(field))); }

bool TagEditorForm::valid() const
{
    return !numberInvalid(Field::year) && !numberInvalid(Field::track) && !numberInvalid(Field::disc);
}

TagEdit TagEditorForm::edit() const
{
    // Absent means keep. A mixed field left blank keeps each song's value, so blank can't empty
    // it; a shared value that was cleared gives a present empty text, which does.
    auto text = [&](Field field) -> std::optional<std::string> {
        const std::string value = trimAll(draft_.text(field));
        if (isMixed(field))
            return value.empty() ? std::nullopt : std::optional(value);
        if (value != original_.text(field))
            return value;
        return std::nullopt;
    };
    auto numberEdit = [&](Field field) -> std::optional<std::optional<int>> {
        const std::string value = trimSpacesTabs(draft_.text(field));
        if (isMixed(field) ? value.empty() : value == original_.text(field))
            return std::nullopt;
        const Number read = number(value);
        // Invalid text gives no change here rather than an error, so callers must check valid
        // separately, as canSave does.
        if (std::holds_alternative<Invalid>(read))
            return std::nullopt;
        // The outer optional is present and the inner one empty, which removes the number;
        // std::nullopt would mean keep it.
        if (std::holds_alternative<Remove>(read))
            return std::optional<int>();
        return std::optional<int>(std::get<int>(read));
    };

    TagEdit edit;
    if (!several()) {
        edit.title = text(Field::title);
        // A cleared title is dropped from the edit, so the song keeps the one it has.
        if (edit.title && edit.title->empty())
            edit.title.reset();
        edit.trackNumber = numberEdit(Field::track);
    }
    edit.artist = text(Field::artist);
    edit.albumArtist = text(Field::albumArtist);
    edit.album = text(Field::album);
    edit.genre = text(Field::genre);
    edit.year = numberEdit(Field::year);
    edit.discNumber = numberEdit(Field::disc);
    if (draft_.compilation && (!original_.compilation || *original_.compilation != *draft_.compilation))
        edit.compilation = draft_.compilation;
    if (several() && edit.album && !edit.album->empty()) {
        edit.numbersFromTitles = true;
        // Needed just for mixed years: when no song had a year, albumChanged has put the album's
        // year into the draft, and edit.year carries it.
        if (!edit.year && isMixed(Field::year))
            edit.yearIfMissing = albumYear();
    }
    return edit;
}

bool TagEditorForm::canSave(bool changeRunning) const { return loaded_ && valid() && !edit().isEmpty() && !changeRunning; }

std::string TagEditorForm::albumsArtist() const
{
    const std::string albumArtist = trimSpacesTabs(draft_.albumArtist);
    // For songs with differing artists both drafts start empty, so the result is empty until one
    // is typed.
    return albumArtist.empty() ? trimSpacesTabs(draft_.artist) : albumArtist;
}

std::optional<int> TagEditorForm::albumYear() const
{
    if (!completions_)
        return std::nullopt;
    return completions_->year(trimSpacesTabs(draft_.album), albumsArtist());
}

std::optional<std::string> TagEditorForm::albumNote() const
{
    if (!several() || !loaded_ || trimSpacesTabs(draft_.album).empty())
        return std::nullopt;
    std::vector<std::string> parts;
    int64_t numbered = 0;
    for (const Track& track : tracks_) {
        // Counts songs without album and track number whose title starts with one; "05 Intro"
        // already numbered 5 is not counted.
        if (track.album.empty() && !track.trackNumber && TagEdit::leadingTrackNumber(track.title))
            ++numbered;
    }
    if (numbered > 0)
        parts.push_back(QLocale().toString(qlonglong(numbered)).toStdString() + (numbered == 1 ? " song" : " songs")
                        + " whose titles start with a number (\u201C05 \u2026\u201D) get it as their track number.");
    const TagEdit made = edit();
    // Mirrors the condition under which edit sets yearIfMissing, so the note promises a year when
    // saving would supply one.
    if (made.album && !made.album->empty() && isMixed(Field::year) && draft_.year.empty()) {
        if (const auto year = albumYear())
            parts.push_back("Songs with no year get " + std::to_string(*year) + ", from the album's other songs.");
    }
    if (parts.empty())
        return std::nullopt;
    std::string note = parts.front();
    for (size_t i = 1; i < parts.size(); ++i)
        note += " " + parts[i];
    return note;
}

std::string TagEditorForm::filedUnder() const
{
    if (tracks_.empty())
        return {};
    // The edit is applied to a copy of the first song's tags, so the stored record stays as
    // loaded.
    AudioTags tags = tagsOf(tracks_.front());
    edit().apply(tags);
    return filedUnderArtist(tags, draft_.compilation.value_or(false));
}

std::optional<std::string> TagEditorForm::complete(Field field, const std::string& typed) const
{
    if (!completions_)
        return std::nullopt;
    switch (field) {
    case Field::artist:
    case Field::albumArtist:
        return TagCompletions::firstCompleting(completions_->artists(), typed);
    case Field::album:
        // Album completion also depends on the artist in the draft, unlike the artist and genre
        // lists, which go by the typed text alone.
        return completions_->album(typed, albumsArtist());
    case Field::genre:
        return TagCompletions::firstCompleting(completions_->genres(), typed);
    default:
        return std::nullopt;
    }
}

}
