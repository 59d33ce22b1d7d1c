#include "tagedit/ui/TagEditViews.h"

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
                             return new TagEditor(model, tracks, std::move(done), parent);
                         });
    registry.addSongView(QStringLiteral("fileTagsNote"),
                         [](LibraryModel* model, const std::vector<Track>& tracks, std::function<void()>, QWidget* parent) -> QWidget* {
                             if (tracks.size() != 1)
                                 return nullptr;
                             return new FileTagsNote(model, tracks.front(), parent);
                         });
    registry.addWindowParts([](const WindowPlaces& places) { showTagWriteSheets(places.model, places.window); });
}

}
