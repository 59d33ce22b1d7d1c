#pragma once

#include "audiofiles/TagChanges.h"
#include "cleanup/Cleaner.h"
#include "store/Records.h"
#include "tagedit/TagWritePlan.h"

#include <QString>

#include <filesystem>
#include <vector>

// The words of tag editing and tag writing: notices, progress lines and the confirmation
// sheet's texts. Counts are written in the user's locale with its digit grouping.
namespace folvia::TagWriteTexts {

// The songs of a check in words: "“Title”" for one, "12 songs on “Blue Harbour”" for songs of
// one album, else "12 songs".
QString scopeName(const std::vector<Track>& tracks);

// "Saving “Title”…" or "Saving 3 songs…".
QString editProgress(const std::vector<Track>& tracks);
// "Changed “Old title”" for one song, else "Changed 12 songs".
QString editNotice(const std::vector<Track>& tracks, const Cleaner::Outcome& outcome);
// "“Old title” couldn't be changed".
QString editFailure(const std::string& title);

// The notice of a check that found nothing to write.
QString checkNotice(const TagWritePlan& plan);

// What a finished write did.
struct WriteResult {
    int64_t written = 0;
    bool stopped = false;
    std::vector<std::string> failures;  // titles, in plan order
    int64_t moved = 0;                  // songs filed elsewhere or gone since the check
};
QString writeNotice(const WriteResult& result);

// The field names of changes, joined for the user's locale ("Title, Artist, and Year").
QString fieldList(const TagChanges& changes);
// A path shown with "~" for the home folder.
QString homeShortened(const std::filesystem::path& path);

// The confirmation sheet.
QString headline(const TagWritePlan& plan);
QString explanation(const TagWritePlan& plan);
QString copiesNote(const std::filesystem::path& musicFolder);
QString phonesNote(const TagWritePlan& plan);
// Only with rewritten bytes.
QString rewriteNote(const TagWritePlan& plan);
// Only when the rewrites don't fit, or when the volume doesn't tell its free space.
QString spaceWarning(const TagWritePlan& plan);
QString unwritableNote(const TagWritePlan& plan);
QString missingNote(const TagWritePlan& plan);
QString writeButton(const TagWritePlan& plan);
// "and 3 more" under the first 500 rows of changes.
QString moreChanges(const TagWritePlan& plan);
constexpr size_t listedChanges = 500;

// The status line while files are checked or written: "Writing tags: 3 of 12".
QString progressLine(bool writing, int64_t done, int64_t total);

}
