#include "art/ui/ArtViews.h"

#include "app/LibraryModel.h"
#include "art/ui/MissingArtTab.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void ArtViews::registerViews(PageRegistry& registry)
{
    // The Cleanup section shows it as its Missing Art tab.
    registry.addWindowView(QStringLiteral("missingArtTab"), [](LibraryModel* model) {
        return new MissingArtTab(model->artController(), model->noticeBoard());
    });
}

}
