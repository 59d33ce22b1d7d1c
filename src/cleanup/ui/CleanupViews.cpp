#include "cleanup/ui/CleanupViews.h"

#include "app/SidebarItem.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/DuplicatesTab.h"
#include "cleanup/ui/GenresTab.h"
#include "app/LibraryModel.h"
#include "app/cleanup/CleanupController.h"
#include "cleanup/CleanupQueries.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void CleanupViews::registerViews(PageRegistry& registry)
{
    CleanupPlugins& plugins = CleanupPlugins::shared();
    plugins.genreAlbums = [](LibraryStore& store) { return genreAlbums(store); };
    plugins.allGenres = [](LibraryStore& store) { return allGenres(store); };
    plugins.duplicateGroups = [](LibraryStore& store) { return duplicateGroups(store); };
    plugins.loadRules = [](LibraryModel* model, QObject* context, std::function<void()> then) {
        model->cleanupController().loadClearWinnerRules(context, std::move(then));
    };
    plugins.shownDuplicates = [](LibraryModel* model, const std::vector<DuplicateGroup>& groups) {
        return int(model->cleanupController().rulesInForce().shown(groups).size());
    };
    plugins.genresTab = [](LibraryModel* model, CleanupView*) -> CleanupTab* { return new GenresTab(model); };
    plugins.duplicatesTab = [](LibraryModel* model, CleanupView*) -> CleanupTab* { return new DuplicatesTab(model); };
    registry.addPage(SidebarItem(SidebarItem::cleanup).id(), [](LibraryModel* model) { return new CleanupView(model); });
}

}
