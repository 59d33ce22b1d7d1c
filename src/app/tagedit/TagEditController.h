#pragma once

#include "store/Records.h"
#include "tagedit/TagCompletions.h"
#include "tagedit/TagEdit.h"
#include "tagedit/TagWritePlan.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace folvia {

class LibraryController;
class NoticeBoard;
class SongChanges;
class CleanupController;

// Tag editing: edits of the library's songs, and writing the library's names into the songs'
// files after a confirmed plan. One change of songs at a time: the song changes' cleanupWork() is
// set while a tag edit or a tag write runs, and an edit or write asked for meanwhile is
// dropped. tagWriting() keeps to one check or write at a time; tagWritePlan() waits for the
// user's word.
class TagEditController : public QObject {
    Q_OBJECT
public:
    struct TagWriting {
        bool writing = false;
        int64_t done = 0;
        int64_t of = 0;
    };

    TagEditController(LibraryController& library, NoticeBoard& notices, SongChanges& changes, CleanupController& cleanup);
    ~TagEditController() override;

    const std::optional<TagWriting>& tagWriting() const { return tagWriting_; }
    void setTagWriting(std::optional<TagWriting> value);
    const std::optional<TagWritePlan>& tagWritePlan() const { return tagWritePlan_; }
    void setTagWritePlan(std::optional<TagWritePlan> value);
    // Changes the songs in the library and moves their copies where their new names file them;
    // the notice or the alert tells how it went. The files' own tags stay as they are.
    void editTags(std::vector<Track> songs, TagEdit edit);
    // Compares the songs' files with the library and leaves a plan to confirm, or a notice
    // when nothing needs writing. `scope` names the songs; their count and album when absent.
    void writeTags(std::vector<Track> songs, std::optional<QString> scope = std::nullopt);
    // The File menu's "Write Tags into All Files…": the whole library, in Filed Under order.
    void writeAllTags();
    // Writes a confirmed plan.
    void confirmTagWrite(TagWritePlan plan);
    // Stops a check or a write between two songs.
    void stopTagWrite();
    // The library's completions for the tag editor, cached until the library changes.
    QFuture<TagCompletions> tagCompletions();
    // The song's file compared with its record; missing without a library.
    QFuture<FileTags> checkFileTags(Track song);
    // Whether each song is part of a compilation (false when unknown), in the order given.
    QFuture<std::vector<bool>> compilationFlags(std::vector<int64_t> ids);

signals:
    void tagWritingChanged();
    void tagWritePlanChanged();

private:
    struct TagWriteJob;
    std::shared_ptr<TagWriteJob> startTagWriteJob(int64_t total, bool writing);
    void endTagWriteJob(const std::shared_ptr<TagWriteJob>& job);

    LibraryController& library_;
    NoticeBoard& notices_;
    SongChanges& changes_;
    CleanupController& cleanup_;
    // The running check or write; its progress reaches the controller until it ends or the
    // controller goes.
    std::shared_ptr<TagWriteJob> tagWriteJob_;
    std::optional<TagWriting> tagWriting_;
    std::optional<TagWritePlan> tagWritePlan_;
    std::optional<std::pair<int64_t, TagCompletions>> completionCache_;
};

}
