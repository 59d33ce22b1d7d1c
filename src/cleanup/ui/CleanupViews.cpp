/*
 * Connects the Cleanup section to the rest of the app. registerViews first fills the shared
 * CleanupPlugins with the queries and tab makers, then registers a page that builds a CleanupView
 * from what uses() gathers out of the model. The plugins are set before the page is added, so a
 * page made from this registration finds them filled in.
 */
#include "cleanup/ui/CleanupViews.h"

#include "app/SidebarItem.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/DuplicatesTab.h"
#include "cleanup/ui/GenresTab.h"
#include "app/Covers.h"
#include "app/LibraryModel.h"
#include "app/cleanup/CleanupController.h"
#include "cleanup/CleanupQueries.h"
#include "widgets/PageRegistry.h"

namespace folvia {

CleanupViewUses CleanupViews::uses(LibraryModel* model)
{
    // The braces fill CleanupViewUses by position, so the order here must follow its fields. The
    // last entry is a function that captures the bare model pointer, so the model must outlive it.
    return {model->libraryController(),
            model->cleanupController(),
            model->playbackController(),
            model->artController(),
            model->noticeBoard(),
            model->songChanges(),
            coverSource(model),
            [model] { return PageRegistry::shared().makeWindowView(QStringLiteral("missingArtTab"), model); }};
}

void CleanupViews::registerViews(PageRegistry& registry)
{
    CleanupPlugins& plugins = CleanupPlugins::shared();
    plugins.genreAlbums = [](LibraryStore& store) { return genreAlbums(store); };
    plugins.allGenres = [](LibraryStore& store) { return allGenres(store); };
    plugins.duplicateGroups = [](LibraryStore& store) { return duplicateGroups(store); };
    plugins.loadRules = [](const CleanupViewUses& uses, QObject* context, std::function<void()> then) {
        uses.cleanup.loadClearWinnerRules(context, std::move(then));
    };
    plugins.shownDuplicates = [](const CleanupViewUses& uses, const std::vector<DuplicateGroup>& groups) {
        return int(uses.cleanup.rulesInForce().shown(groups).size());
    };
    plugins.genresTab = [](const CleanupViewUses& uses, CleanupView*) -> CleanupTab* { return new GenresTab(uses); };
    plugins.duplicatesTab = [](const CleanupViewUses& uses, CleanupView*) -> CleanupTab* { return new DuplicatesTab(uses); };
    registry.addPage(SidebarItem(SidebarItem::cleanup).id(), [](LibraryModel* model) { return new CleanupView(uses(model)); });
}

}
