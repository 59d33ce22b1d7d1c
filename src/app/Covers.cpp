#include "app/Covers.h"

#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/art/ArtController.h"

#include <QPointer>

namespace folvia {

CoverSource coverSource(LibraryModel* model)
{
    if (!model)
        return {};
    CoverSource source;
    source.music = model->libraryController().folders().music;
    source.albumArt = model->libraryController().albumArtFolder();
    QPointer<LibraryModel> alive(model);
    source.version = [alive] { return alive ? alive->artController().artVersion() : 0; };
    source.watch = [alive](QObject* context, std::function<void()> changed) {
        if (alive)
            QObject::connect(&alive->artController(), &ArtController::artVersionChanged, context, std::move(changed));
    };
    return source;
}

}
