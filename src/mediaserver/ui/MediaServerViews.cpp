#include "mediaserver/ui/MediaServerViews.h"

#include "app/LibraryModel.h"
#include "mediaserver/ui/MediaServerBox.h"
#include "widgets/PageRegistry.h"

namespace folvia::MediaServerViews {

void registerViews(PageRegistry& registry)
{
    registry.addWindowView("mediaServerBox", [](LibraryModel* model) -> QWidget* {
        if (!model->mediaServer())
            return nullptr;
        return new MediaServerBox(model->mediaServer());
    });
}

}
