/*
 * Registers the factory that makes the media server's box for a window, taking the server from the
 * model's sharing controller.
 */
#include "mediaserver/ui/MediaServerViews.h"

#include "app/LibraryModel.h"
#include "app/sharing/SharingController.h"
#include "mediaserver/ui/MediaServerBox.h"
#include "widgets/PageRegistry.h"

namespace folvia::MediaServerViews {

void registerViews(PageRegistry& registry)
{
    registry.addWindowView("mediaServerBox", [](LibraryModel* model) -> QWidget* {
        // Without a media server there is no box.
        if (!model->sharingController().mediaServer())
            return nullptr;
        return new MediaServerBox(model->sharingController().mediaServer());
    });
}

}
