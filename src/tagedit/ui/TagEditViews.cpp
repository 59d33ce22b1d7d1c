/*
 * Hands the page registry the functions that build the tag editor, the file-tags note and the
 * write sheets. Nothing is built during registration; each function takes its controllers from the
 * model it is given when it runs.
 */
#include "tagedit/ui/TagEditViews.h"

#include "app/LibraryModel.h"
#include "app/NoticeBoard.h"
#include "app/SongChanges.h"
#include "app/library/LibraryController.h"
#include "app/tagedit/TagEditController.h"

#include "tagedit/ui/FileTagsNote.h"
#include "tagedit/ui/TagEditor.h"
#include "tagedit/ui/TagWriteSheet.h"
#include "widgets/PageRegistry.h"

#include <QMainWindow>

namespace folvia {

void TagEditViews::registerViews(PageRegistry& registry)
{
    registry.addSongView(QStringLiteral("tagEditor"),
                         [](LibraryModel* model, const std::vector<Track>& tracks, std::function<void()> done, QWidget* parent) {
                             return new TagEditor(model->tagEditController(), model->songChanges(), tracks, std::move(done), parent);
                         });
    registry.addSongView(QStringLiteral("fileTagsNote"),
                         [](LibraryModel* model, const std::vector<Track>& tracks, std::function<void()>, QWidget* parent) -> QWidget* {
                             // The note speaks of a single file, so an empty or larger selection
                             // gets no widget. The check also makes front() valid. The done
                             // callback goes unused, as the note has no end of its own.
                             if (tracks.size() != 1)
                                 return nullptr;
                             return new FileTagsNote(model->tagEditController(), model->noticeBoard(), tracks.front(), parent);
                         });
    registry.addWindowParts([](const WindowPlaces& places) { showTagWriteSheets(places.model->tagEditController(), places.model->libraryController(), places.window); });
}

}
