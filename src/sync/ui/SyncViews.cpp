#include "sync/ui/SyncViews.h"

#include "app/SidebarItem.h"
#include "sync/ui/ManifestsView.h"
#include "sync/ui/PhoneSyncViews.h"
#include "sync/ui/QuarantineView.h"
#include "widgets/PageRegistry.h"

namespace folvia::SyncViews {

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::manifests).id(), [](LibraryModel* model) { return new ManifestsView(model); });
    registry.addPage(SidebarItem(SidebarItem::quarantine).id(), [](LibraryModel* model) { return new QuarantineView(model); });
    registry.addPhoneView(QStringLiteral("syncStatus"), [](LibraryModel* model, const std::string& phoneID, QWidget* parent) {
        return new SyncStatusView(model, phoneID, parent);
    });
    registry.addPhoneView(QStringLiteral("manifestRow"), [](LibraryModel* model, const std::string& phoneID, QWidget* parent) {
        return new ManifestRow(model, phoneID, parent);
    });
}

}
