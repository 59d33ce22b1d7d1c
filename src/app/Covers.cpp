/*
 * Bundles the library's cover folders with two callbacks into the art controller, so a view can
 * find covers and follow their changes without knowing either controller. The folders are read
 * once, when the source is made; the version is asked for at each call.
 */
#include "app/Covers.h"

#include "app/LibraryModel.h"
#include "app/art/ArtController.h"
#include "app/library/LibraryController.h"

#include <QPointer>

namespace folvia {

CoverSource coverSource(const LibraryController& library, ArtController& art)
{
    CoverSource source;
    source.music = library.folders().music;
    source.albumArt = library.albumArtFolder();
    // A view may outlive the controller at shutdown; it then sees no version and no changes.
    QPointer<ArtController> alive(&art);
    source.version = [alive] { return alive ? alive->artVersion() : 0; };
    // The connection is tied to `context`: Qt drops it when that object is destroyed, so `changed`
    // can't run for a view that has gone.
    source.watch = [alive](QObject* context, std::function<void()> changed) {
        if (alive)
            QObject::connect(alive.data(), &ArtController::artVersionChanged, context, std::move(changed));
    };
    return source;
}

CoverSource coverSource(LibraryModel* model)
{
    if (!model)
        return {};
    return coverSource(model->libraryController(), model->artController());
}

}
