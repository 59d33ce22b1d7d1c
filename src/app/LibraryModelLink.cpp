/*
 * Starts the phone link: it settles this computer's ID, builds the server with its options, sets
 * the callbacks through which the server reaches the library, and updates the listeners once the
 * known phones are loaded. The callbacks hold the model through a `QPointer`, so each checks that
 * it is still there before using it.
 */
#include "app/LibraryModel.h"

#include "app/playlists/PlaylistsController.h"
#include "link/LinkServer.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "sync/PhoneSync.h"

#include <QPointer>
#include <QUuid>

namespace folvia {

void LibraryModel::startLink()
{
    // Makes a second call harmless: an existing link is kept, and without a store there is nothing
    // to link to.
    if (!store_ || link_)
        return;
    // This computer's link ID, made once: phones know the computer by it.
    std::string computerID =
        attempt(lcApp(), "Reading this computer's phone-link ID", [&] { return store_->meta("linkMacID"); })
            .value_or(std::nullopt)
            .value_or("");
    // With no ID kept yet, the chain above ends in an empty string. The new ID is an upper-case
    // UUID without braces, stored so that the next start finds the same one.
    if (computerID.empty()) {
        computerID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        attempt(lcApp(), "Keeping this computer's phone-link ID", [&] { store_->setMeta("linkMacID", computerID); });
    }
    LinkServer::Options options;
    // FOLVIA_LINK_ADDRESS keeps the listeners on one address (loopback for a try by hand or a
    // test) and advertises nothing.
    const QString address = qEnvironmentVariable("FOLVIA_LINK_ADDRESS");
    if (!address.isEmpty()) {
        options.address = QHostAddress(address);
        options.advertise = false;
    }
    options.lastSyncOf = lastSyncRecord;
    link_ = new LinkServer(store_, music_, LinkSecrets::standard(folders_.support / "Phone Keys.json"), computerID,
                           std::move(options), this);
    QPointer<LibraryModel> self(this);
    // `done` is called even when the model has gone, so whoever waits for the import to end isn't
    // left waiting.
    link_->importSalvaged = [self](std::vector<LinkServer::SalvagedSong> items, std::string phoneName,
                                   std::function<void(int64_t, int64_t)> progress, std::function<void()> done) {
        if (self)
            self->importController().importFromPhone(std::move(items), QString::fromStdString(phoneName), std::move(progress),
                                                     std::move(done));
        else if (done)
            done();
    };
    link_->libraryChanged = [self] {
        if (!self)
            return;
        // The matching runs in a task on its own copies of the store and the matcher; the
        // playlists are reloaded only when it has ended, so they show the matched entries.
        tasks::run(
            self.data(),
            [store = self->store_, matcher = self->matcher()] {
                attempt(lcApp(), "Matching playlist entries after a phone's playlists came in",
                        [&] { healPlaylists(*store, matcher); });
            },
            [self] {
                if (self)
                    self->playlistsController().reloadPlaylists();
            });
    };
    link_->favoritesChanged = [self] {
        if (self)
            self->loadFavorites();
    };
    // Announced after the callbacks are set, so whoever reacts finds them in place.
    emit linkChanged();
    // The listeners are updated from the reload's callback, once the phones have been loaded; the
    // `QPointer` covers a link destroyed in the meantime.
    link_->reloadPhones([link = QPointer<LinkServer>(link_)] {
        if (link)
            link->updateListeners();
    });
}

}
