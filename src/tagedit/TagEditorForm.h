#pragma once

#include "store/Records.h"
#include "tagedit/TagCompletions.h"
#include "tagedit/TagEdit.h"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace folvia {

// What the tag editor holds besides its widgets: the songs' values as loaded, the values the
// fields show, which fields the songs disagree on, and the edit Save would make of them. Title
// and track number are edited for one song only.
class TagEditorForm {
public:
    enum class Field { title,
                       artist,
                       albumArtist,
                       album,
                       genre,
                       year,
                       track,
                       disc };

    // The fields' values: texts as typed; `compilation` absent when the songs disagree.
    struct Draft {
        std::string title, artist, albumArtist, album, genre, year, track, disc;
        std::optional<bool> compilation;
        bool operator==(const Draft&) const = default;
        std::string& text(Field field);
        const std::string& text(Field field) const;
    };

    // A number field's text read: invalid, "remove" (empty or 0), or 1 to 9999.
    struct Remove {
        bool operator==(const Remove&) const = default;
    };
    struct Invalid {
        bool operator==(const Invalid&) const = default;
    };
    using Number = std::variant<Invalid, Remove, int>;
    static Number number(const std::string& text);

    explicit TagEditorForm(std::vector<Track> tracks = {});

    const std::vector<Track>& tracks() const { return tracks_; }
    bool several() const { return tracks_.size() > 1; }

    // Takes the songs' values (their compilation flags in the songs' order) and the library's
    // completions; what was typed before is replaced. Controls stay enabled once loaded.
    void load(const std::vector<bool>& compilationFlags, TagCompletions completions);
    bool loaded() const { return loaded_; }

    const Draft& original() const { return original_; }
    const Draft& draft() const { return draft_; }
    const std::set<Field>& mixed() const { return mixed_; }
    bool isMixed(Field field) const { return mixed_.count(field) > 0; }

    // The user typed in a field; a change of album, artist or album artist looks up the album's
    // year and moves a leading track number out of a title.
    void setText(Field field, const std::string& text);
    void setCompilation(std::optional<bool> value);

    bool valid() const;
    bool numberInvalid(Field field) const;
    TagEdit edit() const;
    // Save: enabled once loaded, with valid numbers, an edit to make and no change of songs running.
    bool canSave(bool changeRunning) const;

    // The album artist typed, else the artist, trimmed.
    std::string albumsArtist() const;
    std::optional<int> albumYear() const;
    // Several songs given an album: what Save does to their numbers and years.
    std::optional<std::string> albumNote() const;
    // One song: the Filed Under artist Save would give it.
    std::string filedUnder() const;

    // Completions of what is typed in a name field.
    std::optional<std::string> complete(Field field, const std::string& typed) const;

private:
    void albumChanged();

    std::vector<Track> tracks_;
    Draft original_;
    Draft draft_;
    std::set<Field> mixed_;
    bool loaded_ = false;
    std::optional<TagCompletions> completions_;
    std::optional<std::string> filledYear_;
};

}
