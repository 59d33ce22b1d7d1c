/*
 * Hands the sync screens to the page registry as factories, so no view is built until the registry
 * calls one. Each factory takes the library model, has uses() gather the controllers from it, and
 * constructs its view with that bundle. Pages are keyed by sidebar item id; phone views are keyed
 * by a string and also take a phone id and a parent.
 */
#include "sync/ui/SyncViews.h"

#include "app/LibraryModel.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/library/LibraryController.h"
#include "app/phones/PhonesController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/SidebarItem.h"
#include "sync/ui/ManifestsView.h"
#include "sync/ui/PhoneSyncViews.h"
#include "sync/ui/QuarantineView.h"
#include "widgets/PageRegistry.h"

namespace folvia::SyncViews {

SyncViewUses uses(LibraryModel* model)
{
    // Filled by position, so this order must match the member order of SyncViewUses. The members
    // are references, so these objects must outlive every view that keeps the struct.
    return {model->libraryController(), model->phonesController(), model->importController(), model->playlistsController(),
            model->noticeBoard()};
}

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::manifests).id(), [](LibraryModel* model) { return new ManifestsView(uses(model)); });
    registry.addPage(SidebarItem(SidebarItem::quarantine).id(), [](LibraryModel* model) { return new QuarantineView(uses(model)); });
    registry.addPhoneView(QStringLiteral("syncStatus"), [](LibraryModel* model, const std::string& phoneID, QWidget* parent) {
        return new SyncStatusView(uses(model), phoneID, parent);
    });
    registry.addPhoneView(QStringLiteral("manifestRow"), [](LibraryModel* model, const std::string& phoneID, QWidget* parent) {
        return new ManifestRow(uses(model), phoneID, parent);
    });
}

}
